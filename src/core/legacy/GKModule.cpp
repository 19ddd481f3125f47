/*
 * Posts notifications in a module's name and remembers which observers it registered, so that
 * unloading can remove them from the default centre. The three notify methods build the same
 * notification and differ in the thread that posts it and whether the caller waits.
 */
#include "core/legacy/GKModule.h"

#include "core/MainQueue.h"
#include "core/util/NotificationAddition.h"

#include <algorithm>

namespace velune {

// Empties the cache without telling the centre, so it belongs before the first observer is added.
void GKModule::initModule(quint16 moduleId)
{
    m_moduleId = moduleId;
    m_observerCache.clear();
}

void GKModule::onUnloadModule()
{
    auto& center = NotificationCenter::defaultCenter();
    for (const auto& [name, observers] : m_observerCache)
        for (const auto& observer : observers)
            if (observer)
                center.removeObserver(observer, name);
}

void GKModule::cacheObserver(const QString& name, QObject* observer)
{
    auto& list = m_observerCache[name];
    // An observer is listed once per name, however often it is registered.
    if (std::find(list.begin(), list.end(), observer) == list.end())
        list.emplace_back(observer);
}

void GKModule::addObserver(const QString& name, QObject* observer, Handler handler)
{
    auto& center = NotificationCenter::defaultCenter();
    center.removeObserver(observer, name);
    center.addObserver(observer, name, std::move(handler));
    cacheObserver(name, observer);
}

// An unknown name gives an empty list; an observer destroyed since it was cached appears as a null
// pointer.
std::vector<QObject*> GKModule::cachedObservers(const QString& name) const
{
    std::vector<QObject*> out;
    const auto it = m_observerCache.find(name);
    if (it != m_observerCache.end())
        for (const auto& observer : it->second)
            out.push_back(observer.data());
    return out;
}

Notification GKModule::makeNotification(const QString& name, const QVariantMap& userInfo)
{
    Notification note{name, this, userInfo};
    if (userInfo.contains(NotificationAddition::kSessionIdKey))
        NotificationAddition::setSessionId(note, userInfo.value(NotificationAddition::kSessionIdKey));
    return note;
}

void GKModule::uiAsyncNotify(const QString& name, const QVariantMap& userInfo)
{
    // The block owns its copy of the notification because this method returns without waiting for
    // it.
    MainQueue::async([note = makeNotification(name, userInfo)] { NotificationCenter::defaultCenter().post(note); });
}

void GKModule::uiSyncNotify(const QString& name, const QVariantMap& userInfo)
{
    const Notification note = makeNotification(name, userInfo);
    // Capturing by reference works here because the call waits until the block has run.
    MainQueue::sync([&note] { NotificationCenter::defaultCenter().post(note); });
}

void GKModule::notify(const QString& name, const QVariantMap& userInfo)
{
    NotificationCenter::defaultCenter().post(makeNotification(name, userInfo));
}

void GKTcpModule::onHandleTcpData(quint16, const QByteArray&) {}

void GKMainModule::showMainWindow()
{
    // A factory that returned null is asked again on the next call; without a factory nothing is
    // shown.
    if (!m_controller && m_factory)
        m_controller = m_factory();
    if (m_controller)
        m_controller->showWindowInFrontIfAllowed(true);
}

} // namespace velune
