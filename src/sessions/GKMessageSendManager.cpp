/*
 * Turns typed text, pictures or an older message into a message entity, uploads its local images
 * and sends it to the IM server. Images are first placed in the image cache and the text is
 * changed to name the new paths; each finished upload then swaps a path for its URL, and the last
 * one releases the text. The JSON body is built from the entity's content and info just before the
 * request. A timed-out request is repeated once under its sequence number. Results come back
 * through the success and failure callbacks, while the entity itself is returned to the caller at
 * once.
 */
#include "sessions/GKMessageSendManager.h"

#include "core/Clock.h"
#include "core/GKClientState.h"
#include "core/Logging.h"
#include "core/MainQueue.h"
#include "core/cloud/CloudTools.h"
#include "core/text/RichText.h"
#include "core/crypto/CryptoTools.h"
#include "core/image/MTImageCache.h"
#include "core/util/GKPathHelp.h"
#include "core/util/UtilHooks.h"
#include "core/util/UtilToolsImage.h"
#include "im/requests/GroupRequests.h"
#include "im/requests/message/ExtendCommandRequests.h"
#include "im/requests/message/MessageRequests.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/ModelJson.h"
#include "model/ModelTexts.h"
#include "sessions/ImRequestCall.h"
#include "sessions/MessageSendTexts.h"
#include "upload/GKImageUploader.h"
#include "upload/HeicConverter.h"
#include "web/UserData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

namespace velune {

namespace {

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString myId()
{
    return GKClientState::shareInstance().userID();
}

quint64 serverSeconds()
{
    // Whole seconds, with the rest cut off: 1700000000999 ms becomes 1700000000.
    return quint64(UtilTools::serverTimeMillisecond() / 1000);
}

QString marker(const QString& pathOrUrl)
{
    return texts::kImageOpen + pathOrUrl + texts::kImageClose;
}

// Replaces an image only where it stands as an image, so a path that is the beginning of
// another path, or plain text that looks like one, stays as it is.
void replaceImage(QString& text, const QString& from, const QString& to)
{
    if (from.isEmpty() || from == to)
        return;
    text.replace(marker(from), marker(to));
}

qint32 messageTypeFor(qint32 sessionType)
{
    return sessionType == 2 ? 17 : 1;
}

bool isLineBreak(QChar c)
{
    // Also counts the Unicode line and paragraph separators, which pasted or rich text can hold.
    // Spaces and tabs are not line breaks here.
    return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029);
}

// Pictures the client wrote itself only for this message (pasted data, captures) move instead
// of being copied. Anything else is the user's, even under /tmp, and stays where it is.
bool isTemporaryImage(const QString& path)
{
    const QFileInfo file(path);
    if (!file.fileName().startsWith(QStringLiteral("screenCapture_")))
        return false;
    // Both directories are compared in canonical form, so a cache reached through a symbolic link
    // still matches. canonicalPath() is empty for a directory that does not exist, and the
    // isEmpty() test keeps two missing directories from counting as equal.
    const QString own = QDir(GKPathHelp::imageCachePath()).canonicalPath();
    return !own.isEmpty() && file.absoluteDir().canonicalPath() == own;
}

MessageSendError fromImError(const ImError& e)
{
    return MessageSendError{MessageSendError::Im, e.code, e.domain, e.userInfo};
}

// An ack is only as good as the server id it names: one that did not parse, or names 0, is
// taken as lost, so the send is tried again and then fails rather than showing as sent.
bool namesServerId(const QVariant& result)
{
    bool ok = false;
    const qulonglong id = result.toULongLong(&ok);
    return result.isValid() && ok && id > 0;
}

void sendRequest(const std::shared_ptr<GKSuperAPI>& api, const QVariant& object, GKSuperAPI::Completion completion,
                 std::optional<quint16> seqNo = std::nullopt)
{
    callIm(api, object, std::move(completion), seqNo, namesServerId);
}

// The second and last attempt, under the number of the first.
void sendUnderSeqNo(const MTMessageEntityPtr& message, const QVariantList& object, quint16 seqNo,
                    MessageSendSuccess success, MessageSendFailure failure)
{
    sendRequest(
        std::make_shared<GKSendMessageAPI>(), object,
        [message, seqNo, success, failure](const QVariant& result, const std::optional<ImError>& error) {
            if (!error) {
                message->setMessageServerID(result.toULongLong());
                if (success)
                    success(message);
                return;
            }
            // Keeps the number on the failed message. sendByMsgEntity copies it, and
            // p_sendMessageEntity then goes straight to an attempt under the same number instead
            // of starting with a new one.
            message->setMsgSeqNo(qint64(seqNo));
            if (failure)
                failure(message, fromImError(*error));
        },
        seqNo);
}

void failWithoutSession(const MTMessageEntityPtr& message, const MessageSendFailure& failure)
{
    message->setSendState(2);
    Log::warn(QStringLiteral("message %1 has no session to go to").arg(message->messageID()));
    // The state is set right away but the callback is queued, so the caller has the returned
    // message in hand before its failure is reported.
    MainQueue::async([message, failure] {
        if (failure)
            failure(message, MessageSendError{MessageSendError::Session, 0, sendtexts::kNoSessionToSendTo, {}});
    });
}

} // namespace

