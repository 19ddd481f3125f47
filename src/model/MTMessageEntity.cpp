/*
 * Creates message records, hands out local ids and works out from the content JSON what kind of
 * message it is and which images it carries. The type is sought in steps: the stored type, then
 * the protocol type, then keys of the JSON, and last the image markers in the text. Type, video
 * cover and edits all read the content through contentDicByMsg. The local id counter is shared by
 * the whole process and has to be raised above the stored ids before new ones are drawn.
 */
#include "model/MTMessageEntity.h"

#include "core/GKClientState.h"
#include "core/UtilTools.h"
#include "core/cloud/CloudTools.h"
#include "core/image/MTImageCache.h"
#include "model/ModelJson.h"
#include "model/ModelTexts.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QImage>
#include <QRegularExpression>

#include <atomic>

namespace velune {

namespace mj = modeljson;

// ---- construction -------------------------------------------------------------------------

MTMessageEntityPtr MTMessageEntity::initWithServerMessageIDLocalMessageID(
    quint64 serverId, quint64 localId, qint32 type, quint64 contentType, quint64 time, const QString& sessionID,
    const QString& senderID, const QString& targetID, const QString& content, quint64 state)
{
    auto m = std::make_shared<MTMessageEntity>();
    m->setMessageServerID(serverId);
    m->setMessageID(localId);
    m->setMsgType(type);
    m->setMsgContentType(contentType);
    m->setMessageTime(time);
    m->setSessionID(sessionID);
    m->setSenderID(senderID);
    m->setTargetID(targetID);
    m->setMessageContent(content);
    m->setSendState(state);
    // Reads msgType, so it has to come after setMsgType: 17 and 18 give 2, others give 1.
    m->setSessionType(m->isGroupMessage() ? 2 : 1);
    return m;
}

MTMessageEntityPtr MTMessageEntity::initWithServerMessageIDType(quint64 serverId, qint32 type, quint64 contentType,
                                                                quint64 time, const QString& sessionID,
                                                                const QString& senderID, const QString& targetID,
                                                                const QString& content, quint64 state)
{
    return initWithServerMessageIDLocalMessageID(serverId, nextLocalMessageID(), type, contentType, time, sessionID,
                                                 senderID, targetID, content, state);
}

namespace {
std::atomic<quint64> g_lastLocalId{1000000000};
} // namespace

quint64 MTMessageEntity::nextLocalMessageID() { return ++g_lastLocalId; }

void MTMessageEntity::raiseLocalMessageIDsAbove(quint64 largestStoredId)
{
    quint64 current = g_lastLocalId.load();
    // Only ever raises the counter: 5 leaves it at 1000000000, 1000000500 makes the next id
    // 1000000501. A failed exchange reloads current, so the loop also ends when another thread has
    // meanwhile gone higher.
    while (current < largestStoredId && !g_lastLocalId.compare_exchange_weak(current, largestStoredId)) {
    }
}

// ---- content types ------------------------------------------------------------------------

quint64 MTMessageEntity::isImageTextTypeOrImageByContent(const QJsonValue& value)
{
    if (!value.isString())
        return MsgContentText;
    const QString text = value.toString();
    if (!text.contains(texts::kImageOpen) || !text.contains(texts::kImageClose))
        return MsgContentText;
    // Counts the parts of the text and stops at two. A lone image leaves an empty piece, which is
    // skipped, and one closed piece: 1, an image. "hi" before an image, two images, or even a
    // blank after the closing marker give 2, text with images.
    int counter = 0;
    const QStringList pieces = text.split(texts::kImageOpen);
    for (const QString& piece : pieces) {
        if (piece.trimmed().isEmpty())
            continue;
        const qsizetype close = piece.indexOf(texts::kImageClose);
        if (close >= 0) {
            counter += 1;
            if (close + texts::kImageClose.size() < piece.size())
                counter += 1;
        } else {
            counter += 1;
        }
        if (counter > 1)
            break;
    }
    return counter < 2 ? MsgContentImage : MsgContentTextWithImages;
}

// State 2 reads as text, and states other than 2 and 3 as a meeting. In state 3 the member list
// decides: with members 5 and 6, user 7 gets the recalled-removed type, while user 5, or anyone
// when the list is empty, gets the meeting.
static quint64 meetingType(const QJsonObject& content)
{
    const qint64 state = mj::integer(content, QStringLiteral("meetingState"));
    if (state == 2)
        return MsgContentText;
    if (state != 3)
        return MsgContentMeeting;
    const QJsonArray members = content.value(QStringLiteral("members")).toArray();
    const qint64 me = GKClientState::shareInstance().userID().toLongLong();
    if (members.isEmpty() || mj::containsNumber(members, me))
        return MsgContentMeeting;
    return MsgContentRecalledRemoved;
}

quint64 MTMessageEntity::msgContentTypeByDic(const QJsonValue& content, bool isGroup)
{
    if (content.isUndefined() || content.isNull())
        return MsgContentText;
    if (!content.isObject())
        return isImageTextTypeOrImageByContent(content);
    const QJsonObject dic = content.toObject();
    // The tests run in a fixed order and the first match wins: voice keys, real_content, exttyp,
    // type, then the text itself.
    if (dic.contains(QStringLiteral("path")) && dic.contains(QStringLiteral("length")))
        return MsgContentVoice;
    const QJsonValue inner = dic.value(QStringLiteral("content"));

    // Stands before exttyp, so a recalled message that still has exttyp 10 counts as recalled and
    // not as a file.
    if (dic.contains(QStringLiteral("real_content")))
        return mj::integer(dic, QStringLiteral("delete")) == 1 ? MsgContentRecalledRemoved : MsgContentRecalled;

    if (dic.contains(QStringLiteral("exttyp"))) {
        const QJsonValue ext = dic.value(QStringLiteral("exttyp"));
        const qint64 exttyp = (ext.isDouble() || ext.isString()) ? mj::integer(ext) : 0;
        // The values in the shared case equal the content types they stand for; the others are
        // translated, such as 10 to 21 and 21 to 22. An exttyp that is neither number nor string
        // has become 0 and is judged by its text.
        switch (exttyp) {
        case 10: return MsgContentFile;
        case 11: return MsgContentCard;
        case 12: case 15: case 16: case 17: case 18: case 19: case 23: case 24:
            return static_cast<quint64>(exttyp);
        case 20: return isGroup ? MsgContentGroup31 : MsgContentSingle30;
        case 21: return MsgContentChatRecord;
        case 22: return meetingType(dic);
        case 26: return MsgContentGroupSystem;
        default: return isImageTextTypeOrImageByContent(inner);
        }
    }

    if (dic.contains(QStringLiteral("type"))) {
        // The cast to unsigned turns a negative type into a huge number, so -1 passes both tests
        // below by and the text decides.
        const quint64 type = static_cast<quint64>(mj::integer(dic, QStringLiteral("type")));
        if (type <= 5)
            return isGroup ? MsgContentGroupSystem : isImageTextTypeOrImageByContent(inner);
        if (type == 6)
            return MsgContentGroupNotice;
    }
    return isImageTextTypeOrImageByContent(inner);
}

QJsonValue MTMessageEntity::contentDicByMsg(const MTMessageEntity* message)
{
    if (!message)
        return QJsonValue(QJsonValue::Undefined);
    const QJsonValue parsed = mj::parse(message->jsonMsgContent());
    if (!parsed.isUndefined())
        return parsed;
    // Matters when a stored JSON is set but does not parse; while it is unset, jsonMsgContent()
    // has already given this text.
    return mj::parse(message->messageContent());
}

quint64 MTMessageEntity::msgContentTypeByMsg(const MTMessageEntity* message)
{
    if (!message)
        return MsgContentText;
    // 0 means text as well as not yet determined, so such a message is worked out anew on each
    // call.
    if (message->msgContentType() != 0)
        return message->msgContentType();
    if (message->msgType() == 2 || message->msgType() == 18)
        return MsgContentVoice;
    return msgContentTypeByDic(contentDicByMsg(message), message->isGroupMessage());
}

// ---- images -------------------------------------------------------------------------------

QStringList MTMessageEntity::getAllImageFromContent(const QString& text)
{
    QStringList images;
    const QStringList pieces = text.split(texts::kImageOpen);
    for (const QString& piece : pieces) {
        if (piece.trimmed().isEmpty())
            continue;
        const qsizetype close = piece.indexOf(texts::kImageClose);
        if (close >= 0)
            images << piece.left(close);
    }
    return images;
}

QStringList MTMessageEntity::imageURL() const
{
    QJsonValue content = mj::parseObject(jsonMsgContent()).value(QStringLiteral("content"));
    if (content.isUndefined())
        content = messageContent();
    QStringList urls;
    if (!content.isString())
        return urls;
    // The lazy repeat stops at the first closing marker, so two images give two matches. The
    // lengths cut off below come from the marker constants, which therefore have to agree with
    // this pattern.
    static const QRegularExpression span(
        QStringLiteral("&\\$#@~\\^@\\[\\{:[\\w|\\W]+?:\\}\\]&\\$~@#@"));
    const QString text = content.toString();
    for (auto it = span.globalMatch(text); it.hasNext();) {
        QString m = it.next().captured(0);
        m = m.mid(texts::kImageOpen.size(), m.size() - texts::kImageOpen.size() - texts::kImageClose.size());
        if (m.startsWith(QLatin1String("http://")) || m.startsWith(QLatin1String("https://")))
            urls << m;
    }
    return urls;
}

QString MTMessageEntity::getAllImageWHByPaths(const QStringList& paths)
{
    QStringList sizes;
    for (const QString& path : paths) {
        const QImage image(path);
        // An unreadable image still gets an entry, keeping the sizes in step with the paths: a 640
        // by 480 image and a missing one give "640_480,0_0".
        sizes << (image.isNull() ? QStringLiteral("0_0") : QStringLiteral("%1_%2").arg(image.width()).arg(image.height()));
    }
    return sizes.join(u',');
}

QString MTMessageEntity::veluneDealImageForPath(const QString& path, const QString& url)
{
    if (path.isEmpty())
        return QString();
    QByteArray bytes;
    QFile file(path);
    if (QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    const QImage image = QImage::fromData(bytes);
    const QSizeF max(UtilTools::VLCompressImgW(url), UtilTools::VLCompressImgH(url));
    const QSizeF fitted = UtilTools::targetSizeFromOriginalSize(QSizeF(image.size()), max);
    const QString key = UtilTools::deletePasswordForVLCustomUrl(url);
    MTImageCache& cache = MTImageCache::shareInstance();
    // At unchanged size the file's own bytes go along with the image; a scaled image is passed
    // without them, as they no longer match it. The null test comes first, so an unreadable file
    // is not scaled.
    if (image.isNull() || fitted.toSize() == image.size())
        cache.cacheImage(image, bytes, key, false);
    else
        cache.cacheImage(image.scaled(fitted.toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation), key, false);
    return cache.getFilePathWithKey(url);
}

QString MTMessageEntity::videoFrameEncryptURL() const
{
    if (msgContentType() != MsgContentVideo)
        return QString();
    const QString frame = mj::text(contentDicByMsg(this).toObject(), QStringLiteral("frame"));
    return !frame.isEmpty() && UtilTools::isQiNiuEncryptURL(QUrl(frame)) ? frame : QString();
}

// ---- content edits ------------------------------------------------------------------------

MTMessageEntity& MTMessageEntity::modifyMessageContentObjects(const QJsonArray& values, const QStringList& keys,
                                                               bool saveDB)
{
    // Content that is not a JSON object starts as an empty one. Values and keys pair up by
    // position, the surplus of the longer list is ignored, and a repeated key ends with its last
    // value.
    QJsonObject content = contentDicByMsg(this).toObject();
    for (qsizetype i = 0; i < values.size() && i < keys.size(); ++i)
        content.insert(keys.at(i), values.at(i));
    setMessageContent(mj::compact(content));
    if (saveDB) {
        // An entity not owned by a shared_ptr locks to null and is changed in memory only, where
        // shared_from_this() would throw.
        if (auto self = weak_from_this().lock())
            ModelServices::store().insertMessages({self});
    }
    return *this;
}

void MTMessageEntity::p_analysisMessageContent(const QString& content)
{
    if (msgType() == 1 || msgType() == 17)
        setMessageContent(content);
}

} // namespace velune
