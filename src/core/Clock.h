#pragma once

#include <QDateTime>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace velune {

// A timer made by a Clock. Callbacks of the system clock run on the main thread;
// those of a test clock run inside its advance().
class Timer {
public:
    virtual ~Timer() = default;
    virtual void start(int intervalMs, bool repeats) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// The one source of time and timers, so that tests can move time instead of sleeping.
class Clock {
public:
    virtual ~Clock() = default;

    static Clock& instance();
    // Installs a clock for the process (tests); nullptr restores the system clock.
    static void setInstance(Clock* clock);

    // Wall-clock milliseconds since the Unix epoch.
    virtual qint64 nowMs() const = 0;
    // Milliseconds of a clock that never jumps, for measuring intervals.
    virtual qint64 monotonicMs() const = 0;
    virtual std::unique_ptr<Timer> createTimer(std::function<void()> callback) = 0;
    // Fires fn once after delayMs; the clock owns the timer.
    virtual void singleShot(int delayMs, std::function<void()> fn) = 0;

    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs()); }
};

class SystemClock : public Clock {
public:
    qint64 nowMs() const override;
    qint64 monotonicMs() const override;
    std::unique_ptr<Timer> createTimer(std::function<void()> callback) override;
    void singleShot(int delayMs, std::function<void()> fn) override;
};

} // namespace velune