MessageInput MessageInput::fromText(const QString& text)
{
    MessageInput input{text, {}};
    // Collects the images that still need an upload: those with a URL are passed over and a path
    // used twice is listed once. The text is left as it is, so a picture that appears twice still
    // stands twice in it and one URL later replaces both.
    for (const QString& image : MTMessageEntity::getAllImageFromContent(text)) {
        if (!image.startsWith(QStringLiteral("http")) && !input.filePaths.contains(image))
            input.filePaths << image;
    }
    return input;
}

MessageInput MessageInput::fromRichText(const RichText& content)
{
    QString text;
    for (const TextRun& run : content.runs()) {
        switch (run.kind) {
        case TextRun::Kind::Text: text += run.text; break;
        case TextRun::Kind::Emotion: text += run.emotionText; break;
        case TextRun::Kind::Image:
            // A picture that already has a URL is written with it, and fromText then leaves it out
            // of the files to upload; only one without a URL goes in by its local path.
            text += marker(run.realImageURL.isEmpty() ? run.imagePath : run.realImageURL);
            break;
        }
    }
    return fromText(text);
}

// State of one message while its images upload, shared by the callbacks of all its uploads and
// kept alive by them. destFilePaths and thumbFilePaths run in parallel: at one index the first is
// the file that goes up, the second the path that stands in the text.
struct GKMessageSendManager::UploadJob {
    MTMessageEntityPtr message;
    MTSessionEntityPtr session;
    QString workingText;
    QStringList destFilePaths;
    QStringList thumbFilePaths;
    // Paths still without a URL. The message goes out when this is empty, whatever order the
    // uploads finish in.
    QStringList pending;
    MessageSendSuccess success;
    MessageSendFailure failure;
    bool ended = false; // sent or failed: later callbacks only touch the working text
};

GKMessageSendManager::GKMessageSendManager(QObject* parent)
    : QObject(parent)
    , m_imageUpload(new GKImageUploader(this))
{
}

GKMessageSendManager::~GKMessageSendManager() = default;

GKMessageSendManager& GKMessageSendManager::instance()
{
    // Created on first use and never deleted, so no destructor runs for it while the program shuts
    // down.
    static GKMessageSendManager* manager = new GKMessageSendManager;
    return *manager;
}

// ---- messages

