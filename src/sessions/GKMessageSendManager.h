#pragma once

#include "im/ImError.h"
#include "model/ModelServices.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace velune {

class GKImageUploader;
class RichText;
class VLCollectMessage;

// Why a message did not go out.
struct MessageSendError {
    enum Source {
        Im,      // the IM request failed: code is the ImError code (1001 time-out, 1004 no network, ...)
        Upload,  // an image upload failed: code is the store's HTTP status or a CloudUploadStatus code
        Session, // there was no session to send to
    };
    Source source = Im;
    int code = 0;
    QString description;
    QVariantMap userInfo; // the IM error's user info ("seqNo" after a time-out)
};

using MessageSendSuccess = std::function<void(const MTMessageEntityPtr& message)>;
using MessageSendFailure = std::function<void(const MTMessageEntityPtr& message, const MessageSendError& error)>;

// What the chat input hands over: its plain text form (emotion codes, and inline images as
// image markers around their local file paths) and the local files of the input in order.
struct MessageInput {
    QString text;
    QStringList filePaths;

    // The text with its local image files taken from its markers, in order.
    static MessageInput fromText(const QString& text);
    // The chat input's content: emotions as their codes, images as markers around the local
    // file (or around the remote original when the image has one, which is not uploaded again).
    static MessageInput fromRichText(const RichText& content);
};

// Turns what the user wrote into a message entity, uploads the images the text holds, writes
// the JSON body that travels as the IM message, sends it and reports the server's answer. A
// time-out is resent once under the same sequence number. It also sends the client's extended
// IM commands, the group mute request and the two favourites requests of the web back end.
//
// Sending:
// - text (with emotions, inline images and mentions):
//       sendMessage(MessageInput::fromText(text), session, atUserDic, replyDic, success, failure)
//   atUserDic maps "user_" + IM id to {"nick", "name"} and "-1" to everyone; replyDic is the
//   reply description of the chat pane (content type 24) or none.
// - one image file: sendOneImageMessageByPath(path, session, success, failure)
// - a file, video, notice, ... whose content JSON the caller builds: make the entity (content
//   type and JSON content set) and call p_sendText(entity, session, success, failure)
// - the user's resend of a failed message: sendByMsgEntity(failed, session, success, failure);
//   images already uploaded are kept, only local ones upload again
// - forwarding a prepared entity to another session: p_sendForwardMsg(entity, target, ...)
//
// Results: the sending calls return the new entity at once (send state 0, in flight), before
// anything is uploaded or sent. Exactly one of success or failure follows later, on the main
// thread, never from inside the call:
// - success(entity): the server acknowledged; entity->messageServerID() holds its id. The
//   caller (the message hub) sets send state 1 and stores the message.
// - failure(entity, error): the message did not go out. An image upload failure or a missing
//   session sets send state 2 here; after an IM failure the caller sets it. After a failed
//   resend entity->msgSeqNo() holds the sequence number, which a later user resend reuses.
// The manager changes no stored data.
//
// Extended commands (recall, away recalls, group notice, pin, group manager) go out only while
// the user is online (user state 0); otherwise they are dropped without a callback. Main
// thread only.
// A QObject for its children and guarded pointers; it has no signals.
class GKMessageSendManager : public QObject {
public:
    explicit GKMessageSendManager(QObject* parent = nullptr);
    ~GKMessageSendManager() override;

    // The shared manager; other instances share nothing with it and behave alike.
    static GKMessageSendManager& instance();

    // ---- messages

    MTMessageEntityPtr sendMessage(const MessageInput& input, const MTSessionEntityPtr& session,
                                   const QVariantMap& atUserDic, const std::optional<QJsonObject>& replyDic,
                                   MessageSendSuccess success, MessageSendFailure failure);
    MTMessageEntityPtr sendMessage(const MessageInput& input, const MTSessionEntityPtr& session,
                                   const QVariantMap& atUserDic, MessageSendSuccess success,
                                   MessageSendFailure failure);
    MTMessageEntityPtr sendMessage(const MessageInput& input, const MTSessionEntityPtr& session,
                                   MessageSendSuccess success, MessageSendFailure failure);

    // Null (and no callback) for an empty path.
    MTMessageEntityPtr sendOneImageMessageByPath(const QString& path, const MTSessionEntityPtr& session,
                                                 MessageSendSuccess success, MessageSendFailure failure);

    // A new entity from a failed one: same content, type, info and sequence number.
    MTMessageEntityPtr sendByMsgEntity(const MTMessageEntityPtr& old, const MTSessionEntityPtr& session,
                                       MessageSendSuccess success, MessageSendFailure failure);

    // Uploads destFilePaths (thumbFilePaths are the same files as the text names them, fileNames
    // their store names; three parallel lists), puts the URLs into the text, then sends.
    MTMessageEntityPtr sendMessageDestFilePaths(const MTMessageEntityPtr& message, const QStringList& destFilePaths,
                                                const QStringList& thumbFilePaths, const QStringList& fileNames,
                                                const MTSessionEntityPtr& session, MessageSendSuccess success,
                                                MessageSendFailure failure);

