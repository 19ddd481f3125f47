/*
 * Runs a clock by hand: time moves forward only in advance(), which also runs the due callbacks on
 * the thread that calls it. A timer object holds just an id, while its schedule and callback sit
 * in the clock's slot map. Timer calls reach that map through a shared link whose pointer the
 * clock clears on destruction, so a late call does nothing. Such a call locks the link first and
 * the clock's own mutex second.
 */
#include "support/FakeClock.h"

namespace velune::test {

class FakeTimer : public Timer {
public:
    FakeTimer(std::shared_ptr<FakeClock::Link> link, int id) : m_link(std::move(link)), m_id(id) {}
    ~FakeTimer() override
    {
        with([this](FakeClock& c) { c.unregisterSlot(m_id); });
    }
    void start(int intervalMs, bool repeats) override
    {
        with([&](FakeClock& c) { c.startSlot(m_id, intervalMs, repeats); });
    }
    void stop() override
    {
        with([this](FakeClock& c) { c.stopSlot(m_id); });
    }
    bool isActive() const override
    {
        bool active = false;
        with([&](FakeClock& c) { active = c.slotActive(m_id); });
        return active;
    }

private:
    template <typename F>
    void with(F&& f) const
    {
        // Held for the whole call, so the clock's destructor waits here until a running timer call
        // is done.
        std::lock_guard lock(m_link->mutex);
        if (m_link->clock)
            f(*m_link->clock);
    }

    std::shared_ptr<FakeClock::Link> m_link;
    int m_id;
};

FakeClock::FakeClock(qint64 startMs) : m_wallOffset(startMs), m_link(std::make_shared<Link>())
{
    m_link->clock = this;
    Clock::setInstance(this);
}

FakeClock::~FakeClock()
{
    Clock::setInstance(nullptr);
    std::lock_guard lock(m_link->mutex);
    m_link->clock = nullptr;
}

qint64 FakeClock::nowMs() const
{
    std::lock_guard lock(m_mutex);
    return m_wallOffset + m_monotonic;
}

qint64 FakeClock::monotonicMs() const
{
    std::lock_guard lock(m_mutex);
    return m_monotonic;
}

std::unique_ptr<Timer> FakeClock::createTimer(std::function<void()> callback)
{
    return std::make_unique<FakeTimer>(m_link, registerSlot(std::move(callback)));
}

void FakeClock::singleShot(int delayMs, std::function<void()> fn)
{
    // registerSlot and startSlot lock this mutex again, which works only because it is recursive.
    std::lock_guard lock(m_mutex);
    const int id = registerSlot(std::move(fn));
    m_singleShots.insert(id);
    startSlot(id, delayMs, false);
}

void FakeClock::advance(qint64 ms)
{
    const qint64 target = monotonicMs() + ms;
    for (;;) {
        std::function<void()> callback;
        int firedId = 0;
        {
            std::lock_guard lock(m_mutex);
            // The earliest due timer (ties by creation order) fires next.
            const Slot* next = nullptr;
            for (auto& [id, slot] : m_slots) {
                if (slot.active && slot.due <= target && (!next || slot.due < next->due)) {
                    next = &slot;
                    firedId = id;
                }
            }
            if (!next)
                break;
            Slot& slot = m_slots[firedId];
            // A slot started with a negative interval is due in the past; the maximum keeps time
            // from stepping back.
            m_monotonic = std::max(m_monotonic, slot.due);
            if (slot.repeats)
                slot.due += std::max<qint64>(slot.interval, 1);
            else
                slot.active = false;
            // Copied, since the callback may destroy its own timer and with it the slot.
            callback = slot.callback;
        }
        if (callback)
            callback();
        std::lock_guard lock(m_mutex);
        if (m_singleShots.erase(firedId))
            m_slots.erase(firedId);
    }
    std::lock_guard lock(m_mutex);
    m_monotonic = target;
}

void FakeClock::setNowMs(qint64 ms)
{
    std::lock_guard lock(m_mutex);
    // With 500 ms elapsed, setNowMs(2000) stores 1500, so nowMs() gives 2000 and keeps counting
    // from there.
    m_wallOffset = ms - m_monotonic;
}

int FakeClock::activeTimerCount() const
{
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (const auto& [id, slot] : m_slots)
        n += slot.active ? 1 : 0;
    return n;
}

int FakeClock::registerSlot(std::function<void()> callback)
{
    std::lock_guard lock(m_mutex);
    const int id = m_nextId++;
    m_slots[id].callback = std::move(callback);
    return id;
}

void FakeClock::unregisterSlot(int id)
{
    std::lock_guard lock(m_mutex);
    m_slots.erase(id);
}

void FakeClock::startSlot(int id, int intervalMs, bool repeats)
{
    std::lock_guard lock(m_mutex);
    auto it = m_slots.find(id);
    if (it == m_slots.end())
        return;
    it->second.interval = intervalMs;
    it->second.repeats = repeats;
    // Starting a running timer again reschedules it: 250 ms started at 1000 is due at 1250, and a
    // restart at 1100 moves that to 1350.
    it->second.due = m_monotonic + intervalMs;
    it->second.active = true;
}

void FakeClock::stopSlot(int id)
{
    std::lock_guard lock(m_mutex);
    auto it = m_slots.find(id);
    if (it != m_slots.end())
        it->second.active = false;
}

bool FakeClock::slotActive(int id) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_slots.find(id);
    return it != m_slots.end() && it->second.active;
}

} // namespace velune::test
