#pragma once

#include <QString>

#include <array>
#include <functional>

namespace velune {

// The steps of the logout clean-up, in the order they run. Each step belongs to the module
// that owns what it empties; that module registers it at start-up, so the subsystems below the
// shell can take part without knowing about it.
enum class LogoutStep {
    TokenSignOut,        // the security-token keeper signs out (reads the record: first)
    LoginRecord,         // the login record is emptied
    Sessions,
    LastMessages,
    Users,               // the roster in memory
    TempUsers,
    Groups,
    SearchIndex,         // the contact search's index of names and pinyin
    DataState,           // the client state's data bits become 0
    TcpLink,
    UserState,           // the user state becomes 4, logged out
    SystemConfiguration, // the per-user configuration cache
    Departments,
    MainWindow,          // the main window's data and views
    LeftBarBadges,
    EmotionPicker,
    PreferencesWindow,
    CustomEmotions,
    ImageMemoryCache,
    Database,
};
inline constexpr int kLogoutStepCount = int(LogoutStep::Database) + 1;

// The registered steps. Main thread only.
class LogoutSteps {
public:
    static LogoutSteps& shared();

    // Replaces the step's work; an empty function removes it.
    void setStep(LogoutStep step, std::function<void()> fn);
    bool hasStep(LogoutStep step) const { return bool(m_steps[size_t(step)]); }
    const std::function<void()>& step(LogoutStep step) const { return m_steps[size_t(step)]; }
    // Every registered step once, in order; each runs whatever the earlier ones found.
    void run() const;

    static QString name(LogoutStep step);

private:
    std::array<std::function<void()>, kLogoutStepCount> m_steps;
};

} // namespace velune
