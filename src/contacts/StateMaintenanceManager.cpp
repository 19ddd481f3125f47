#include "contacts/StateMaintenanceManager.h"

#include "core/Clock.h"
#include "core/GKClientState.h"
#include "core/MainQueue.h"
#include "im/requests/BuddyRequests.h"
#include "login/VLUserModule.h"
#include "proto/buddy.pb.h"

#include <QPointer>
#include <QThreadPool>

namespace velune {

namespace {

QString idText(quint32 id)
{
    // Unsigned: ids at and above 2^31 stay positive.
    return QString::number(id);
}

// The push handler goes to whichever manager is alive; it is registered once per process.
QPointer<StateMaintenanceManager>& current()
{
    static QPointer<StateMaintenanceManager> m;
    return m;
}

} // namespace

StateMaintenanceManager& StateMaintenanceManager::instance()
{
    static StateMaintenanceManager* shared = new StateMaintenanceManager();
    return *shared;
}

StateMaintenanceManager::StateMaintenanceManager(RosterIds rosterIds) : m_rosterIds(std::move(rosterIds))
{
    if (!m_rosterIds)
        m_rosterIds = [] {
            return [roster = VLUserModule::shareInstance().rosterSnapshot()] { return roster.ids(); };
        };
    current() = this;
    p_registerStateMaintenance();
    registObserveClientState();
    registObserveDataReadyState();
}

StateMaintenanceManager::~StateMaintenanceManager()
{
    if (current() == this)
        current() = nullptr;
}

void StateMaintenanceManager::p_registerStateMaintenance()
{
    static const bool registered = [] {
        auto push = std::make_shared<GKReceiveStateChangedAPI>();
        return push->registerAPIInAPIScheduleReceiveData([](const QVariant& result, const std::optional<ImError>& error) {
            if (error || !result.canConvert<pb::UserStat>() || !current())
                return;
            const auto stat = result.value<pb::UserStat>();
            current()->applyStatus(stat.userid(), quint32(stat.status()));
        });
    }();
    Q_UNUSED(registered);
}

quint32 StateMaintenanceManager::getUserStateForUserID(const QString& imId) const
{
    return m_userStates.value(imId, 2);
}

void StateMaintenanceManager::observeValueForKeyPath(const QString& keyPath, const QVariant& newValue,
                                                     const QVariant& oldValue)
{
    if (keyPath == QLatin1String("dataState")) {
        // The colleagues' states are asked for once the roster is in and the recent list has its
        // unread counts, so that the large reply does not hold the login's own replies; pushes
        // that come before apply at once.
        constexpr quint64 ready = GKClientState::DataServerUsers | GKClientState::DataServerUnread;
        const bool had = (oldValue.toULongLong() & ready) == ready;
        const bool has = (newValue.toULongLong() & ready) == ready;
        if (!had && has) {
            // After a turn for the recent list to show its counts: building the request for
            // every colleague holds the main thread for a while.
            QPointer<StateMaintenanceManager> self(this);
            const quint64 epoch = m_epoch;
            Clock::instance().singleShot(kAfterRecentListMs, [self, epoch] {
                if (self && self->m_epoch == epoch)
                    self->p_startMaintainUsersOnlineState();
            });
        }
    } else if (keyPath == QLatin1String("userState")) {
        const quint64 state = newValue.toULongLong();
        if (state >= 1 && state <= 4) {
            ++m_epoch; // a request still waiting to be sent is not sent for the ended session
            p_endMaintainUsersOnlineState();
        }
    }
}

void StateMaintenanceManager::p_startMaintainUsersOnlineState()
{
    // Listing every colleague of a large company holds a thread for tens of milliseconds: the
    // roster is taken here and listed on a worker, and the request follows here.
    QPointer<StateMaintenanceManager> self(this);
    const quint64 epoch = m_epoch;
    auto request = std::make_shared<std::function<void(const QVariantList&)>>([self, epoch](const QVariantList& ids) {
        if (self && self->m_epoch == epoch)
            self->p_requestStates(ids);
    });
    QThreadPool::globalInstance()->start([list = m_rosterIds(), request] {
        QVariantList ids;
        if (list)
            for (const QString& id : list())
                ids << QVariant::fromValue(id.toUInt());
        MainQueue::async([request, ids = std::move(ids)] { (*request)(ids); });
    });
}

void StateMaintenanceManager::p_requestStates(const QVariantList& ids)
{
    QPointer<StateMaintenanceManager> self(this);
    std::make_shared<GKOnlineUserListAPI>()->requestWithObject(
        ids, [self](const QVariant& result, const std::optional<ImError>& error) {
            if (!self || error || !result.canConvert<QList<pb::UserStat>>())
                return;
            // A user the reply lists as offline loses an older entry, so nobody stays online stale.
            for (const auto& stat : result.value<QList<pb::UserStat>>()) {
                if (stat.status() == 2)
                    self->p_removeOnlineUser(stat.userid());
                else
                    self->p_addOnlineUser(stat.userid(), quint32(stat.status()));
            }
            emit self->userStatesChanged();
        });
}

void StateMaintenanceManager::applyStatus(quint32 userId, quint32 status)
{
    // A reported offline user is dropped, so no stale "online" outlives the push.
    if (status == 2)
        p_removeOnlineUser(userId);
    else
        p_addOnlineUser(userId, status);
    emit userStatesChanged();
}

void StateMaintenanceManager::p_addOnlineUser(quint32 userId, quint32 state)
{
    m_userStates.insert(idText(userId), state);
}

void StateMaintenanceManager::p_removeOnlineUser(quint32 userId)
{
    m_userStates.remove(idText(userId));
}

void StateMaintenanceManager::p_endMaintainUsersOnlineState()
{
    if (m_userStates.isEmpty())
        return;
    m_userStates.clear();
    emit userStatesChanged();
}

} // namespace velune
