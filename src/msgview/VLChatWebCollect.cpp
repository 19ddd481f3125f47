// Favourites and chat records on the message pages: saving a message, deleting and paging
// favourites, and opening a chat record from the IM server, the store or the web back end.

#include "msgview/VLChatWebController.h"

#include "core/GKClientState.h"
#include "core/NotificationCenter.h"
#include "core/crypto/CryptoTools.h"
#include "core/Logging.h"
#include "core/util/FileCopy.h"
#include "core/util/UtilToolsFiles.h"
#include "db/MTDatabaseUtil.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "model/SmallRecords.h"
#include "msgview/MsgViewTexts.h"
#include "msgview/PageArgs.h"
#include "msgview/ScriptLiteral.h"
#include "upload/MTVideoCache.h"
#include "web/UserData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace velune {

namespace mt = msgview::texts;

namespace {

// Leading digits of a text, as the page's ids are read.
qint64 leadingInteger(const QString& text)
{
    // Reading stops at the first character that isn't a digit: "12_7" gives 12, "-5" gives -5, and
    // a text without leading digits gives 0.
    const QString t = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        negative = t[i++] == '-';
    qint64 n = 0;
    for (; i < t.size() && t[i].isDigit(); ++i)
        n = n * 10 + t[i].digitValue();
    return negative ? -n : n;
}

QJsonObject contentOf(const MTMessageEntityPtr& message)
{
    // Content that isn't a JSON object comes back as an empty one, so callers can look up keys
    // without a check and get empty values.
    const QJsonValue content = MTMessageEntity::contentDicByMsg(message.get());
    return content.isObject() ? content.toObject() : QJsonObject();
}

QString compact(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

QList<MTMessageEntityPtr> asMessages(const QList<std::shared_ptr<VLCollectMessage>>& favourites)
{
    // The entries are shared, not copied, so a change to a message in the new list shows in the
    // favourite too. Null entries are dropped.
    QList<MTMessageEntityPtr> out;
    for (const auto& f : favourites)
        if (f)
            out << f;
    return out;
}

QString textOfId(const QJsonValue& value)
{
    // A JSON number is written as a plain whole number, so 41 gives "41" and a fraction is cut
    // off. Other values use their text form, and a missing one gives an empty text.
    if (value.isDouble())
        return QString::number(qint64(value.toDouble()));
    return value.toVariant().toString();
}

// A favourite keeps its own copy of a file the client has on disk. The copy, and the looks and
// the folder around it, are made off the GUI thread; the record follows once the copy is there.
void keepFavouriteFile(const VLFileEntityPtr& file, const QString& fileId, const QString& folder, const QString& favourites)
{
    // The record is begun here and finished by the worker, which adds the name and path of the
    // copy. The shared flag tells the second step whether there is a copy to record; when the
    // source is missing or the copy fails, nothing is stored.
    auto record = std::make_shared<VLFileEntity>();
    record->setFileID(fileId);
    record->setFileUrl(file->fileUrl());
    record->setSessionId(favourites);
    record->setFileState(QStringLiteral("downed"));
    auto copied = std::make_shared<bool>(false);
    FileCopy::runAsync(
        FileCopy::Queue::Copies,
        [source = file->savepath(), name = file->filename(), folder, record, copied] {
            if (source.isEmpty() || !QFileInfo::exists(source) || !QDir().mkpath(folder))
                return;
            // The stored name is used first and the source's own file name when that is empty.
            const QString target =
                UtilTools::legalFileNameWithName(name.isEmpty() ? QFileInfo(source).fileName() : name, folder).file;
            const FileCopy::Result result = FileCopy::copy(source, target);
            if (!result.ok) {
                Log::info(QStringLiteral("favourite file not copied: %1").arg(result.error));
                return;
            }
            // Taken from the target, so that the record names the file that was really written,
            // even if legalFileNameWithName changed the name.
            record->setFilename(QFileInfo(target).fileName());
            record->setSavepath(target);
            *copied = true;
        },
        [record, copied] {
            if (*copied)
                MTDatabaseUtil::instance().inserFileInfoInBackground(record, {});
        });
}

// The same for a downloaded video; the video cache learns the copy on the GUI thread.
void keepFavouriteVideo(const QString& source, const QString& folder, const QString& url, const QString& favourites)
{
    // The copy keeps the source's file name. A file already there under that name counts as kept
    // and isn't copied again, so saving the same video twice costs one copy; the source must still
    // exist in both cases.
    const QString target = folder + QLatin1Char('/') + QFileInfo(source).fileName();
    auto kept = std::make_shared<bool>(false);
    FileCopy::runAsync(
        FileCopy::Queue::Copies,
        [source, folder, target, kept] {
            if (!QFileInfo::exists(source) || !QDir().mkpath(folder))
                return;
            *kept = QFile::exists(target) || FileCopy::copy(source, target).ok;
        },
        [target, url, favourites, kept] {
            if (*kept)
                MTVideoCache::shareInstance().cacheVideoPath(target, url, favourites);
        });
}

} // namespace

// ---------------------------------------------------------------- look-ups

bool VLChatWebController::isCollectMsgIDById(const QString& id)
{
    // An id is a plain message id only if it reads back unchanged as a number. "123" gives "123"
    // and is a message, while "12_7" gives "12" and so belongs to a favourite. Leading zeros or
    // spaces also make it a favourite's id.
    return id != QString::number(leadingInteger(id));
}

MTMessageEntityPtr VLChatWebController::findCollectMsgFromShowMessagesById(const QString& collectId) const
{
    // Ordinary messages in the list fail the cast and are passed over. The result is null when no
    // shown favourite has the id.
    for (const MTMessageEntityPtr& m : showMessages)
        if (const auto favourite = std::dynamic_pointer_cast<VLCollectMessage>(m))
            if (favourite->collectId() == collectId)
                return favourite;
    return {};
}

void VLChatWebController::findMsgFromShowMessagesOrDBById(const QString& id, MessageFound found) const
{
    if (!found)
        return;
    // An empty id is answered at once with null. Without this it would count as a favourite's id,
    // since it differs from "0".
    if (id.isEmpty()) {
        found(nullptr);
        return;
    }
    const bool favourite = isCollectMsgIDById(id);
    const quint64 n = quint64(leadingInteger(id));
    // A record view's messages are not in the store: its own list first.
    if (!msgRecordDic.isEmpty()) {
        // A hit in the record's own list is delivered before this method returns, while the
        // store's answer may come later, so callers can't rely on either order.
        if (auto hit = favourite ? findCollectMsgFromShowMessagesById(id) : findMsgFromShowMessagesById(n)) {
            found(hit);
            return;
        }
    }
    // The callback usually captures the controller. The weak pointer expires with the controller,
    // and an answer that comes after that is dropped.
    const auto deliver = [alive = std::weak_ptr<bool>(m_alive), found = std::move(found)](const MTMessageEntityPtr& message) {
        if (!alive.expired())
            found(message);
    };
    if (favourite)
        MsgViewServices::host().readCollectMessageForId(id, [deliver](std::shared_ptr<VLCollectMessage> f) { deliver(f); });
    else
        MsgViewServices::host().readMessageForId(n, currentSessionId(), deliver);
}

// ---------------------------------------------------------------- saving

QString VLChatWebController::handleUserNameByMsg(const MTMessageEntityPtr& message)
{
    if (!message)
        return QString();
    const UserDirectory& users = ModelServices::users();
    // The name is looked up in three steps: the known user, then a temporary user under the same
    // id, then the robots' names. A user that is found ends the search, even if its name is empty.
    MTUserEntityPtr user = users.getOriginEntityWithOriginID(message->senderID());
    if (!user)
        user = users.getTempUserByImId(message->senderID());
    if (user)
        return user->realName();
    return users.getRobotNameByImid(message->senderID());
}

// Builds the record sent to the back end when a message is saved: a content part that depends on
// the type, then sender, id, time and session type. No value means the message can't be saved. For
// videos and files it also starts a copy in the background, under a session id made of "collect_"
// and the user's id, which keeps favourites apart from real chats.
std::optional<QJsonObject> VLChatWebController::getCollectMessage(const MTMessageEntityPtr& message)
{
    if (!message)
        return std::nullopt;
    const QJsonObject content = contentOf(message);
    const QString favourites = QStringLiteral("collect_") + GKClientState::shareInstance().userID();
    QJsonObject saved;
    switch (message->msgContentType()) {
    case MsgContentImage:
        // Keys the message doesn't have are left out rather than saved as null.
        for (const char* key : {"src_id", "w_h", "content"})
            if (content.contains(QLatin1String(key)))
                saved.insert(QLatin1String(key), content.value(QLatin1String(key)));
        saved.insert(QStringLiteral("name"), handleUserNameByMsg(message));
        break;
    case MsgContentText:
    case MsgContentReply:
        // A reply keeps its own words, not the quoted message.
        for (const char* key : {"at_imid", "content"})
            if (content.contains(QLatin1String(key)))
                saved.insert(QLatin1String(key), content.value(QLatin1String(key)));
        saved.insert(QStringLiteral("name"), handleUserNameByMsg(message));
        break;
    case MsgContentGroupNotice: {
        // Only the notice's title is kept: a title "Lunch" is saved as "[群公告]Lunch".
        const QJsonObject notice = content.value(QStringLiteral("notice_content")).toObject();
        saved.insert(QStringLiteral("content"),
                     QStringLiteral("[群公告]%1").arg(notice.value(QStringLiteral("title")).toString()));
        saved.insert(QStringLiteral("name"), handleUserNameByMsg(message));
        break;
    }
    case MsgContentVideo: {
        saved = content;
        // A downloaded video goes with the favourite.
        const QString key = message->sessionID() + QString::number(message->messageServerID());
        const QString base = UtilTools::getCurrentUserSessionPathWithSessionId(favourites, QStringLiteral("VideoCache"));
        // Without a folder the video is still saved, just with no local copy. The file case below
        // gives up instead.
        if (base.isNull())
            break;
        // Looked for off the GUI thread; the favourite does not wait for its copy.
        MTVideoCache::shareInstance().findVideoFile(
            key, message->sessionID(),
            [folder = base + QStringLiteral("/imFile"), url = content.value(QStringLiteral("videourl")).toString(),
             favourites](const QString& path) {
                if (!path.isEmpty())
                    keepFavouriteVideo(path, folder, url, favourites);
            });
        break;
    }
    case MsgContentFile: {
        saved = content;
        // The favourite gets a file id of its own, in the content and in the stored file record
        // alike, so it doesn't share the record of the original message.
        const QString fileId = makeFileId();
        const QString oldId = content.value(QStringLiteral("file_unique")).toString();
        saved.insert(QStringLiteral("file_unique"), fileId);
        const VLFileEntityPtr file = oldId.isEmpty() ? nullptr : ModelServices::store().getFileInfoWithFileid(oldId);
        // Only a file whose state is "uploaded" or "downed" is copied. In other states the
        // favourite is saved without a local copy.
        const bool kept = file && (file->fileState() == QLatin1String("uploaded") ||
                                   file->fileState() == QLatin1String("downed"));
        if (kept) {
            const QString base = UtilTools::getCurrentUserSessionPathWithSessionId(favourites, QStringLiteral("FileCache"));
            // No value is returned, so collectMessageEntity sends nothing for this file.
            if (base.isNull())
                return std::nullopt;
            keepFavouriteFile(file, fileId, base + QStringLiteral("/imFile"), favourites);
        }
        break;
    }
    default:
        saved = content;
    }
    return QJsonObject{{QStringLiteral("msgContent"), saved},
                       {QStringLiteral("fromId"), message->senderID().toLongLong()},
                       {QStringLiteral("msgId"), double(message->messageServerID())},
                       {QStringLiteral("msgTime"), double(message->messageTime())},
                       {QStringLiteral("msgType"), message->sessionType()}};
}

QString VLChatWebController::collectFromName() const
{
    const MTSessionEntityPtr session = module ? module->session() : nullptr;
    if (!session)
        return mt::kCollectUser;
    // Session type 2 takes its name from the group store. Other sessions use their own name, or
    // the general label when it is empty.
    if (session->sessionType() != 2) {
        const QString name = session->name();
        return name.isEmpty() ? mt::kCollectUser : name;
    }
    const MTGroupEntityPtr group = ModelServices::groups().getOriginEntityWithOriginID(session->originID());
    if (!group) {
        // A group the store no longer has falls back to the session's name, less the suffix that
        // marks a group the user has left.
        QString name = session->name();
        if (name.endsWith(mt::kLeftGroupSuffix))
            name.chop(mt::kLeftGroupSuffix.size());
        return name;
    }
    const QString name = group->name();
    // An empty name and the default name both say nothing about the group, so the general group
    // label stands in for them.
    return name.isEmpty() || name == mt::kDefaultGroupName ? mt::kGroupChat : name;
}

void VLChatWebController::x_clickToCollectMsg(const QString& id)
{
    findMsgFromShowMessagesOrDBById(id, [this](const MTMessageEntityPtr& message) { collectMessageEntity(message); });
}

void VLChatWebController::collectMessageEntity(const MTMessageEntityPtr& message)
{
    // A message without JSON content has nothing to save and is passed over without a tip.
    if (!message || message->jsonMsgContent().isEmpty())
        return;
    std::optional<QJsonObject> record = getCollectMessage(message);
    if (!record)
        return;
    // Added here because it describes the chat, which the controller knows, while
    // getCollectMessage sees only the message.
    record->insert(QStringLiteral("fromName"), collectFromName());
    MsgViewServices::host().requestCollectMessage(*record, m_sink ? m_sink->tipView() : nullptr);
}

// ---------------------------------------------------------------- deleting and paging

void VLChatWebController::x_clickToDeleteCollectMsg(const QString& collectId)
{
    // Deleting runs in a chain: the question, reading the favourite, the host's deletion, the
    // page's script, then the list and the notice. Each step can finish after the controller has
    // gone, so each one checks this pointer first.
    std::weak_ptr<bool> alive = m_alive;
    MsgViewServices::host().askQuestion(
        mt::kCollectAlertTitle, mt::kCollectDeleteQuestion, {mt::kConfirm, mt::kCancel},
        [this, alive, collectId](int response) {
            // Any response but 1000 leaves the favourite alone.
            if (alive.expired() || response != 1000)
                return;
            MsgViewServices::host().readCollectMessageForId(collectId, [this, alive, collectId](std::shared_ptr<VLCollectMessage> favourite) {
            if (alive.expired() || !favourite)
                return;
            MsgViewServices::host().deleteCollectMessage(
                favourite, m_sink ? m_sink->tipView() : nullptr, [this, alive, collectId] {
                    if (alive.expired())
                        return;
                    // The page is told only in the deletion's completion, so a favourite that
                    // wasn't deleted stays in view.
                    evaluate(msgview::scriptCall(QStringLiteral("removeCollectMsgById"), {collectId}),
                             [this, alive, collectId](bool, const QString&) {
                                 if (alive.expired())
                                     return;
                                 // The position is searched for now, not remembered from the
                                 // click, because the list may have changed during the steps
                                 // before. The entry goes whether or not the script succeeded.
                                 for (qsizetype i = 0; i < showMessages.size(); ++i) {
                                     const auto f = std::dynamic_pointer_cast<VLCollectMessage>(showMessages[i]);
                                     if (f && f->collectId() == collectId) {
                                         showMessages.removeAt(i);
                                         break;
                                     }
                                 }
                                 // Posted after the entry is removed, so that an observer that
                                 // looks at the list finds it already shorter.
                                 NotificationCenter::defaultCenter().post(mt::kCollectShowNoData, nullptr, {});
                             });
                });
            });
        });
}

void VLChatWebController::x_loadMoreCollectMessagePullUpCompletion(std::function<void(QList<MTMessageEntityPtr>)> completion)
{
    // One page at a time: the flag is set before the request, and a call made while it is set
    // returns without calling completion.
    if (collectMsgCanNotLoad)
        return;
    collectMsgCanNotLoad = true;
    std::weak_ptr<bool> alive = m_alive;
    MsgViewServices::host().loadCollectPage(
        showMessages.size(), kPageSize,
        [this, alive, completion](QList<std::shared_ptr<VLCollectMessage>> favourites) {
            if (alive.expired())
                return;
            const QList<MTMessageEntityPtr> page = asMessages(favourites);
            // The rendering frees the next page again, unless there was nothing more.
            p_addMessagesOnWebView(page, false, true, 3);
            if (completion)
                completion(page);
        });
}

// ---------------------------------------------------------------- chat records

void VLChatWebController::x_clickLookMsgRecord(const QVariant& data)
{
    MTMessageEntityPtr message;
    // The argument is either the message itself or the page's data, which names it by ServerID.
    // The first needs no look-up.
    if (data.canConvert<MTMessageEntityPtr>())
        message = data.value<MTMessageEntityPtr>();
    const auto look = [this](const MTMessageEntityPtr& message) {
        if (!message)
            return;
        const auto favourite = std::dynamic_pointer_cast<VLCollectMessage>(message);
        // Favourites with a collect type above 7 open from their stored details; type 7 and below,
        // and ordinary messages, open by the bundle key in their content.
        if (favourite && favourite->collectType() > 7)
            loadLocationCollectDataByMsg(favourite);
        else
            loadMsgRecordByMsg(message);
    };
    if (message) {
        look(message);
        return;
    }
    const QVariant parsed = msgview::parsedPageData(data);
    const QString id = msgview::pageText(parsed.toMap().value(QStringLiteral("ServerID")));
    // Data without a ServerID is ignored. If the id finds no message, look gets null and returns.
    if (!id.isEmpty())
        findMsgFromShowMessagesOrDBById(id, look);
}

QList<MTMessageEntityPtr> VLChatWebController::cleanRecordMessages(const QList<MTMessageEntityPtr>& messages)
{
    // Prepares a record's messages for display: null entries and those marked recalled or removed
    // are dropped, and the rest keep their order. The messages are changed in place, so whoever
    // else holds them sees the change.
    QList<MTMessageEntityPtr> kept;
    for (const MTMessageEntityPtr& m : messages) {
        if (!m || m->msgContentType() == MsgContentRecalledRemoved)
            continue;
        if (m->msgContentType() == MsgContentReply) {
            QJsonObject content = contentOf(m);
            // A reply becomes a plain text message: the fields that point to the quoted message
            // go, and the reply's own words stay.
            for (const char* key : {"reply_msgid", "exttyp", "reply_summary", "reply_imid", "reply_name"})
                content.remove(QLatin1String(key));
            m->setMessageContent(content.value(QStringLiteral("content")).toString());
            m->setJsonMsgContent(compact(content));
            // Set to text before msgContentTypeByMsg is given the message, whose answer is the
            // type that stays. Both follow the new content, so that the answer is worked out from
            // the text and not from the reply.
            m->setMsgContentType(MsgContentText);
            m->setMsgContentType(MTMessageEntity::msgContentTypeByMsg(m.get()));
        }
        kept << m;
    }
    return kept;
}

void VLChatWebController::loadMsgRecordByMsg(const MTMessageEntityPtr& message)
{
    if (!message)
        return;
    const QJsonObject record = contentOf(message);
    const QString key = record.value(QStringLiteral("boundle_key")).toString();
    QWidget* tipView = m_sink ? m_sink->tipView() : nullptr;
    // Without a bundle key there is nothing to ask the server for, so the user is told at once.
    if (key.isEmpty()) {
        MsgViewServices::host().showTip(tipView, mt::kRecordInvalid);
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    MsgViewServices::host().loadMessagesByBundleKey(
        key, [this, alive, record](bool ok, const QList<MTMessageEntityPtr>& messages) {
            if (alive.expired())
                return;
            // The tip's widget is looked up again, because the one found before the request may be
            // gone by now.
            QWidget* view = m_sink ? m_sink->tipView() : nullptr;
            if (!ok) {
                MsgViewServices::host().showTip(view, mt::kRecordFetchFailed);
                return;
            }
            // Three outcomes have tips of their own: a failed request, an answer with no messages,
            // and, further down, messages of which none is left after cleaning.
            if (messages.isEmpty()) {
                MsgViewServices::host().showTip(view, mt::kRecordInvalid);
                return;
            }
            const QList<MTMessageEntityPtr> kept = cleanRecordMessages(messages);
            if (kept.isEmpty()) {
                MsgViewServices::host().showTip(view, mt::kRecordAllDeleted);
                return;
            }
            // The record's own content travels along with the messages, so the window can be
            // described by it.
            showMsgRecordWindowByMsgs(kept, record.toVariantMap());
        });
}

void VLChatWebController::loadLocationCollectDataByMsg(const std::shared_ptr<VLCollectMessage>& favourite)
{
    if (!favourite)
        return;
    std::weak_ptr<bool> alive = m_alive;
    // The stored details come first; only when there are none is the back end asked, and its
    // answer is stored for the next time.
    MsgViewServices::host().loadCollectDetails(
        favourite->collectId(), [this, alive, favourite](QList<std::shared_ptr<VLCollectMessage>> rows) {
            if (alive.expired())
                return;
            if (rows.isEmpty()) {
                requestMessageDetailByMsg(favourite);
                return;
            }
            showMsgRecordWindowByMsgs(asMessages(rows), contentOf(favourite).toVariantMap());
        });
}

void VLChatWebController::requestMessageDetailByMsg(const std::shared_ptr<VLCollectMessage>& favourite)
{
    // Without a signed-in web user no request is made and no tip is shown.
    if (!favourite || UserData::instance().cUserId.isEmpty())
        return;
    std::weak_ptr<bool> alive = m_alive;
    // Shared by the steps below; it stays quiet once the controller is gone.
    const auto tip = [this, alive](const QString& text) {
        if (!alive.expired())
            MsgViewServices::host().showTip(m_sink ? m_sink->tipView() : nullptr, text);
    };
    MsgViewServices::host().postCollectDetail(
        favourite->collectId(),
        [this, alive, favourite, tip](const QJsonObject& reply) {
            if (alive.expired())
                return;
            // The result is compared as the text "true". With anything else, a JSON boolean
            // included, the reply's own message is shown as the tip.
            if (reply.value(QStringLiteral("result")).toString() != QLatin1String("true")) {
                tip(reply.value(QStringLiteral("message")).toString());
                return;
            }
            const QJsonValue data = reply.value(QStringLiteral("data"));
            if (!data.isObject())
                return;
            QVariantList rows;
            int n = 0;
            for (const QJsonValue& cipher : data.toObject().value(QStringLiteral("msgList")).toArray()) {
                // Each entry is decrypted and parsed by itself, so one that can't be read is
                // skipped and the others still open.
                const QJsonDocument doc = QJsonDocument::fromJson(UtilTools::getDecryptMsg(cipher.toString()).toUtf8());
                if (!doc.isObject())
                    continue;
                QVariantMap row = doc.object().toVariantMap();
                // The running number keeps rows apart when a message id repeats: favourite c9 with
                // message 41 twice gives c9_41_1 and c9_41_2. Skipped entries use up no number.
                row.insert(QStringLiteral("ID"), QStringLiteral("%1_%2_%3")
                                                     .arg(favourite->collectId(),
                                                          textOfId(doc.object().value(QStringLiteral("msgId"))))
                                                     .arg(++n));
                // Links the row to its favourite by the same id that loadCollectDetails is asked
                // with afterwards.
                row.insert(QStringLiteral("detailId"), favourite->collectId());
                row.insert(QStringLiteral("state"), QStringLiteral("1"));
                row.insert(QStringLiteral("time"), favourite->collectTime());
                rows << row;
            }
            MsgViewServices::host().storeCollectRows(rows, [this, alive, favourite, tip](bool stored) {
                // If the rows couldn't be stored the chain ends here, with neither a window nor a
                // tip.
                if (alive.expired() || !stored)
                    return;
                // The rows are read back from the store instead of being shown directly, so the
                // first opening and later ones build their messages in the same way.
                MsgViewServices::host().loadCollectDetails(
                    favourite->collectId(), [this, alive, favourite, tip](QList<std::shared_ptr<VLCollectMessage>> again) {
                        if (alive.expired())
                            return;
                        // Asked once: an empty answer is not asked again.
                        if (again.isEmpty())
                            tip(mt::kRecordAllDeleted);
                        else
                            showMsgRecordWindowByMsgs(asMessages(again), contentOf(favourite).toVariantMap());
                    });
            });
        },
        [tip](const WebError&) { tip(mt::kRecordNetworkFailed); });
}

void VLChatWebController::showMsgRecordWindowByMsgs(const QList<MTMessageEntityPtr>& messages,
                                                    const QVariantMap& msgJsonDic)
{
    // The signal goes out before the host opens the window, so slots connected directly have run
    // by then. The host gets this controller as well as the messages.
    emit recordOpened(messages, msgJsonDic);
    MsgViewServices::host().showMsgRecordWindow(*this, messages, msgJsonDic);
}

} // namespace velune