MTMessageEntityPtr GKMessageSendManager::sendMessage(const MessageInput& input, const MTSessionEntityPtr& session,
                                                     const QVariantMap& atUserDic,
                                                     const std::optional<QJsonObject>& replyDic,
                                                     MessageSendSuccess success, MessageSendFailure failure)
{
    const quint64 now = serverSeconds();
    const QString me = myId();
    QString text = input.text;

    QList<qint64> atIds;
    if (!atUserDic.isEmpty()) {
        // Mentions are settled first, so that everything built from the text afterwards, including
        // the content of a reply, has the names as the receivers will read them.
        const AtImids rewritten = atImidsByText(text, atUserDic);
        atIds = rewritten.atImids;
        text = rewritten.text;
    }

    // Sizes come from the files where the input left them, before any is moved.
    QString wh;
    if (text.contains(texts::kImageOpen))
        wh = MTMessageEntity::getAllImageWHByPaths(MTMessageEntity::getAllImageFromContent(text));

    QStringList dest, thumb, names;
    int index = 0;
    for (const QString& path : input.filePaths) {
        if (path.isEmpty())
            continue;
        // The index grows only for paths that are not empty, and it becomes part of the file name,
        // which keeps the images of one message apart.
        const std::optional<PreparedImage> prepared = p_moveImageFileFromOriginPath(path, index++);
        // When the file could not be placed in the cache, the original path stays in use and the
        // upload reads it from there.
        const QString placed = prepared && !prepared->path.isEmpty() ? prepared->path : path;
        dest << placed;
        thumb << placed;
        names << (prepared ? prepared->fileName : QFileInfo(path).fileName());
        // The text has to name the same path that goes into thumb, because onUploaded looks for
        // exactly that path when it puts the URL in.
        replaceImage(text, path, placed);
    }

    quint64 contentType = MsgContentText;
    QString content = text;
    if (replyDic) {
        QJsonObject reply = *replyDic;
        // Done after the image paths were replaced, so the reply object carries the placed paths.
        // Any "content" the caller left in replyDic is overwritten.
        reply.insert(QStringLiteral("content"), text);
        content = compact(reply);
        contentType = MsgContentReply;
    }

    // Without a session the entity is still built, with type 1 and empty ids, so that the caller
    // gets a message it can show as failed.
    const qint32 sessionType = session ? session->sessionType() : 1;
    auto message = MTMessageEntity::initWithServerMessageIDType(
        0, messageTypeFor(sessionType), contentType, now, session ? session->sessionID() : QString(), me,
        session ? session->originID() : QString(), content, 0);
    message->setSessionType(sessionType);
    // Mentions and image sizes travel in the info of the entity; addCommonParaByMsg copies them
    // from there into the JSON body.
    if (!atIds.isEmpty()) {
        QJsonArray ids;
        for (qint64 id : atIds)
            ids.append(id);
        message->mutableInfo().insert(QStringLiteral("at_imid"), ids);
    }
    if (!wh.isEmpty())
        message->mutableInfo().insert(QStringLiteral("w_h"), wh);

    return sendMessageDestFilePaths(message, dest, thumb, names, session, std::move(success), std::move(failure));
}

MTMessageEntityPtr GKMessageSendManager::sendMessage(const MessageInput& input, const MTSessionEntityPtr& session,
                                                     const QVariantMap& atUserDic, MessageSendSuccess success,
                                                     MessageSendFailure failure)
{
    return sendMessage(input, session, atUserDic, std::nullopt, std::move(success), std::move(failure));
}

MTMessageEntityPtr GKMessageSendManager::sendMessage(const MessageInput& input, const MTSessionEntityPtr& session,
                                                     MessageSendSuccess success, MessageSendFailure failure)
{
    return sendMessage(input, session, {}, std::nullopt, std::move(success), std::move(failure));
}

MTMessageEntityPtr GKMessageSendManager::sendOneImageMessageByPath(const QString& path,
                                                                   const MTSessionEntityPtr& session,
                                                                   MessageSendSuccess success,
                                                                   MessageSendFailure failure)
{
    if (path.isEmpty())
        return nullptr;
    QString text = marker(path);
    // Measured before the next line, since a capture written by the client is moved away from this
    // path.
    const QString wh = MTMessageEntity::getAllImageWHByPaths({path});
    const std::optional<PreparedImage> prepared = p_moveImageFileFromOriginPath(path, 0);
    const QString placed = prepared && !prepared->path.isEmpty() ? prepared->path : path;
    replaceImage(text, path, placed);

    const qint32 sessionType = session ? session->sessionType() : 1;
    auto message = MTMessageEntity::initWithServerMessageIDType(
        0, messageTypeFor(sessionType), MsgContentText, serverSeconds(), session ? session->sessionID() : QString(),
        myId(), session ? session->originID() : QString(), text, 0);
    message->setSessionType(sessionType);
    if (!wh.isEmpty())
        message->mutableInfo().insert(QStringLiteral("w_h"), wh);
    return sendMessageDestFilePaths(message, {placed}, {placed}, {prepared ? prepared->fileName : QFileInfo(path).fileName()},
                                    session, std::move(success), std::move(failure));
}

