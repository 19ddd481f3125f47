/*
 * Keeps one conversation's identity and works out the name and picture shown for it. Type 2 is a
 * group, whose session id is "group_" plus the origin id; type 1 is a single chat, where the two
 * ids are the same. name() and avatar() ask the group and user services when read, and name()
 * keeps what it found until a setter replaces or clears it. Plain setters change the object in
 * memory, while the updateUpdate methods also hand the session to the store.
 */
#include "model/MTSessionEntity.h"

#include "core/Clock.h"
#include "model/BodyCipher.h"
#include "model/MTGroupEntity.h"
#include "model/MTUserEntity.h"
#include "model/ModelJson.h"

namespace velune {

namespace mj = modeljson;

namespace {
const QString kGroupPrefix = QStringLiteral("group_");

struct ServiceAccount {
    int id;
    const char16_t* name; // nullptr: the session's own name
    const char16_t* icon;
};
// Ids outside this table fall back to the session's own name and the "defaultNotify" picture. Id
// 49 has a picture here but takes the session's name.
constexpr ServiceAccount kServiceAccounts[] = {
    {10, u"审批助手", u"notifyspzs"},
    {13, u"Parrin服务", u"defaultNotify"},
    {16, u"CRM", u"commonIconCRM"},
    {18, u"Parrin推荐", u"defaultNotify"},
    {19, u"新闻资讯", u"defaultNotify"},
    {20, u"系统通知", u"defaultNotify"},
    {21, u"OA通知", u"notifyoasp"},
    {49, nullptr, u"AppList_iconDoorCollection"},
};

const ServiceAccount* serviceAccount(qint64 id)
{
    for (const auto& a : kServiceAccounts) {
        if (a.id == id)
            return &a;
    }
    return nullptr;
}

QString orEmpty(const QString& s) { return s.isNull() ? QStringLiteral("") : s; }
} // namespace

// The session id is filled for types 1 and 2; with another type it stays null. The clock's
// milliseconds are cut to whole seconds, so 1700000000123 is kept as 1700000000.
MTSessionEntityPtr MTSessionEntity::initWithOriginID(const QString& originId, qint32 type)
{
    auto s = create();
    s->m_originID = originId;
    s->m_sessionType = type;
    s->setTimeInterval(static_cast<quint64>(Clock::instance().nowMs() / 1000));
    if (type == 1)
        s->m_sessionID = originId;
    else if (type == 2)
        s->m_sessionID = kGroupPrefix + originId;
    return s;
}

QString MTSessionEntity::getSessionIDForOriginID(const QString& originId, qint32 sessionType)
{
    if (sessionType == 2)
        return kGroupPrefix + originId;
    if (sessionType == 1)
        return originId;
    return QStringLiteral("sessionID");
}

QString MTSessionEntity::getOriginIDFromSessionID(const QString& sessionId)
{
    if (sessionId.startsWith(kGroupPrefix))
        return QString(sessionId).remove(kGroupPrefix);
    return sessionId;
}

qint32 MTSessionEntity::getSessionTypeFromSessionID(const QString& sessionId)
{
    return sessionId.startsWith(kGroupPrefix) ? 2 : 1;
}

// Clearing the name makes the next name() call look it up again, since a null name means not
// resolved yet.
void MTSessionEntity::setSessionID(const QString& sessionId)
{
    m_sessionID = sessionId;
    m_name = QString();
}

void MTSessionEntity::setSessionType(qint32 type)
{
    m_sessionType = type;
    m_name = QString();
}

QString MTSessionEntity::originID() const
{
    // The type decides how the id is cut, and the prefix itself is not checked: type 2 drops the
    // first six characters, so "group_42" gives "42".
    if (m_sessionType == 2)
        return m_sessionID.mid(kGroupPrefix.size());
    if (m_sessionType == 1)
        return m_sessionID;
    return QString();
}

QString MTSessionEntity::name() const
{
    // Null means not resolved, while a name that is empty but not null counts as stored and stops
    // the lookup. When nothing is found the name stays null, so the next call tries again.
    if (m_name.isNull()) {
        if (m_sessionType == 2) {
            if (auto group = ModelServices::groups().getOriginEntityWithOriginID(m_originID))
                m_name = group->name();
        } else {
            // The remark comes in through showName(), but a user without a real name is shown by
            // empname even if a remark is set.
            if (auto user = ModelServices::users().getOriginEntityWithOriginID(m_originID))
                m_name = user->realName().isEmpty() ? user->empname() : user->showName();
        }
    }
    return orEmpty(m_name);
}

QString MTSessionEntity::avatar() const
{
    QString shown = m_avatar;
    if (m_sessionType == 2) {
        if (auto group = ModelServices::groups().getOriginEntityWithOriginID(m_originID)) {
            if (!group->avatarUrl().isNull())
                shown = group->avatarUrl();
        }
        return shown.isEmpty() ? QStringLiteral("group44") : shown;
    }
    if (m_sessionType != 1)
        return shown;
    // Service accounts are settled before the user lookup. An id that is not a number converts to
    // 0 and takes this branch too.
    if (originID().toLongLong() <= 999)
        return shown.isEmpty() ? getSystemNotificationImgBySesssion(this) : shown;
    if (isFileHelperSessionID(m_sessionID))
        return shown.isEmpty() ? QStringLiteral("Chat_FileHelper_icon") : shown;
    if (auto user = ModelServices::users().getLocalAllUserByOriginID(originID())) {
        if (!user->avatar().isNull())
            shown = user->avatar();
    }
    return shown.isEmpty() ? QStringLiteral("commonIconHead44") : shown;
}

QString MTSessionEntity::getLastDecryptMsg(const QString& text)
{
    if (text.isNull())
        return QStringLiteral("");
    return bodycipher::decrypt(text.toUtf8());
}

QString MTSessionEntity::getSystemNotificationNameBySesssion(const MTSessionEntity* session)
{
    if (!session)
        return QStringLiteral("");
    if (session->sessionType() == 1 && session->originID().toLongLong() < 1000) {
        const ServiceAccount* account = serviceAccount(session->originID().toLongLong());
        if (account && account->name)
            return QString::fromUtf16(account->name);
    }
    return session->name();
}

QString MTSessionEntity::getSystemNotificationImgBySesssion(const MTSessionEntity* session)
{
    const ServiceAccount* account = session ? serviceAccount(session->originID().toLongLong()) : nullptr;
    return account ? QString::fromUtf16(account->icon) : QStringLiteral("defaultNotify");
}

MTSessionEntityPtr MTSessionEntity::updateSessionByDicSession(const QJsonValue& value, const MTSessionEntityPtr& session)
{
    if (!session || !value.isObject())
        return session;
    const QJsonObject dic = value.toObject();
    // These fields are written whether or not their key is present, so a partial dictionary also
    // replaces values the session already had. Nothing is sent to the store here.
    session->setName(mj::text(dic, QStringLiteral("name")));
    session->setAppurl(mj::text(dic, QStringLiteral("pcurl")));
    session->setAvatar(mj::text(dic, QStringLiteral("avatar")));
    session->setCompanyId(mj::text(dic, QStringLiteral("companyId")));
    session->setIsSsourl(mj::integer(dic, QStringLiteral("isSsourl")));
    session->setIsShowCompanyList(mj::integer(dic, QStringLiteral("showCompanyList")));
    session->setIsDiffGroup(mj::integer(dic, QStringLiteral("diffGroup")));
    return session;
}

MTSessionEntityPtr MTSessionEntity::updateSessionByDicSId(const QJsonValue& dic, const QString& sessionId)
{
    MTSessionEntityPtr session = ModelServices::sessions().getSessionBySessionID(sessionId);
    if (!session)
        session = ModelServices::sessions().addSessionFromOriginEntity(sessionId, true);
    return updateSessionByDicSession(dic, session);
}

void MTSessionEntity::storeSelf()
{
    // weak_from_this() gives null rather than throwing when no shared_ptr owns the object; such a
    // session is changed in memory but not stored.
    if (auto self = weak_from_this().lock())
        ModelServices::store().updateSessions({self});
}

void MTSessionEntity::updateUpdateTime(quint64 seconds)
{
    setTimeInterval(seconds);
    storeSelf();
}

void MTSessionEntity::updateUpdateName(const QString& name)
{
    m_name = name;
    storeSelf();
}

bool MTSessionEntity::shield() const
{
    return ModelServices::sessions().getShieldSessionIDs().contains(m_sessionID);
}

} // namespace velune
