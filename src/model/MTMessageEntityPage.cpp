/*
 * Turns a message into the JSON from which the chat page draws it. toJsonIsMsgRecord lays down the
 * fields common to messages, including the sender object, then adds search, favourite and mention
 * fields, and lets a switch on the stored content type add or replace what that type needs.
 * Content JSON merged as a whole goes through mergeContent, which keeps the record's own keys out
 * of its reach. Encoding the text for mentions comes last, because it needs both the mention list
 * and the final text.
 */
#include "core/GKClientState.h"
#include "core/UtilTools.h"
#include "core/util/StringAddition.h"
#include "core/cloud/CloudTools.h"
#include "core/image/MTImageCache.h"
#include "core/util/FileCopy.h"
#include "model/MTMessageEntity.h"
#include "model/MTUserEntity.h"
#include "model/ModelJson.h"
#include "model/ModelMarkup.h"
#include "model/ModelTexts.h"
#include "model/SmallRecords.h"

#include <QJsonArray>
#include <QUrl>

namespace velune {

namespace mj = modeljson;

namespace {
QString orEmpty(const QString& s) { return s.isNull() ? QStringLiteral("") : s; }

// The record's own keys; a peer's content JSON never replaces them.
const QStringList kRecordKeys = {
    QStringLiteral("ID"), QStringLiteral("ServerID"), QStringLiteral("MessageType"), QStringLiteral("MessageTime"),
    QStringLiteral("SessionID"), QStringLiteral("SenderID"), QStringLiteral("TargetID"), QStringLiteral("SendState"),
    QStringLiteral("MsgContentType"), QStringLiteral("ownerId"), QStringLiteral("userInfo"),
    QStringLiteral("searchStr"), QStringLiteral("collectId"), QStringLiteral("collectTime"),
    QStringLiteral("collectTitle"), QStringLiteral("at_imids"), QStringLiteral("isShowReEditBtn"),
    QStringLiteral("isChatLocation"),
};

// Other keys overwrite what the page has: content with "SenderID" and "frame" hands over only
// "frame". "MessageContent" is not among the protected keys, so a case that sets its own text has
// to do so after merging.
void mergeContent(QJsonObject& page, const QJsonObject& content)
{
    for (auto it = content.begin(); it != content.end(); ++it) {
        if (!kRecordKeys.contains(it.key()))
            page.insert(it.key(), it.value());
    }
}

QString fileState(const QJsonObject& w)
{
    const VLFileEntityPtr record =
        ModelServices::store().getFileInfoWithFileid(mj::text(w, QStringLiteral("file_unique")));
    // A finished state counts only while the file is as last looked at. Without a record, or with
    // a finished one whose file differs, the answer depends on file_url: empty gives downInvalid,
    // otherwise notDown.
    const bool done = record && (record->fileState() == filestate::uploaded || record->fileState() == filestate::downed);
    // From the last look at the file: the page draws at once, and is told when a look differs.
    if (!record || (done && !FileCopy::isFileAsLastLooked(record->savepath())))
        return mj::text(w, QStringLiteral("file_url")).isEmpty() ? filestate::downInvalid : filestate::notDown;
    // Reached by a finished record whose file still matches, and by a record in another state,
    // which is passed on without a look at the file.
    return record->fileState();
}
} // namespace

QJsonObject MTMessageEntity::x_getUserInfoWithUserID(const QString& userId) const
{
    // Tried in order: the known user, the temporary user, the robot name, and last a fixed object.
    // An empty id goes straight to the fixed one.
    UserDirectory& users = ModelServices::users();
    if (!userId.isEmpty()) {
        if (auto user = users.getOriginEntityWithOriginID(userId))
            return user->toJsonByIsRobotMessage(false, this);
        if (auto user = users.getTempUserByImId(userId))
            return user->toJsonByIsRobotMessage(false, this);
        const QString robot = users.getRobotNameByImid(userId);
        if (!robot.isEmpty()) {
            const QString empty = QStringLiteral("");
            // A user entity is put together from the robot's name and icon so that the same JSON
            // conversion can serve robots too.
            auto user = MTUserEntity::initWithID(userId, robot, users.getRobotIconByImid(userId), 2, empty, empty, empty,
                                                 robot, robot, QString(), 1, empty, empty, empty, empty, empty, empty);
            return user->toJsonByIsRobotMessage(true, this);
        }
    }
    // -1 with an empty avatarName is the same pair a card gets below when no avatar is drawn.
    QJsonObject fixed{{QStringLiteral("avatarBgColor"), -1}, {QStringLiteral("avatarName"), QStringLiteral("")}};
    // A favourite of a group shows an empty name and the group icon. One of a single chat shows
    // its title; only a null title is replaced, an empty one stays empty.
    if (const auto* favourite = dynamic_cast<const VLCollectMessage*>(this)) {
        if (sessionType() == 2) {
            fixed.insert(QStringLiteral("name"), QStringLiteral(""));
            fixed.insert(QStringLiteral("avatar_100"),
                         ModelServices::chat().htmlPrePath() + QStringLiteral("/html/groupIcon44.png"));
        } else {
            fixed.insert(QStringLiteral("name"),
                         favourite->collectTitle().isNull() ? texts::kSingleChat : favourite->collectTitle());
        }
    } else {
        fixed.insert(QStringLiteral("name"), texts::kDefaultUserName);
    }
    return fixed;
}

// The second parameter is unnamed and has no effect on the result.
QString MTMessageEntity::toJsonIsMsgRecord(bool record, bool, const QString& searchStr) const
{
    // Text messages get the page markup and voice messages their content as it is; for another
    // msgType this stays null and the page gets an empty text.
    QString t;
    if (msgType() == 1 || msgType() == 17)
        t = messageWithContentType(true);
    else if (msgType() == 2 || msgType() == 18)
        t = orEmpty(messageContent());
    const QString me = GKClientState::shareInstance().userID();

    // The 64-bit ids and times are cast because QJsonValue has no constructor for quint64. A text
    // that reads "null" is sent as empty, like a null one.
    QJsonObject page{
        {QStringLiteral("ID"), static_cast<qint64>(messageID())},
        {QStringLiteral("ServerID"), static_cast<qint64>(messageServerID())},
        {QStringLiteral("MessageType"), msgType()},
        {QStringLiteral("MessageTime"), static_cast<qint64>(messageTime())},
        {QStringLiteral("SessionID"), orEmpty(sessionID())},
        {QStringLiteral("SenderID"), orEmpty(senderID())},
        {QStringLiteral("TargetID"), orEmpty(targetID())},
        {QStringLiteral("MessageContent"), t.isNull() || t == QLatin1String("null") ? QStringLiteral("") : t},
        {QStringLiteral("SendState"), static_cast<qint64>(sendState())},
        {QStringLiteral("MsgContentType"), static_cast<qint64>(msgContentType())},
        {QStringLiteral("ownerId"), orEmpty(me)},
        {QStringLiteral("userInfo"), x_getUserInfoWithUserID(senderID())},
    };
    if (!searchStr.isEmpty())
        page.insert(QStringLiteral("searchStr"), searchStr);
    const auto* favourite = dynamic_cast<const VLCollectMessage*>(this);
    if (favourite) {
        page.insert(QStringLiteral("collectId"), orEmpty(favourite->collectId()));
        // Milliseconds become seconds with the fraction kept: 1700000000500 gives 1700000000.5.
        page.insert(QStringLiteral("collectTime"), favourite->collectTime() / 1000.0);
        if (sessionType() == 2)
            page.insert(QStringLiteral("collectTitle"), orEmpty(favourite->collectTitle()));
    }

    QJsonArray mentions;
    const QJsonArray ids = info().value(QStringLiteral("at_imid")).toArray();
    // Mentions are listed only for group messages outside record views that are not recalled. In
    // the other cases at_imids is still inserted, as an empty array.
    if (!record && msgContentType() != MsgContentRecalled && sessionType() == 2) {
        for (const QJsonValue& id : ids) {
            // Id 0 stands for all members and needs no look-up.
            if (mj::integer(id) == 0) {
                mentions.append(QJsonObject{{QStringLiteral("imid"), id},
                                            {QStringLiteral("name"), markup::percentEncodeAll(texts::kAllMembers)}});
                continue;
            }
            // A user who is not found or has no name to show is left out, so at_imids can be
            // shorter than the list in info.
            const auto user = ModelServices::users().getLocalAllUserByOriginID(mj::text(id));
            const QString name = user ? user->showNickNameByMessage(this) : QString();
            if (!name.isEmpty())
                mentions.append(QJsonObject{{QStringLiteral("imid"), id},
                                            {QStringLiteral("name"), markup::percentEncodeAll(u'@' + name)}});
        }
    }
    page.insert(QStringLiteral("at_imids"), mentions);
    if (!record && cancelMsgCanEdit())
        page.insert(QStringLiteral("isShowReEditBtn"), true);
    if (isLocation())
        page.insert(QStringLiteral("isChatLocation"), true);

    // d reads the stored JSON directly, without the fallback of jsonMsgContent(), so it is empty
    // while that is unset. w reads the text prepared above and is empty when that is no JSON
    // object. Chat records and cards draw on d, the other cases on w.
    const QJsonObject d = mj::parseObject(m_jsonMsgContent);
    const QJsonObject w = mj::parseObject(t);
    switch (msgContentType()) {
    case MsgContentChatRecord: {
        QJsonArray summary = d.value(QStringLiteral("boundle_summary")).toArray();
        // Keeps the first four lines: of six, the last two go.
        while (summary.size() > 4)
            summary.removeLast();
        page.insert(QStringLiteral("boundle_summary"), summary);
        QString title = mj::text(d, QStringLiteral("boundle_title"));
        // The suffix is cut only when something remains; a title that is nothing but the suffix
        // stays whole.
        if (title.endsWith(texts::kChatRecordSuffix) && title.size() > texts::kChatRecordSuffix.size())
            title.chop(texts::kChatRecordSuffix.size());
        page.insert(QStringLiteral("boundle_title"), orEmpty(title));
        break;
    }
    case MsgContentCard: {
        // A key missing from the JSON reads as Undefined, which insert() treats as a removal, so
        // the page does not get it.
        for (const char* key : {"cardimgurl", "cardimid", "cardname", "cardmobile"})
            page.insert(QString::fromLatin1(key), d.value(QString::fromLatin1(key)));
        const QString url = orEmpty(mj::text(d, QStringLiteral("cardimgurl")));
        const QString name = orEmpty(mj::text(d, QStringLiteral("cardname")));
        const bool drawn = UtilTools::canShowProfileImageWithURLString(url, name, QString());
        page.insert(QStringLiteral("avatarName"), drawn ? StringAddition::profileName(name) : QStringLiteral(""));
        page.insert(QStringLiteral("avatarBgColor"), drawn ? UtilTools::getprofileTypeWithName(name, QString()) : -1);
        break;
    }
    case MsgContentFile:
        mergeContent(page, w);
        // Follows the merge, so the fixed text and the state worked out here win over keys of the
        // same name in the content.
        page.insert(QStringLiteral("MessageContent"), texts::kFileText);
        page.insert(QStringLiteral("file_state"), fileState(w));
        break;
    case MsgContentLocation:
    case MsgContentOA:
        mergeContent(page, w);
        break;
    case MsgContentVideo: {
        mergeContent(page, w);
        const QString frame = mj::text(page, QStringLiteral("frame"));
        const QString videoUrl = orEmpty(mj::text(page, QStringLiteral("videourl")));
        // A cover on the enciphered store is handed over as its path in the image cache, empty
        // when the cache gives none. Otherwise the page gets the video URL with a query for the
        // frame at offset 0.
        if (!frame.isNull() && UtilTools::isQiNiuEncryptURL(QUrl(frame)))
            page.insert(QStringLiteral("videoImgUrl"), orEmpty(MTImageCache::shareInstance().getFilePathWithKey(frame)));
        else
            page.insert(QStringLiteral("videoImgUrl"), videoUrl + QStringLiteral("?vframe/png/offset/0/"));
        // A video_state that came with the content has already been merged and stands.
        if (!w.contains(QStringLiteral("video_state"))) {
            // A favourite is looked up by its video URL, another message by session id and server
            // id run together: "5" and 812 give "5812".
            const QString key = favourite ? videoUrl : sessionID() + QString::number(messageServerID());
            const bool downloaded = !ModelServices::chat().videoPathWithKey(key, sessionID()).isEmpty();
            page.insert(QStringLiteral("video_state"), downloaded ? QStringLiteral("downed") : QStringLiteral("notdown"));
        }
        break;
    }
    case MsgContentGroupNotice: {
        const QJsonObject notice = w.value(QStringLiteral("notice_content")).toObject();
        page.insert(QStringLiteral("MessageContent"), texts::kNoticeText);
        page.insert(QStringLiteral("noticeContent"), notice.value(QStringLiteral("content")));
        page.insert(QStringLiteral("noticeTitle"), notice.value(QStringLiteral("title")));
        break;
    }
    case MsgContentReply: {
        page.insert(QStringLiteral("reply_msgid"), w.value(QStringLiteral("reply_msgid")));
        // The prepared text is the whole reply JSON here, so its "content" field takes the place
        // of it.
        page.insert(QStringLiteral("MessageContent"), orEmpty(mj::text(w, QStringLiteral("content"))));
        const QString replyImid = orEmpty(mj::text(w, QStringLiteral("reply_imid")));
        page.insert(QStringLiteral("reply_imid"), replyImid);
        const auto replied = ModelServices::users().getOriginEntityWithOriginID(replyImid);
        // A known user's present name goes before the name carried in the message, which serves
        // when the user is not found.
        page.insert(QStringLiteral("reply_name"),
                    replied ? QJsonValue(replied->showNickNameByMessage(this)) : w.value(QStringLiteral("reply_name")));
        page.insert(QStringLiteral("reply_summary"),
                    handleSpecialChar(orEmpty(mj::text(w, QStringLiteral("reply_summary")))));
        break;
    }
    default:
        break;
    }

    // Done after the switch, so that it covers a text a case has replaced. The mention names are
    // encoded the same way, which lets them be compared with the text; without mentions the text
    // stays unencoded.
    if (!mentions.isEmpty())
        page.insert(QStringLiteral("MessageContent"),
                    markup::percentEncodeAll(orEmpty(mj::text(page, QStringLiteral("MessageContent")))));
    return mj::pretty(page);
}

} // namespace velune
