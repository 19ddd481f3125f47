/*
 * Keeps one open and one close function per window kind in two tables, so callers can reach the
 * windows without knowing who builds them. Setting a function replaces the former one for that
 * kind.
 */
#include "chat/GroupWindows.h"

#include <map>

namespace velune::groupwindows {

namespace {

// The table is built on first use, so an opener can be registered even during static
// initialisation.
std::map<Kind, Opener>& openers()
{
    static std::map<Kind, Opener> table;
    return table;
}

std::map<Kind, std::function<void()>>& closers()
{
    static std::map<Kind, std::function<void()>> table;
    return table;
}

} // namespace

void setOpener(Kind kind, Opener opener) { openers()[kind] = std::move(opener); }

bool hasOpener(Kind kind)
{
    // An entry holding an empty function counts as no opener; setting one is how to uninstall.
    const auto it = openers().find(kind);
    return it != openers().end() && bool(it->second);
}

void open(Kind kind, QWidget* pane, const MTSessionEntityPtr& session)
{
    const auto it = openers().find(kind);
    if (it != openers().end() && it->second) {
        const Opener opener = it->second; // the opener may replace itself
        opener(pane, session);
    }
}

void setCloser(Kind kind, std::function<void()> close) { closers()[kind] = std::move(close); }

void closeAll()
{
    for (Kind kind : {Kind::Files, Kind::Notices})
        if (const auto it = closers().find(kind); it != closers().end() && it->second) {
            // Copied for the same reason as in open(): the closer may replace itself while it
            // runs.
            const auto close = it->second;
            close();
        }
}

} // namespace velune::groupwindows
