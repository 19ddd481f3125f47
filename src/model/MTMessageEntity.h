#pragma once

#include "model/ModelField.h"
#include "model/ModelServices.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velune::pb {
class IMMsgData;
class MsgInfo;
} // namespace velune::pb

namespace velune {

// Content types derived from a message's content JSON.
enum MTMsgContentType : quint64 {
    MsgContentText = 0,
    MsgContentImage = 1,
    MsgContentVoice = 2,
    MsgContentGroupNotice = 10,
    MsgContentGroupSystem = 11,
    MsgContentLongText = 12,
    MsgContentRecalled = 13,
    MsgContentRecalledRemoved = 14,
    MsgContentFileReceipt = 15,
    MsgContentVideo = 16,
    MsgContentLocation = 17,
    MsgContentOA = 18,
    MsgContent19 = 19,
    MsgContentCard = 20,
    MsgContentFile = 21,
    MsgContentChatRecord = 22,
    MsgContent23 = 23,
    MsgContentReply = 24,
    MsgContentSingle30 = 30,
    MsgContentGroup31 = 31,
    MsgContentMeeting = 32,
    MsgContentTextWithImages = 200,
};

// The one record of a chat message. jsonMsgContent is the content JSON as it travels,
// messageContent the working text; a local id identifies an outgoing message until the
// server id replaces it.
class MTMessageEntity : public std::enable_shared_from_this<MTMessageEntity> {
public:
    MTMessageEntity() = default;
    virtual ~MTMessageEntity() = default;

    // Every part given (the row form); jsonMsgContent stays unset.
    static MTMessageEntityPtr initWithServerMessageIDLocalMessageID(
        quint64 serverId, quint64 localId, qint32 type, quint64 contentType, quint64 time,
        const QString& sessionID, const QString& senderID, const QString& targetID, const QString& content,
        quint64 state);
    // The same with a fresh local id.
    static MTMessageEntityPtr initWithServerMessageIDType(quint64 serverId, qint32 type, quint64 contentType,
                                                          quint64 time, const QString& sessionID,
                                                          const QString& senderID, const QString& targetID,
                                                          const QString& content, quint64 state);

    // A pushed message, and a message of a history or by-id reply with its conversation's
    // peer or bare group id. Text bodies are deciphered, voice bodies decoded.
    static MTMessageEntityPtr initWithMessageData(const pb::IMMsgData& data);
    static MTMessageEntityPtr initWithMesssageInfoWithSessionID(const pb::MsgInfo& info, const QString& sessionId);

    // Local ids: 1000000001 upwards, and always above the largest id the store already holds,
    // so that rows of an earlier run are never overwritten.
    static quint64 nextLocalMessageID();
    static void raiseLocalMessageIDsAbove(quint64 largestStoredId);

    // Voice body (4-byte big-endian duration, then the audio) → voice JSON {"length", "path"}.
    // The audio is written to the voice cache and decoded to ".wav" in the background; the
    // JSON is returned at once.
    static QString p_getMessageContentFromMsgData(const QByteArray& data, quint64 serverId,
                                                  const QString& conversationId);

    static quint64 msgContentTypeByDic(const QJsonValue& content, bool isGroup);
    static quint64 msgContentTypeByMsg(const MTMessageEntity* message);
    // 0 no image marker, 1 a lone image, 200 text with images.
    static quint64 isImageTextTypeOrImageByContent(const QJsonValue& text);
    static QJsonValue contentDicByMsg(const MTMessageEntity* message);
    static QStringList getAllImageFromContent(const QString& text);
    static QString getAllImageWHByPaths(const QStringList& paths);

    // Reading falls back to messageContent while unset.
    QString jsonMsgContent() const { return m_jsonMsgContent.isNull() ? m_messageContent : m_jsonMsgContent; }
    const QString& storedJsonMsgContent() const { return m_jsonMsgContent; }
    void setJsonMsgContent(const QString& json) { m_jsonMsgContent = json; }