// Sends an older message again as a new entity with the present time and the signed-in user as
// sender. Content and info come from the old one, so its mentions and image sizes are kept without
// being worked out again.
MTMessageEntityPtr GKMessageSendManager::sendByMsgEntity(const MTMessageEntityPtr& old,
                                                         const MTSessionEntityPtr& session,
                                                         MessageSendSuccess success, MessageSendFailure failure)
{
    if (!old)
        return nullptr;
    const qint32 sessionType = old->sessionType();
    auto message = MTMessageEntity::initWithServerMessageIDType(
        0, messageTypeFor(session ? session->sessionType() : sessionType), old->msgContentType(), serverSeconds(),
        session ? session->sessionID() : old->sessionID(), myId(), session ? session->originID() : old->targetID(),
        old->messageContent(), 0);
    message->setInfo(old->info());
    message->setSessionType(sessionType);
    // With a number from an earlier failed attempt the new entity skips the first-attempt path and
    // is sent once, under that number.
    message->setMsgSeqNo(old->msgSeqNo());

    // Images that already have a URL stay; only local files go up again.
    QStringList local;
    QStringList names;
    for (const QString& image : MTMessageEntity::getAllImageFromContent(old->messageContent())) {
        if (image.startsWith(QStringLiteral("http")) || local.contains(image))
            continue;
        local << image;
        names << QFileInfo(image).fileName();
    }
    return sendMessageDestFilePaths(message, local, local, names, session, std::move(success), std::move(failure));
}

MTMessageEntityPtr GKMessageSendManager::sendMessageDestFilePaths(const MTMessageEntityPtr& message,
                                                                  const QStringList& destFilePaths,
                                                                  const QStringList& thumbFilePaths,
                                                                  const QStringList& fileNames,
                                                                  const MTSessionEntityPtr& session,
                                                                  MessageSendSuccess success,
                                                                  MessageSendFailure failure)
{
    if (!message)
        return nullptr;
    if (!session) {
        // Nothing is uploaded for a message that cannot be sent.
        failWithoutSession(message, failure);
        return message;
    }
    if (destFilePaths.isEmpty()) {
        p_sendText(message, session, std::move(success), std::move(failure));
        return message;
    }

    // The entity returned below thus has a JSON body already, still with local paths. p_sendText
    // builds it again once the URLs are in the content.
    handleMsgJsonContentByMsg(message, session);
    auto job = std::make_shared<UploadJob>();
    job->message = message;
    job->session = session;
    job->workingText = message->messageContent();
    job->destFilePaths = destFilePaths;
    job->thumbFilePaths = thumbFilePaths;
    job->pending = destFilePaths;
    job->success = std::move(success);
    job->failure = std::move(failure);

    // An upload may finish after the manager is gone; the guarded pointer turns such a callback
    // into a no-op. Each callback keeps its own index and a share of the job.
    const QPointer<GKMessageSendManager> self(this);
    for (int i = 0; i < destFilePaths.size(); ++i) {
        m_imageUpload->uploadImageAtFilePath(
            destFilePaths.at(i), fileNames.value(i),
            [self, job, i](const std::optional<QString>& url, const std::optional<ImageUploadError>& error) {
                if (!self)
                    return;
                self->onUploaded(job, i, url, error ? error->description : QString(), error ? error->code : 0);
            });
    }
    return message;
}

