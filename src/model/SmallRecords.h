#pragma once

#include "model/ModelField.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>

namespace velune {

// A name/value item of the configuration table; it records when a data set was last fetched.
class MTSysConfigEntity {
public:
    static std::shared_ptr<MTSysConfigEntity> initWithsysConfigName(const QString& name, const QString& value);

    VELUNE_FIELD(QString, sysConfigName, setSysConfigName)
    VELUNE_FIELD(QString, sysConfigValue, setSysConfigValue)
};

// The transfer record of one file message.
class VLFileEntity {
public:
    // From the row dictionary of the file table ("file_unique", "file_url", "file_name",
    // "file_state", "sessionId", "file_path", "progress").
    static std::shared_ptr<VLFileEntity> dicWithDBFileFromResult(const QVariantMap& dic);
    // The same without "progress".
    static std::shared_ptr<VLFileEntity> initWithFileInfo(const QVariantMap& dic);

    VELUNE_FIELD(QString, fileID, setFileID)
    VELUNE_FIELD(double, progress, setProgress)
    VELUNE_FIELD(QString, fileUrl, setFileUrl)
    VELUNE_FIELD(QString, sessionId, setSessionId)
    VELUNE_FIELD(QString, filename, setFilename)
    VELUNE_FIELD(QString, savepath, setSavepath)
    VELUNE_FIELD(QString, fileState, setFileState)
};

// Transfer states of a file record.
namespace filestate {
inline const QString notDown = QStringLiteral("notDown");
inline const QString waitDown = QStringLiteral("waitDown");
inline const QString downing = QStringLiteral("downing");
inline const QString downed = QStringLiteral("downed");
inline const QString downFail = QStringLiteral("downFail");
inline const QString cancelDown = QStringLiteral("cancelDown");
inline const QString downInvalid = QStringLiteral("downInvalid");
inline const QString waitUpload = QStringLiteral("waitUpload");
inline const QString uploading = QStringLiteral("uploading");
inline const QString uploaded = QStringLiteral("uploaded");
inline const QString uploadFail = QStringLiteral("uploadFail");
inline const QString cancelUpload = QStringLiteral("cancelUpload");
} // namespace filestate

// A legacy peer-to-peer file offer.
class FileTransferEntity {
public:
    VELUNE_FIELD(QString, fromUserId, setFromUserId)
    VELUNE_FIELD(QString, toUserId, setToUserId)
    VELUNE_FIELD(QString, fileName, setFileName)
    VELUNE_FIELD(QString, savePath, setSavePath)
    VELUNE_FIELD(QString, listenIp, setListenIp)
    VELUNE_FIELD(quint16, listenPort, setListenPort)
    VELUNE_FIELD(quint32, fileSize, setFileSize)
    VELUNE_FIELD(quint32, acceptFlag, setAcceptFlag)
};

// An old base record; its fields are read and written under a lock.
class GKBaseEntity {
public:
    qint64 lastUpdateTime() const;
    void setLastUpdateTime(qint64 value);
    QString userId() const;
    void setUserId(const QString& value);
    QString objID() const;
    void setObjID(const QString& value);
    qint64 objectVersion() const;
    void setObjectVersion(qint64 value);

    // The part after the first "_" of userId (12 for "user_12"); null without "_".
    QString getOriginalID() const;

private:
    mutable std::mutex m_mutex;
    qint64 m_lastUpdateTime = 0;
    QString m_userId;
    QString m_objID;
    qint64 m_objectVersion = 0;
};

// An older message value object.
class MessageEntity {
public:
    // Types 2 and 3 store "group_" + id, type 1 the id, any other type keeps the old value;
    // so msgType is set first.
    void setSessionId(const QString& sessionId);
    const QString& sessionId() const { return m_sessionId; }
    QString orginId() const;
    // Same content and time.
    bool isEqualToMessage(const MessageEntity* other) const;

    VELUNE_FIELD(quint8, msgType, setMsgType)
    VELUNE_FIELD(quint8, msgRenderType, setMsgRenderType)
    VELUNE_FIELD(quint32, msgTime, setMsgTime)
    VELUNE_FIELD(quint32, seqNo, setSeqNo)
    VELUNE_FIELD(QString, senderId, setSenderId)
    VELUNE_FIELD(QString, msgContent, setMsgContent)
    VELUNE_FIELD(QString, attach, setAttach)

private:
    QString m_sessionId;
};

class GKIntranetMessageEntity {
public:
    GKIntranetMessageEntity(const QString& author, const QString& content, quint64 time, const QString& fromUserID)
        : m_author(author), m_content(content), m_time(time), m_fromUserID(fromUserID)
    {
    }
    const QString& author() const { return m_author; }
    const QString& content() const { return m_content; }
    quint64 time() const { return m_time; }
    const QString& fromUserID() const { return m_fromUserID; }

private:
    QString m_author;
    QString m_content;
    quint64 m_time;
    QString m_fromUserID;
};

// An older server-time record: a process-wide gap in seconds.
class MessageDate {
public:
    static void setLocalAndServerGap(qint32 gap);
    static QDateTime date();
    // Server-corrected seconds plus the gap.
    static double dateTimeInterval();
};

} // namespace velune
