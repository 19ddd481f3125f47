#pragma once

#include "core/LogoutSteps.h"

#include <functional>
#include <memory>

namespace velune {

// The one way back to the signed-out state (the login record's
// logoutCleanAllDataAndRemoveMainView): the steps of LogoutStep, always all of them and in
// that order, each registered by the module that owns it. The login sequence's logout is the
// core: it drops a running login around the steps. Every way of signing out (forced, from the
// settings, the left bar, the mandatory update, termination) comes through here. Main thread only.
class VLLogoutCleanup {
public:
    using Step = LogoutStep;

    static VLLogoutCleanup& instance();
    // A clean-up of its own with its own steps (tests); instance() uses the shared steps.
    VLLogoutCleanup();

    void setStep(Step step, std::function<void()> fn) { m_steps->setStep(step, std::move(fn)); }
    bool hasStep(Step step) const { return m_steps->hasStep(step); }
    // Makes the login sequence's logout the core and registers the shell's own steps.
    void installDefaults();
    // The core; without one only the steps run (tests).
    void setCore(std::function<void()> core) { m_core = std::move(core); }

    void logoutCleanAllDataAndRemoveMainView();
    int runs() const { return m_runs; }
    // The steps alone, in order (the core calls it).
    void runSteps() { m_steps->run(); }

private:
    explicit VLLogoutCleanup(LogoutSteps* shared);

    std::unique_ptr<LogoutSteps> m_own;
    LogoutSteps* m_steps;
    std::function<void()> m_core;
    int m_runs = 0;
};

} // namespace velune
