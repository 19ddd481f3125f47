#pragma once

#include "core/Clock.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace velune::test {

// A clock that moves only when told. Timers fire inside advance(), in due order, on the
// calling thread. Installs itself as the process clock for its lifetime.
class FakeClock : public Clock {
public:
    explicit FakeClock(qint64 startMs = 1'700'000'000'000);
    ~FakeClock() override;

    qint64 nowMs() const override;
    qint64 monotonicMs() const override;
    std::unique_ptr<Timer> createTimer(std::function<void()> callback) override;
    void singleShot(int delayMs, std::function<void()> fn) override;

    void advance(qint64 ms);
    void setNowMs(qint64 ms); // moves the wall clock only (a clock jump); timers keep their schedule
    int activeTimerCount() const;

    // A timer outlives its clock when a singleton made it in an earlier test of the same
    // process; through this it finds the clock gone and does nothing.
    struct Link {
        std::mutex mutex;
        FakeClock* clock = nullptr;
    };

private:
    friend class FakeTimer;
    struct Slot {
        qint64 due = 0;
        qint64 interval = 0;
        bool repeats = false;
        bool active = false;
        std::function<void()> callback;
    };
    int registerSlot(std::function<void()> callback);
    void unregisterSlot(int id);
    void startSlot(int id, int intervalMs, bool repeats);
    void stopSlot(int id);
    bool slotActive(int id) const;

    mutable std::recursive_mutex m_mutex;
    qint64 m_monotonic = 0;
    qint64 m_wallOffset;
    std::map<int, Slot> m_slots;
    std::set<int> m_singleShots;
    int m_nextId = 1;
    std::shared_ptr<Link> m_link;
};

} // namespace velune::test
