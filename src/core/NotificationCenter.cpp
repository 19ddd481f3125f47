/*
 * Delivers named notifications to handlers kept in one list under a mutex. post() picks the
 * matching entries under the lock, then calls them one by one without it, on the posting thread.
 * The first observation of an owner also hooks its destruction, which removes its entries.
 * NotificationHelp moves a post to the main queue, so the handlers run there later.
 */
#include "core/NotificationCenter.h"

#include "core/MainQueue.h"

#include <algorithm>
#include <set>
#include <utility>

namespace velune {

namespace {
// Owners whose end is watched, by centre: one watch each for the owner's whole life, however
// often it drops and re-adds its observations.
struct WatchedOwners {
    std::mutex mutex;
    std::set<std::pair<const NotificationCenter*, const QObject*>> owners;
};
WatchedOwners& watched()
{
    static WatchedOwners w;
    return w;
}
} // namespace

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

void NotificationCenter::addObserver(QObject* owner, const QString& name, Handler handler, const QObject* sender)
{
    if (!owner || !handler)
        return;
    bool firstForOwner;
    {
        std::lock_guard lock(watched().mutex);
        // True only for the first insertion of this centre and owner pair. The lock is released
        // before m_mutex is taken, so the two are never held together.
        firstForOwner = watched().owners.insert({this, owner}).second;
    }
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back({m_nextId++, owner, name, sender, std::make_shared<Handler>(std::move(handler))});
    }
    if (firstForOwner) {
        QObject::connect(owner, &QObject::destroyed, [this, owner] {
            {
                std::lock_guard lock(watched().mutex);
                // Forgotten so that a new object created at the same address gets a watch of its
                // own.
                watched().owners.erase({this, owner});
            }
            removeObserver(owner);
        });
    }
}

void NotificationCenter::removeObserver(const QObject* owner, const QString& name)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](const Entry& e) {
        return e.owner == owner && (name.isEmpty() || e.name == name);
    });
}

void NotificationCenter::post(const QString& name, QObject* object, const QVariantMap& userInfo)
{
    struct Target {
        quint64 id;
        std::shared_ptr<Handler> handler;
    };
    // Handlers run from this list with the lock free, so they may add or remove observers or post
    // again. One added meanwhile first hears the next post. The shared pointer keeps a handler
    // alive even if it removes itself while running.
    std::vector<Target> targets;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& e : m_entries) {
            if ((e.name.isEmpty() || e.name == name) && (!e.sender || e.sender == object))
                targets.push_back({e.id, e.handler});
        }
    }
    const Notification note{name, object, userInfo};
    for (const auto& t : targets) {
        {
            // An observer removed by an earlier one in this post is not called.
            std::lock_guard lock(m_mutex);
            // With entries 1, 2 and 3 matched, if 1 removes 2, then 2 is skipped and 3 is still
            // called.
            if (std::none_of(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.id == t.id; }))
                continue;
        }
        (*t.handler)(note);
    }
}

int NotificationCenter::observerCount(const QString& name) const
{
    std::lock_guard lock(m_mutex);
    // Compares names exactly, so observers of every name are not counted under a particular one.
    return int(std::count_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.name == name; }));
}

void NotificationHelp::postNotification(const QString& name, const QVariantMap& userInfo, QObject* object)
{
    QPointer<QObject> guard(object);
    // Remembered apart, because a null guard alone cannot tell a post without a sender from one
    // whose sender has died.
    const bool hadObject = object != nullptr;
    MainQueue::async([name, userInfo, guard, hadObject] {
        // A sender that died before the post is not handed to observers as a dangling pointer.
        if (hadObject && !guard)
            return;
        NotificationCenter::defaultCenter().post(name, guard.data(), userInfo);
    });
}

} // namespace velune
