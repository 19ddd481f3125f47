#include "shell/main/SessionModuleAdapter.h"

#include "db/MTDatabaseUtil.h"
#include "sessions/MTMessageModule.h"
#include "sessions/MTSessionModule.h"
#include "upload/MTVideoCache.h"

namespace velune {

namespace {
MTSessionModule& module()
{
    return MTSessionModule::shareInstance();
}
MTMessageModule& hub()
{
    return MTMessageModule::shareInstance();
}
} // namespace

SessionModuleAdapter::SessionModuleAdapter()
{
    connect(&hub(), &MTMessageModule::unreadMessageCountChanged, this,
            [this](quint64, quint64) { emit unreadMessageCountChanged(); });
}

void SessionModuleAdapter::install()
{
    static SessionModuleAdapter* shared = nullptr;
    if (!shared)
        shared = new SessionModuleAdapter;
    ShellSessions::setInstance(shared);
}

QStringList SessionModuleAdapter::sessions() const { return module().sessions(); }
MTSessionEntityPtr SessionModuleAdapter::getSessionBySessionID(const QString& id) const
{
    return module().getSessionBySessionID(id);
}
QString SessionModuleAdapter::currentChatingSessionID() const { return module().currentChatingSessionID(); }
void SessionModuleAdapter::setCurrentChatingSessionID(const QString& id) { module().setCurrentChatingSessionID(id); }
void SessionModuleAdapter::addSessions(const QList<MTSessionEntityPtr>& sessions, bool saveToDB)
{
    module().addSessions(sessions, saveToDB);
}
void SessionModuleAdapter::sortSessions() { module().sortSessions(); }
void SessionModuleAdapter::updateSession(const QString& id, quint64 seconds) { module().updateSessionUpdateTime(id, seconds); }
QString SessionModuleAdapter::jumpToNextSessionFromSessionId(const QString& id) const
{
    return module().jumpToNextSessionFromSessionId(id);
}
qint64 SessionModuleAdapter::indexForShowSessionID(const QString& id) const { return module().indexForShowSessionID(id); }
void SessionModuleAdapter::sendSessionReadACK(const QString& id) { module().sendSessionReadACK(id); }
QStringList SessionModuleAdapter::getTopSessionIDs() const { return module().getTopSessionIDs(); }
QStringList SessionModuleAdapter::getShieldSessionIDs() const { return module().getShieldSessionIDs(); }
void SessionModuleAdapter::moveSessionIDToTop(const QString& id, Completion done) { module().moveSessionIDToTop(id, done); }
void SessionModuleAdapter::cancelTopSession(const QString& id, Completion done) { module().cancelTopSession(id, done); }
void SessionModuleAdapter::shieldSessionID(const QString& id, bool shield, Completion done)
{
    module().shieldSessionID(id, shield, done ? done : [](bool) {});
}
void SessionModuleAdapter::deleteSessionID(const QString& originId, qint32 sessionType, Completion done)
{
    module().deleteSessionID(originId, sessionType, done ? done : [](bool) {});
}
void SessionModuleAdapter::deleteSessionForSessionID(const QString& id)
{
    MTDatabaseUtil::instance().deleteSessionInBackground(id);
    module().deleteSessionForSessionID(id);
}
void SessionModuleAdapter::removeSessionResources(const QString& id)
{
    MTDatabaseUtil::instance().removeFileInfoWithSessionIdInBackground(id);
    MTVideoCache::shareInstance().clearVideoPathWithSessId(id);
}

quint64 SessionModuleAdapter::getUnreadMessgeCount() const { return hub().getUnreadMessgeCount(); }
quint64 SessionModuleAdapter::getUnreadMessgeCountContainShield() const
{
    return hub().getUnreadMessgeCountContainShield();
}
quint64 SessionModuleAdapter::getUnreadMessageCountForSessionID(const QString& id) const
{
    return hub().getUnreadMessageCountForSessionID(id);
}
void SessionModuleAdapter::clearUnreadMessagesForSessionID(const QString& id) { hub().clearUnreadMessagesForSessionID(id); }
void SessionModuleAdapter::removeSessionAndClearUnreadMessagesForSessionID(const QString& id)
{
    hub().removeSessionAndClearUnreadMessagesForSessionID(id);
}
void SessionModuleAdapter::updateUnreadMessageCount() { hub().updateUnreadMessageCount(); }

} // namespace velune
