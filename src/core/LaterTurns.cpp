#include "core/LaterTurns.h"

#include "core/MainQueue.h"

#include <QPointer>
#include <QTimer>

#include <deque>
#include <utility>

namespace velune::LaterTurns {

namespace {

struct Job {
    QPointer<QObject> context;
    std::function<void()> fn;
};

struct State {
    std::deque<Job> jobs;
    bool scheduled = false;
};

State& state()
{
    static State s;
    return s;
}

void runOne()
{
    State& s = state();
    s.scheduled = false;
    while (!s.jobs.empty()) {
        Job job = std::move(s.jobs.front());
        s.jobs.pop_front();
        if (!job.context)
            continue; // a job whose context went costs nothing: the next one runs in its place
        // Queued from inside the pass, the next job waits for the pass after this one.
        if (!s.jobs.empty()) {
            s.scheduled = true;
            MainQueue::async(runOne);
        }
        job.fn();
        return;
    }
}

} // namespace

void post(QObject* context, std::function<void()> fn)
{
    if (!context || !fn)
        return;
    State& s = state();
    s.jobs.push_back({context, std::move(fn)});
    if (!s.scheduled) {
        s.scheduled = true;
        MainQueue::async(runOne);
    }
}

void afterIdle(QObject* context, std::function<void()> fn)
{
    if (!context || !fn)
        return;
    // A started zero timer, unlike a queued call, waits for the loop to run out of queued work.
    auto* timer = new QTimer(context);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, context, [timer, fn = std::move(fn)] {
        timer->deleteLater();
        fn();
    });
    timer->start(0);
}

int pending()
{
    return int(state().jobs.size());
}

} // namespace velune::LaterTurns
