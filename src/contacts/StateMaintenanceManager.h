#pragma once

#include "core/GKRootModule.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace velune {

// The online status of the roster's other users: one full request each time the remote
// roster arrives (data-state bit 0x02 rises), then the server's pushes. No entry means
// offline (2). Main thread only.
class StateMaintenanceManager : public GKRootModule {
    Q_OBJECT
public:
    static StateMaintenanceManager& instance();
    // Takes what the ids are listed from, on the main thread; the function it answers lists
    // them, on a worker.
    using RosterIds = std::function<std::function<QStringList()>()>;
    // Tests make their own; the ids come from the roster unless given.
    explicit StateMaintenanceManager(RosterIds rosterIds = {});
    ~StateMaintenanceManager() override;

    // How long the colleagues' states wait after the login's recent list has its counts.
    static constexpr int kAfterRecentListMs = 50;

    quint32 getUserStateForUserID(const QString& imId) const;
    int onlineCount() const { return int(m_userStates.size()); }

    // The handlers, public so tests can drive them without a server.
    void p_startMaintainUsersOnlineState();
    void p_addOnlineUser(quint32 userId, quint32 state);
    void p_removeOnlineUser(quint32 userId);
    void p_endMaintainUsersOnlineState();
    void applyStatus(quint32 userId, quint32 status);

signals:
    // A status changed (the ids of a full reply, one id of a push, all at a clear).
    void userStatesChanged();

protected:
    void observeValueForKeyPath(const QString& keyPath, const QVariant& newValue, const QVariant& oldValue) override;

private:
    void p_registerStateMaintenance();
    void p_requestStates(const QVariantList& ids);

    QHash<QString, quint32> m_userStates;
    RosterIds m_rosterIds;
    quint64 m_epoch = 0;
};

} // namespace velune
