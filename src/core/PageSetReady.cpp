#include "core/PageSetReady.h"

#include <QList>

#include <utility>

namespace velune::PageSetReady {

namespace {

struct State {
    int running = 0;
    QList<std::function<void()>> waiting;
};

State& state()
{
    static State s;
    return s;
}

} // namespace

void unpackBegan()
{
    ++state().running;
}

void unpackEnded()
{
    State& s = state();
    if (s.running > 0)
        --s.running;
    if (s.running > 0)
        return;
    // A waiter may start another unpack: the ones after it then wait for that one too.
    QList<std::function<void()>> waiting = std::exchange(s.waiting, {});
    for (qsizetype i = 0; i < waiting.size(); ++i) {
        if (s.running > 0) {
            s.waiting = waiting.mid(i) + s.waiting;
            return;
        }
        waiting[i]();
    }
}

bool isReady()
{
    return state().running == 0;
}

void whenReady(std::function<void()> fn)
{
    if (!fn)
        return;
    if (isReady())
        fn();
    else
        state().waiting << std::move(fn);
}

} // namespace velune::PageSetReady