// Upload callbacks arrive on the main thread one at a time, so the job needs no lock.
void GKMessageSendManager::onUploaded(const std::shared_ptr<UploadJob>& job, int index,
                                      const std::optional<QString>& url, const QString& errorText, int errorCode)
{
    if (url) {
        // With images a and b pending, a URL for b changes only b in the working text and leaves a
        // pending; the URL for a then empties the list and the message is sent with both URLs.
        replaceImage(job->workingText, job->thumbFilePaths.value(index), *url);
        job->pending.removeAll(job->destFilePaths.value(index));
        if (job->pending.isEmpty() && !job->ended) {
            job->ended = true;
            // The entity gets the new text only when every image has its URL. After a failed
            // upload it still names the local files, which is how sendByMsgEntity finds them for
            // another try.
            job->message->setMessageContent(job->workingText);
            p_sendText(job->message, job->session, job->success, job->failure);
        }
        return;
    }
    if (job->ended)
        return; // one failure per message, however many of its images fail
    job->ended = true;
    // From here on the job is over for the caller. Uploads still running may finish and change the
    // working text, but ended keeps them from sending the message.
    job->message->setSendState(2);
    Log::warn(QStringLiteral("an image of message %1 did not upload (%2)").arg(job->message->messageID()).arg(errorCode));
    if (job->failure)
        job->failure(job->message, MessageSendError{MessageSendError::Upload, errorCode, errorText, {}});
}

void GKMessageSendManager::p_sendText(const MTMessageEntityPtr& message, const MTSessionEntityPtr& session,
                                      MessageSendSuccess success, MessageSendFailure failure)
{
    if (!message)
        return;
    if (!session) {
        failWithoutSession(message, failure);
        return;
    }
    // Has to run after the content is final, because the request takes the JSON body and not the
    // content.
    handleMsgJsonContentByMsg(message, session);
    // The order of the list is the order of the request's fields: sender, receiver, session type,
    // JSON body. p_sendForwardMsg builds the same list and may add a fifth entry.
    const QVariantList object{myId(), session->originID(), session->sessionType(), message->jsonMsgContent()};
    p_sendMessageEntity(message, object, std::move(success), std::move(failure));
}

void GKMessageSendManager::p_sendMessageEntity(const MTMessageEntityPtr& message, const QVariantList& object,
                                               MessageSendSuccess success, MessageSendFailure failure)
{
    if (!message)
        return;
    // A number on the entity means an earlier send under it failed, so this call makes one attempt
    // only and reuses it. A number read back here came from a quint16 in sendUnderSeqNo, so the
    // cast does not change it.
    if (message->msgSeqNo()) {
        p_reSendMessageEntity(message, object, quint16(*message->msgSeqNo()), std::move(success), std::move(failure));
        return;
    }
    sendRequest(std::make_shared<GKSendMessageAPI>(), object,
                [message, object, success, failure](const QVariant& result, const std::optional<ImError>& error) {
                    if (!error) {
                        message->setMessageServerID(result.toULongLong());
                        if (success)
                            success(message);
                        return;
                    }
                    // Only a timeout that reports its sequence number is tried again, since the
                    // answer may merely have been lost. Other errors go to the caller at once, so
                    // one call makes two requests at the most.
                    if (error->code == ImError::RequestTimeout && error->userInfo.contains(QStringLiteral("seqNo"))) {
                        sendUnderSeqNo(message, object, quint16(error->userInfo.value(QStringLiteral("seqNo")).toUInt()),
                                       success, failure);
                        return;
                    }
                    if (failure)
                        failure(message, fromImError(*error));
                });
}

void GKMessageSendManager::p_reSendMessageEntity(const MTMessageEntityPtr& message, const QVariantList& object,
                                                 quint16 seqNo, MessageSendSuccess success, MessageSendFailure failure)
{
    if (message)
        sendUnderSeqNo(message, object, seqNo, std::move(success), std::move(failure));
}

