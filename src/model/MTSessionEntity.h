#pragma once

#include "model/ModelField.h"
#include "model/ModelServices.h"

#include <QJsonValue>
#include <QString>

#include <memory>

namespace velune {

// One entry of the recent-sessions list: a single chat, a group chat or a service account.
class MTSessionEntity : public std::enable_shared_from_this<MTSessionEntity> {
public:
    static MTSessionEntityPtr create() { return std::make_shared<MTSessionEntity>(); }
    // A session of the peer or group id; its time is now.
    static MTSessionEntityPtr initWithOriginID(const QString& originId, qint32 type);

    // "group_" + id for groups, the id for single chats, "sessionID" for anything else.
    static QString getSessionIDForOriginID(const QString& originId, qint32 sessionType);
    static QString getOriginIDFromSessionID(const QString& sessionId);
    static qint32 getSessionTypeFromSessionID(const QString& sessionId);

    // Plain text of a last message in the message cipher's form; empty for none, and empty
    // (with the cipher's code logged) when it does not decipher.
    static QString getLastDecryptMsg(const QString& text);

    static QString getSystemNotificationNameBySesssion(const MTSessionEntity* session);
    static QString getSystemNotificationImgBySesssion(const MTSessionEntity* session);

    // Copies the service-account fields of a message's content dictionary into the session.
    static MTSessionEntityPtr updateSessionByDicSession(const QJsonValue& dic, const MTSessionEntityPtr& session);
    static MTSessionEntityPtr updateSessionByDicSId(const QJsonValue& dic, const QString& sessionId);

    const QString& sessionID() const { return m_sessionID; }
    void setSessionID(const QString& sessionId);
    qint32 sessionType() const { return m_sessionType; }
    void setSessionType(qint32 type);

    // The peer's id derived from the session id; storedOriginID() is what creation kept.
    QString originID() const;
    const QString& storedOriginID() const { return m_originID; }
    void setOriginID(const QString& originId) { m_originID = originId; }

    // Resolved from the group or roster (and kept) while no name is stored.
    QString name() const;
    const QString& storedName() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    // What the list shows; the stored avatar is only the starting point.
    QString avatar() const;
    const QString& storedAvatar() const { return m_avatar; }
    void setAvatar(const QString& avatar) { m_avatar = avatar; }

    void updateUpdateTime(quint64 seconds);
    void updateUpdateName(const QString& name);
    bool shield() const;

    VELUNE_FIELD(qint64, latestMsgFromUserId, setLatestMsgFromUserId)
    VELUNE_FIELD(QString, lastMsg, setLastMsg)
    VELUNE_FIELD(quint64, timeInterval, setTimeInterval)
    VELUNE_FIELD(qint64, lastMsgID, setLastMsgID)
    VELUNE_FIELD(QString, userDraft, setUserDraft)
    VELUNE_FIELD(qint64, isAtMy, setIsAtMy)
    VELUNE_FIELD(QString, appurl, setAppurl)
    VELUNE_FIELD(QString, companyId, setCompanyId)
    VELUNE_FIELD(qint64, isSsourl, setIsSsourl)
    VELUNE_FIELD(qint64, isShowCompanyList, setIsShowCompanyList)
    VELUNE_FIELD(qint64, isDiffGroup, setIsDiffGroup)
    VELUNE_FIELD(QString, extendInfo, setExtendInfo)

private:
    void storeSelf();

    QString m_sessionID;
    QString m_originID;
    qint32 m_sessionType = 0;
    mutable QString m_name;
    QString m_avatar;
};

// The two file-helper accounts.
inline bool isFileHelperSessionID(const QString& sessionId)
{
    return sessionId == QLatin1String("13373155") || sessionId == QLatin1String("11209281");
}

} // namespace velune