    // Writes the wire JSON of a prepared entity and sends it.
    void p_sendText(const MTMessageEntityPtr& message, const MTSessionEntityPtr& session, MessageSendSuccess success,
                    MessageSendFailure failure);
    // Sends [own IM id, origin id, session type, JSON (, attach)]; a time-out is resent once.
    void p_sendMessageEntity(const MTMessageEntityPtr& message, const QVariantList& object,
                             MessageSendSuccess success, MessageSendFailure failure);
    // Sends under a given sequence number, without a further attempt.
    void p_reSendMessageEntity(const MTMessageEntityPtr& message, const QVariantList& object, quint16 seqNo,
                               MessageSendSuccess success, MessageSendFailure failure);
    // Forwards an entity prepared for the target session.
    void p_sendForwardMsg(const MTMessageEntityPtr& message, const MTSessionEntityPtr& session,
                          MessageSendSuccess success, MessageSendFailure failure);

    // ---- the pieces, for callers and tests

    // Builds and sets jsonMsgContent; running it twice gives the same result.
    void handleMsgJsonContentByMsg(const MTMessageEntityPtr& message, const MTSessionEntityPtr& session) const;
    // "name", and "at_imid" and "w_h" when the message's info has them.
    QJsonObject addCommonParaByMsg(const MTMessageEntity& message) const;

    struct AtImids {
        QList<qint64> atImids; // 0 stands for everyone
        QString text;          // mentions rewritten to real names
    };
    static AtImids atImidsByText(const QString& text, const QVariantMap& atUserDic);

    struct PreparedImage {
        QString path;     // where the image now is (the image cache, or where it was)
        QString fileName; // its name in the store
    };
    // Places a local image in the image cache under its future URL; none for an empty path.
    std::optional<PreparedImage> p_moveImageFileFromOriginPath(const QString& path, int index) const;

    // The group's name for a group session ("群聊" for the default name); null otherwise.
    static QString getGroupNameWithSession(const MTSessionEntity* session);
    // Real name, else employee name, else mobile; "" when none.
    static QString ownDisplayName();
    // Line breaks removed from both ends, then blanks and tabs from the start.
    static QString trimmedMessageText(const QString& text);

    // ---- extended commands (nothing is sent while not online, except the mute request)

    // Recalls a sent message (one with a server id).
    void p_cancelMessage(const MTMessageEntityPtr& message, const MTSessionEntityPtr& session);
    // Asks for the recalls made while away, from the session's newest stored message.
    void offlineCancelMessage(const MTMessageEntityPtr& message, const MTSessionEntityPtr& session);
    // Announces a group notice: {"msgContent", "groupId" ("group_" + id), "id", "notice_type",
    // "updatetime"}.
    void p_sendNoticeExtendMessageByDic(const QVariantMap& notice);
    // Pins (isTop) or unpins a session; success gets the body sent ({"sid", "top_time"}).
    void p_sendNoticeExtendMessageWithSessionID(const QString& sessionId, bool isTop,
                                                std::function<void(const QVariantMap& body)> success,
                                                std::function<void(const ImError& error)> failure);
    // Mutes or unmutes a group; ok only when the server's result code is 0.
    void p_sendGroupShieldWithSessionID(const QString& sessionId, bool isShield,
                                        std::function<void(bool ok, const std::optional<ImError>& error)> completion);
    // Tells a group (or user) about changed managers; the body text is the caller's.
    void updateManagerSendExtendMessage(const QString& body, const QString& targetId, qint32 sessionType);

    // ---- favourites (business web back end); tips are shown over view

    // Saves a message map (as the chat page builds it) as a favourite; msgList only when given.
    void requestCollectMessage(const QJsonObject& message, const std::optional<QJsonArray>& msgList,
                               QObject* view);
    // Deletes a favourite at the back end, then its row and cached files; success may be empty.
    void deleteCollectMessage(const std::shared_ptr<VLCollectMessage>& favourite, QObject* view,
                              std::function<void()> success);
    // The file-transfer entry of a file favourite, the cached video of a video favourite.
    void deleteCollectMessageFileAndVideo(const VLCollectMessage& favourite);

    GKImageUploader& imageUpload() const { return *m_imageUpload; }

private:
    struct UploadJob;
    void onUploaded(const std::shared_ptr<UploadJob>& job, int index, const std::optional<QString>& url,
                    const QString& errorText, int errorCode);

    // The millisecond stamp of an image's name, unique with its index for this manager.
    qint64 p_imageNameStamp(qint64 ms, int index) const;

    GKImageUploader* m_imageUpload;
    // The last stamp given and the indexes taken under it.
    mutable qint64 m_lastImageStamp = 0;
    mutable QSet<int> m_imageIndexesTaken;
};

} // namespace velune