void GKMessageSendManager::p_sendForwardMsg(const MTMessageEntityPtr& message, const MTSessionEntityPtr& session,
                                            MessageSendSuccess success, MessageSendFailure failure)
{
    if (!message)
        return;
    if (!session) {
        failWithoutSession(message, failure);
        return;
    }
    QJsonObject base = MTMessageEntity::contentDicByMsg(message.get()).toObject();
    // A message without a JSON object as its body is wrapped into one. Line breaks go from both
    // ends, while leading spaces stay, unlike in trimmedMessageText.
    if (base.isEmpty()) {
        QString text = message->messageContent();
        while (!text.isEmpty() && isLineBreak(text.front()))
            text.remove(0, 1);
        while (!text.isEmpty() && isLineBreak(text.back()))
            text.chop(1);
        base.insert(QStringLiteral("content"), text);
    }
    // The content may still name the group it came from, which has no meaning in a chat of type 1.
    // For a group, the insert below replaces it with the name of the receiving group.
    if (session->sessionType() == 1)
        base.remove(QStringLiteral("group_name"));
    // insert() replaces an existing key, so the body names the person who forwards and not the
    // first sender.
    base.insert(QStringLiteral("name"), ownDisplayName());
    const QString groupName = getGroupNameWithSession(session.get());
    if (!groupName.isNull())
        base.insert(QStringLiteral("group_name"), groupName == QLatin1String("null") ? QStringLiteral("") : groupName);

    const QString json = compact(base);
    message->setJsonMsgContent(json);
    const quint64 type = message->msgContentType();
    // Text and image messages keep their readable content and only the request body is JSON. The
    // other types have JSON as their content, so it must follow the changed body.
    if (type != MsgContentText && type != MsgContentImage)
        message->setMessageContent(json);

    QVariantList object{myId(), session->originID(), session->sessionType(), json};
    // Only a chat record can have the fifth entry, and only when forwardAttach finds something to
    // attach.
    if (type == MsgContentChatRecord) {
        if (const std::optional<QString> attach = extendbody::forwardAttach(json))
            object << *attach;
    }
    p_sendMessageEntity(message, object, std::move(success), std::move(failure));
}

// ---- the pieces

QString GKMessageSendManager::trimmedMessageText(const QString& text)
{
    // Line breaks go from both ends first, then spaces and tabs from the front only. For "\n  hi
    // \n" the breaks leave "  hi " and the result is "hi ", with its last space kept. Text made of
    // line breaks alone ends with begin equal to end and gives an empty string.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isLineBreak(text.at(begin)))
        ++begin;
    while (end > begin && isLineBreak(text.at(end - 1)))
        --end;
    while (begin < end && (text.at(begin) == u' ' || text.at(begin) == u'\t'))
        ++begin;
    return text.mid(begin, end - begin);
}

QString GKMessageSendManager::ownDisplayName()
{
    const UserData& user = UserData::instance();
    return extendbody::firstName({user.cRealName, user.empName, user.cMobile});
}

// A null result means there is no group name to send, either because the session is not a group or
// because the group is not found; callers test isNull() and then leave the key alone. An empty
// name is a different case and is sent as empty. The default group name is replaced by the general
// word for a group chat.
QString GKMessageSendManager::getGroupNameWithSession(const MTSessionEntity* session)
{
    if (!session || session->sessionType() != 2)
        return QString();
    const MTGroupEntityPtr group = ModelServices::groups().getOriginEntityWithOriginID(session->originID());
    if (!group)
        return QString();
    return group->name() == sendtexts::kDefaultGroupName ? sendtexts::kGroupChat : group->name();
}

QJsonObject GKMessageSendManager::addCommonParaByMsg(const MTMessageEntity& message) const
{
    QJsonObject common{{QStringLiteral("name"), ownDisplayName()}};
    const QJsonObject& info = message.info();
    if (info.contains(QStringLiteral("at_imid")))
        common.insert(QStringLiteral("at_imid"), info.value(QStringLiteral("at_imid")));
    if (info.contains(QStringLiteral("w_h")))
        common.insert(QStringLiteral("w_h"), info.value(QStringLiteral("w_h")));
    return common;
}

