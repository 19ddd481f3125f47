#pragma once

#include <functional>
#include <map>

namespace velune {

// The one way back to the signed-out state (the login record's
// logoutCleanAllDataAndRemoveMainView). The login sequence's logout is its core: it drops a
// running login, signs the token out, empties the record, the roster and the temporary users,
// resets the data state, closes the link, sets the user state to logged out, drops the
// configuration cache and closes the database. The subsystems built on top add their steps
// here; they run inside the core, after the record is emptied, in this order. Main thread only.
class VLLogoutCleanup {
public:
    enum class Step {
        Sessions,
        LastMessages,
        Groups,
        Departments,
        MainWindow,
        LeftBarBadges,
        EmotionPicker,
        PreferencesWindow,
        CustomEmotions,
    };

    static VLLogoutCleanup& instance();

    void setStep(Step step, std::function<void()> fn);
    bool hasStep(Step step) const { return m_steps.count(step) != 0; }
    // Makes the login sequence's logout the core, with the steps inside it.
    void installDefaults();
    // The core; without one only the steps and the shell's own parts run (tests).
    void setCore(std::function<void()> core) { m_core = std::move(core); }

    void logoutCleanAllDataAndRemoveMainView();
    int runs() const { return m_runs; }
    // The subsystems' steps alone, in order (the core calls it).
    void runSteps();

private:
    std::map<Step, std::function<void()>> m_steps;
    std::function<void()> m_core;
    int m_runs = 0;
};

} // namespace velune
