#pragma once

#include <functional>
#include <map>

namespace velune {

// The one way back to the signed-out state (the login record's logoutCleanAllDataAndRemoveMainView):
// fixed steps in a fixed order, each run whatever the others found. Steps whose owners exist
// are installed by installDefaults(); later subsystems (sessions, groups, the main window, …)
// install theirs under their step. Main thread only.
class VLLogoutCleanup {
public:
    enum class Step {
        TokenSignOut,
        LoginRecord,
        ServerSettings,
        Sessions,
        LastMessages,
        Users,
        TemporaryUsers,
        Groups,
        DataState,
        TcpLink,
        UserState,
        SysConfig,
        Departments,
        MainWindow,
        LeftBarBadges,
        EmotionPicker,
        PreferencesWindow,
        CustomEmotions,
        ImageMemoryCache,
        Database,
    };

    static VLLogoutCleanup& instance();

    void setStep(Step step, std::function<void()> fn);
    bool hasStep(Step step) const { return m_steps.count(step) != 0; }
    // The steps of the subsystems built so far.
    void installDefaults();

    // Runs every installed step in order.
    void logoutCleanAllDataAndRemoveMainView();
    int runs() const { return m_runs; }

private:
    std::map<Step, std::function<void()>> m_steps;
    int m_runs = 0;
};

} // namespace velune
