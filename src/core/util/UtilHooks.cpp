/*
 * Keeps four replaceable callbacks in one locked store and calls them for the utilities. Each
 * setter swaps its callback in under the mutex; each use takes a copy under the same mutex and
 * calls that copy after letting go. With no callback installed, the values fall back to a default
 * and the messages are dropped.
 */
#include "core/util/UtilHooks.h"

#include "core/Clock.h"

#include <cmath>
#include <mutex>

namespace velune::UtilTools {

namespace {
struct Hooks {
    std::mutex mutex;
    std::function<double()> serverTime;
    std::function<QString()> userCenterId;
    std::function<void(const QString&, QObject*)> hud;
    std::function<void(const QString&, const QString&, const QString&)> alert;
};

// Built on first use, so a setter may run even during static initialisation.
Hooks& hooks()
{
    static Hooks h;
    return h;
}

// Takes a reference to a member of hooks() and reads it only once the lock is held. Callers run
// the copy unlocked, so a hook may install another without deadlocking on the non-recursive mutex.
template <typename F>
F copyOf(const F& f)
{
    std::lock_guard lock(hooks().mutex);
    return f;
}
} // namespace

void setServerTimeMillisecondSource(std::function<double()> source)
{
    std::lock_guard lock(hooks().mutex);
    hooks().serverTime = std::move(source);
}

double serverTimeMillisecond()
{
    const auto source = copyOf(hooks().serverTime);
    return source ? source() : double(Clock::instance().nowMs());
}

void setUserCenterIdSource(std::function<QString()> source)
{
    std::lock_guard lock(hooks().mutex);
    hooks().userCenterId = std::move(source);
}

QString userCenterId()
{
    const auto source = copyOf(hooks().userCenterId);
    return source ? source() : QString();
}

void setHudPresenter(std::function<void(const QString&, QObject*)> presenter)
{
    std::lock_guard lock(hooks().mutex);
    hooks().hud = std::move(presenter);
}

void showHud(const QString& text, QObject* view)
{
    const auto presenter = copyOf(hooks().hud);
    if (presenter)
        presenter(text, view);
}

bool hasHudPresenter()
{
    return bool(copyOf(hooks().hud));
}

void setAlertPresenter(std::function<void(const QString&, const QString&, const QString&)> presenter)
{
    std::lock_guard lock(hooks().mutex);
    hooks().alert = std::move(presenter);
}

void showAlert(const QString& title, const QString& text, const QString& button)
{
    const auto presenter = copyOf(hooks().alert);
    if (presenter)
        presenter(title, text, button);
}

bool hasAlertPresenter()
{
    return bool(copyOf(hooks().alert));
}

} // namespace velune::UtilTools