// Builds the request body from the entity by content type. Text and images are wrapped as
// "content", a reply is JSON already and gains the common keys, and other types pass through as
// they are when their content is a JSON object. It reads the content afresh each time, so it can
// run again after the content changes.
void GKMessageSendManager::handleMsgJsonContentByMsg(const MTMessageEntityPtr& message,
                                                     const MTSessionEntityPtr& session) const
{
    if (!message)
        return;
    const quint64 type = message->msgContentType();
    const QString text = message->messageContent();

    QJsonObject json;
    bool isJson = true;
    const auto addCommon = [&] {
        const QJsonObject common = addCommonParaByMsg(*message);
        // Common keys win over equal ones in the body, so a reply that arrives with a "name" goes
        // out under the sender's own.
        for (auto it = common.begin(); it != common.end(); ++it)
            json.insert(it.key(), it.value());
    };
    if (type == MsgContentText || type == MsgContentImage) {
        json.insert(QStringLiteral("content"), trimmedMessageText(text));
        addCommon();
    } else if (type == MsgContentReply) {
        json = modeljson::parseObject(text);
        addCommon();
    } else {
        const QJsonValue parsed = modeljson::parse(text);
        // Content that is not a JSON object is sent unchanged at the end, and the inserts in
        // between are skipped for it.
        isJson = parsed.isObject();
        json = parsed.toObject();
    }

    if (isJson && type == MsgContentGroupSystem && !json.contains(QStringLiteral("name")))
        json.insert(QStringLiteral("name"), ownDisplayName());

    if (UtilTools::isNeedEncrypt()
        && (text.contains(texts::kImageOpen) || type == MsgContentFile || type == MsgContentVideo
            || type == MsgContentLocation)) {
        const QString srcId = UserData::instance().cUserId;
        if (isJson)
            json.insert(QStringLiteral("src_id"), srcId);
        // Also kept in the info, the only place for it when the body is not JSON; sendByMsgEntity
        // carries the info over to a new entity.
        message->mutableInfo().insert(QStringLiteral("src_id"), srcId);
    }

    const QString groupName = getGroupNameWithSession(session.get());
    if (isJson && !groupName.isNull())
        json.insert(QStringLiteral("group_name"), groupName == QLatin1String("null") ? QStringLiteral("") : groupName);

    message->setJsonMsgContent(isJson ? compact(json) : text);
}

// Finds which of the offered mentions are still in the text, swaps nicknames for names and
// collects the ids. With key "user_42", nick "boss" and name "lead", the text "hi @boss ok"
// becomes "hi @lead ok" and 42 is added. Ids come in the key order of the map, not in the order of
// the text.
GKMessageSendManager::AtImids GKMessageSendManager::atImidsByText(const QString& text, const QVariantMap& atUserDic)
{
    AtImids result{{}, text};
    for (auto it = atUserDic.begin(); it != atUserDic.end(); ++it) {
        if (it.key() == QLatin1String("-1")) {
            // The key "-1" stands for no single person: it adds id 0 without looking for a mention
            // in the text.
            result.atImids << 0;
            continue;
        }
        const QVariantMap person = it.value().toMap();
        const QString nick = person.value(QStringLiteral("nick")).toString();
        const QString name = person.value(QStringLiteral("name")).toString();
        const bool byNick = !nick.isEmpty();
        const QString label = byNick ? nick : name;
        // The closing space is part of the match, so "@an " is not found in "@anna ".
        const QString written = QStringLiteral("@%1 ").arg(label);
        if (label.isEmpty() || !result.text.contains(written))
            continue; // the mention was deleted from the input
        if (byNick)
            result.text.replace(written, QStringLiteral("@%1 ").arg(name));
        QString id = it.key();
        id.remove(QStringLiteral("user_"));
        bool ok = false;
        const qint64 imId = id.toLongLong(&ok);
        // A key that is not a number after the prefix is removed adds no id, though its nickname
        // has been replaced in the text by now.
        if (ok)
            result.atImids << imId;
    }
    return result;
}