    bool isGroupMessage() const { return msgType() == 17 || msgType() == 18; }
    QString getTextMessageContent() const { return messageContent(); }
    MTMessageEntity& modifyMessageContentObjects(const QJsonArray& values, const QStringList& keys, bool saveDB);
    QStringList imageURL() const;
    // Puts a local image into the image cache under its URL, scaled to the size the URL asks
    // for; the cache path of the URL, or null without a path.
    static QString veluneDealImageForPath(const QString& path, const QString& url);
    // The cover image URL of a video on the enciphered cloud store; null otherwise.
    QString videoFrameEncryptURL() const;
    bool hasImages() const { return false; }
    static QString p_decorateURL(const QString& url) { return url; }
    void p_analysisMessageContent(const QString& content);

    // ---- what the chat page and the lists show ----

    // The JSON from which the chat page draws the message; record views (history, chat
    // records, favourites) show no mentions and no re-edit button.
    QString toJsonIsMsgRecord(bool isMsgRecord, bool isManager = false, const QString& searchStr = QString()) const;
    QString toJson() const { return toJsonIsMsgRecord(false); }
    // The sender object: a known user or robot, else a fixed stand-in.
    QJsonObject x_getUserInfoWithUserID(const QString& userId) const;

    // The display text; with web set, the page markup of it.
    QString messageWithContentType(bool web) const;
    // Escaping, image tags and emotion images for the page.
    QString p_analysisTextMessageForWebView(const QString& text) const;
    // HTML-escapes the text, marker bodies included, keeping the markers themselves.
    static QString handleSpecialChar(const QString& text);
    static QString p_encodeConteng(const QString& text);
    // Image markers of escaped text become image tags of the bodies they had before.
    QString p_replaceImageURLToLocalImageFilePath(const QString& text) const;
    // Updates "@realName " of a mentioned user to their remark or group nickname.
    QString changeMsgContentName(const QString& text, const QString& atImid, const MTUserEntityPtr& user) const;
    // A recalled own message may be edited again for five minutes.
    bool cancelMsgCanEdit() const;
    static QString pureContentByMsg(const MTMessageEntity* message);
    QString getSearchTextWitMessageContent() const;
    static QString getSearchTextWitMessageContentByDic(const QJsonValue& content, const MTMessageEntity* message);

    VELUNE_FIELD(bool, isLocation, setIsLocation)
    VELUNE_FIELD(qint32, msgType, setMsgType)
    VELUNE_FIELD(qint32, sessionType, setSessionType)
    VELUNE_FIELD(quint64, messageID, setMessageID)
    VELUNE_FIELD(quint64, messageServerID, setMessageServerID)
    VELUNE_FIELD(quint64, messageTime, setMessageTime)
    VELUNE_FIELD(QString, sessionID, setSessionID)
    VELUNE_FIELD(QString, senderID, setSenderID)
    VELUNE_FIELD(QString, targetID, setTargetID)
    VELUNE_FIELD(QString, messageContent, setMessageContent)
    VELUNE_FIELD(quint64, msgContentType, setMsgContentType)
    VELUNE_FIELD(quint64, sendState, setSendState)
    VELUNE_FIELD(QJsonObject, info, setInfo)
    VELUNE_FIELD(std::optional<qint64>, msgSeqNo, setMsgSeqNo)

public:
    QJsonObject& mutableInfo() { return m_info; }

private:
    QString groupSystemText(const QJsonObject& content) const;
    bool sentByMe() const;

    QString m_jsonMsgContent;
};

// A saved favourite: a message with the favourite's id, title, time and kind.
class VLCollectMessage : public MTMessageEntity {
public:
    VELUNE_FIELD(QString, collectId, setCollectId)
    VELUNE_FIELD(QString, collectTitle, setCollectTitle)
    // Milliseconds.
    VELUNE_FIELD(double, collectTime, setCollectTime)
    VELUNE_FIELD(quint64, collectType, setCollectType)
};

// The voice decoder that turns the cached audio into ".wav"; tests wait on it.
class VoiceDecoder {
public:
    // Runs the decoder over input, writing output; false when it cannot run or fails.
    static bool decode(const QString& input, const QString& output);
    // Blocks until every decoding started so far has ended (tests, shutdown).
    static void waitForAll();
};

} // namespace velune