// Images of one message differ in their index; images of separate messages made in the same
// millisecond (a drop of several pictures) would share a name, a cache file and a cloud key, so
// a stamp whose index is taken moves on by a millisecond.
qint64 GKMessageSendManager::p_imageNameStamp(qint64 ms, int index) const
{
    // A clock that stands still or steps back is held at the last stamp. Say index 0 and 1 were
    // taken at 1000: the next message asks for index 0 at 1000, gets 1001 and clears the set; its
    // index 1, asked for at 1000 again, is raised to 1001 and is free there.
    if (ms < m_lastImageStamp)
        ms = m_lastImageStamp;
    if (ms == m_lastImageStamp && m_imageIndexesTaken.contains(index))
        ++ms;
    if (ms != m_lastImageStamp) {
        m_lastImageStamp = ms;
        m_imageIndexesTaken.clear();
    }
    m_imageIndexesTaken.insert(index);
    return ms;
}

// Gives an image its upload name and tries to put it in the image cache under that name. The
// result holds the cache path on success and the original path otherwise, so a caller can upload
// from it in both cases. Only an empty path gives no result. The input file disappears only if
// isTemporaryImage accepts it.
std::optional<GKMessageSendManager::PreparedImage>
GKMessageSendManager::p_moveImageFileFromOriginPath(const QString& path, int index) const
{
    if (path.isEmpty())
        return std::nullopt;
    QByteArray data;
    {
        // The inner block closes the file before it is renamed or removed below, which some
        // systems refuse for an open file.
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            data = file.readAll();
    }
    // The type is read from the bytes, so a HEIC picture with another extension is converted too.
    // If the conversion fails, jpeg stays empty and the file is placed as it is with its own
    // extension.
    const QString type = UtilTools::contentTypeForImageData(data);
    QString extension = QFileInfo(path).suffix();
    std::optional<QByteArray> jpeg;
    if (type == QLatin1String("heic") || type == QLatin1String("heif")) {
        jpeg = HeicConverter::toJpeg(data);
        if (jpeg)
            extension = QStringLiteral("jpeg");
    }

    const qint64 ms = p_imageNameStamp(qint64(UtilTools::serverTimeMillisecond()), index);
    // User id, underscore, stamp, index, then the extension with its dot: user 42, stamp
    // 1700000000000, index 0 and "png" give "42_17000000000000.png". Without an extension the dot
    // is left out as well.
    const QString fileName = QStringLiteral("%1_%2%3%4%5")
                                 .arg(myId())
                                 .arg(ms)
                                 .arg(index)
                                 .arg(extension.isEmpty() ? QString() : QStringLiteral("."))
                                 .arg(extension);
    PreparedImage prepared{path, fileName};

    // The sender's own copy sits in the image cache under the URL the image will have.
    const QString target = MTImageCache::shareInstance().getFilePathWithKey(UtilTools::qiNiuUrlByName(fileName));
    if (target.isEmpty() || !QDir().mkpath(QFileInfo(target).absolutePath()))
        return prepared;

    if (jpeg) {
        // QSaveFile writes to a temporary file and puts it in place at commit(), so a failed or
        // short write leaves no half picture in the cache.
        QSaveFile out(target);
        if (out.open(QIODevice::WriteOnly) && out.write(*jpeg) == jpeg->size() && out.commit())
            prepared.path = target;
        return prepared;
    }
    // Neither rename() nor copy() of QFile overwrites an existing file, so an old one has to go
    // first.
    if (QFileInfo(target).exists())
        QFile::remove(target);
    bool placed = false;
    if (isTemporaryImage(path)) {
        placed = QFile::rename(path, target);
        // The source is removed only after the copy has succeeded, so a failure leaves the picture
        // where it was.
        if (!placed && QFile::copy(path, target)) { // another file system
            QFile::remove(path);
            placed = true;
        }
    } else {
        placed = QFile::copy(path, target);
    }
    if (placed)
        prepared.path = target;
    else
        Log::warn(QStringLiteral("an image could not be placed in the image cache; it goes up from where it is"));
    return prepared;
}

} // namespace velune
