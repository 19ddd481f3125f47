/*
 * Drives the file and video messages of the chat page in both directions. Transfer news arrives as
 * a map holding the message; its progress is written into the message's JSON content, and the
 * message is then passed to a page function that redraws it. Clicks arrive as page data and turn
 * into downloads, cancels, previews, save-as or a new upload. A click whose message is not on the
 * page, or whose file must be checked on disk, starts that look-up and returns; the handler then
 * runs again with the same map plus the answer. Outgoing file messages are built here as well, and
 * building one also changes the session's last message.
 */
#include "msgview/VLChatWebController.h"

#include "chat/cache/GKChattingWindowManager.h"
#include "chat/pane/GKChattingViewController.h"
#include "core/GKClientState.h"
#include "core/NotificationCenter.h"
#include "core/UtilTools.h"
#include "core/crypto/Digest.h"
#include "core/util/FileCopy.h"
#include "core/util/UtilToolsFiles.h"
#include "im/GKTimeManager.h"
#include "im/requests/message/MessageRequests.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/SmallRecords.h"
#include "msgview/ChatFileServices.h"
#include "msgview/MsgViewTexts.h"
#include "msgview/PageArgs.h"
#include "sessions/MTMessageModule.h"
#include "sessions/MTSessionModule.h"
#include "ui/Alerts.h"
#include "upload/MTVideoCache.h"
#include "web/UserData.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <atomic>

namespace velune {

namespace {

QVariantMap mapOf(const QVariant& data) { return msgview::parsedPageData(data).toMap(); }
QString textOf(const QVariant& value) { return msgview::pageText(value); }
bool flagOf(const QVariant& value) { return msgview::pageFlag(value); }

// Content that is not a JSON object reads as an empty one, so look-ups give empty values and an
// insert starts a fresh object.
QJsonObject contentOf(const MTMessageEntity& message)
{
    return QJsonDocument::fromJson(message.jsonMsgContent().toUtf8()).object();
}

// Replaces the whole content, so callers start from contentOf to keep the other keys. Both text
// fields get the same string and cannot drift apart.
void writeContent(MTMessageEntity& message, const QJsonObject& content)
{
    const QString text = QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact));
    message.setJsonMsgContent(text);
    message.setMessageContent(text);
}

// A page id that is its own decimal integer is a server id; any other names a favourite.
bool isServerIdText(const QString& id)
{
    bool ok = false;
    const qint64 n = id.toLongLong(&ok);
    // The round trip back to text is needed because toLongLong is lenient: "007" parses as 7 but
    // prints as "7", so it counts as a favourite's id.
    return ok && QString::number(n) == id;
}

// Null when the session has no open window or the window is of another kind, so callers test the
// result.
std::shared_ptr<GKChattingViewController> paneFor(const QString& sessionId)
{
    return std::dynamic_pointer_cast<GKChattingViewController>(
        GKChattingWindowManager::instance().chattingWindowForSessionID(sessionId));
}

} // namespace

bool VLChatWebController::acceptsTransferMessage(const MTMessageEntityPtr& message) const
{
    if (!message || message->msgContentType() == MsgContentRecalled)
        return false;
    // Favourites are accepted by the word "collect" anywhere in their session id, whichever chat
    // is current; other messages must belong to the current session.
    return message->sessionID().contains(QStringLiteral("collect")) || isMatchChattingController(message->sessionID());
}

void VLChatWebController::p_updateFile(const QVariantMap& userInfo)
{
    // A missing "message" key gives a null pointer, which acceptsTransferMessage refuses, so the
    // dereference below is reached only with a message.
    const MTMessageEntityPtr message = userInfo.value(QStringLiteral("message")).value<MTMessageEntityPtr>();
    if (userInfo.isEmpty() || !acceptsTransferMessage(message))
        return;
    QJsonObject content = contentOf(*message);
    const QVariant completed = userInfo.value(QStringLiteral("completedUnitCount"));
    // Uploads report a fraction of the file and downloads report the figure to show. An upload at
    // 0.25 with a file_size of "2000" is stored as "500"; a download's value is stored as it came.
    // Without a file_size an upload stays at "0".
    if (flagOf(userInfo.value(QStringLiteral("isUpload")))) {
        const float size = content.value(QStringLiteral("file_size")).toVariant().toString().toFloat();
        content.insert(QStringLiteral("file_progress"), QString::number(double(completed.toFloat() * size), 'f', 0));
    } else {
        content.insert(QStringLiteral("file_progress"), textOf(completed));
    }
    // Must come before the page call, which serialises the message as it stands at that moment.
    writeContent(*message, content);
    updateWebFileWithMessage(message, QStringLiteral("updateFile"));
}

void VLChatWebController::p_updateVideo(const QVariantMap& userInfo)
{
    const MTMessageEntityPtr message = userInfo.value(QStringLiteral("message")).value<MTMessageEntityPtr>();
    if (!acceptsTransferMessage(message))
        return;
    const QString percent = textOf(userInfo.value(QStringLiteral("percent")));
    // Text that is no whole number converts to 0. So "100" gives downed, "37" gives downing, and
    // "0" or an empty value gives notdown.
    const int value = percent.toInt();
    QJsonObject content = contentOf(*message);
    content.insert(QStringLiteral("video_state"), value == 100 ? QStringLiteral("downed")
                                                  : value != 0 ? QStringLiteral("downing")
                                                               : QStringLiteral("notdown"));
    content.insert(QStringLiteral("progress"), percent);
    writeContent(*message, content);
    // The page draws favourites' videos (webType 3) with a function of its own; p_videoRecordsRead
    // makes the same choice.
    updateWebFileWithMessage(message, webType == 3 ? QStringLiteral("updateCollectVideo") : QStringLiteral("updateVideo"));
}

void VLChatWebController::p_videoRecordsRead(const QString& sessionId)
{
    QJsonArray redrawn;
    for (const MTMessageEntityPtr& message : std::as_const(showMessages)) {
        // A message with a video_state already had its state set, for instance by p_updateVideo,
        // and is left alone. Only videos of this session without one are candidates.
        if (!message || message->msgContentType() != MsgContentVideo || message->sessionID() != sessionId ||
            contentOf(*message).contains(QStringLiteral("video_state")))
            continue;
        // No path for the video's key means there is nothing new to show, so the message is not
        // redrawn.
        if (ModelServices::chat().videoPathWithKey(MTVideoCache::videoKeyForMessage(*message), sessionId).isEmpty())
            continue;
        const QJsonDocument page = QJsonDocument::fromJson(message->toJson().toUtf8());
        if (page.isObject())
            redrawn.append(page.object());
    }
    if (redrawn.isEmpty())
        return;
    // The argument here is a bare array of messages, while updateWebFileWithMessage passes one
    // object under "msg". The page functions are called with both shapes.
    evaluate((webType == 3 ? QStringLiteral("updateCollectVideo(") : QStringLiteral("updateVideo(")) +
             QString::fromUtf8(QJsonDocument(redrawn).toJson(QJsonDocument::Compact)) + u')');
}

void VLChatWebController::p_fileLooksChanged(const QStringList& paths)
{
    // A set, because every shown file message is tested against the paths.
    const QSet<QString> changed(paths.cbegin(), paths.cend());
    QJsonArray redrawn;
    for (const MTMessageEntityPtr& message : std::as_const(showMessages)) {
        if (!message || message->msgContentType() != MsgContentFile)
            continue;
        // The save path comes from the store's file record, not from the message; file_unique in
        // the message's content links the two. Messages without a record are skipped.
        const VLFileEntityPtr record = ModelServices::store().getFileInfoWithFileid(
            contentOf(*message).value(QStringLiteral("file_unique")).toString());
        if (!record || !changed.contains(record->savepath()))
            continue;
        const QJsonDocument page = QJsonDocument::fromJson(message->toJson().toUtf8());
        if (page.isObject())
            redrawn.append(page.object());
    }
    if (!redrawn.isEmpty())
        evaluate(QStringLiteral("updateFile(") + QString::fromUtf8(QJsonDocument(redrawn).toJson(QJsonDocument::Compact)) +
                 u')');
}

// The method name goes into the script as code, so it must be a fixed function name and never text
// from a message. The message itself goes in as JSON, an object literal rather than a quoted
// string.
void VLChatWebController::updateWebFileWithMessage(const MTMessageEntityPtr& message, const QString& method)
{
    if (!message)
        return;
    const QJsonDocument page = QJsonDocument::fromJson(message->toJson().toUtf8());
    // A message that does not serialise to a JSON object is dropped silently; the page keeps what
    // it had drawn.
    if (!page.isObject())
        return;
    const QString argument = QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("msg"), page.object()}})
                                                   .toJson(QJsonDocument::Compact));
    evaluate(method + u'(' + argument + u')');
}

// Resets the progress and redraws the entry the page already has, so sending again adds no second
// entry.
void VLChatWebController::reUploadFileWithMessage(const MTMessageEntityPtr& message)
{
    if (!message)
        return;
    QJsonObject content = contentOf(*message);
    content.insert(QStringLiteral("file_progress"), QStringLiteral("0"));
    writeContent(*message, content);
    updateWebFileWithMessage(message, QStringLiteral("updateFile"));
}

// x_operateFile ends here when it has neither a file record nor a message, and so nothing to fetch
// the file from.
void VLChatWebController::operateError()
{
    Alerts::instance().showAlert(msgview::texts::kAlertTitle, msgview::texts::kResourceMissing, msgview::texts::kIKnow);
}

void VLChatWebController::showDownFileWindowByMsg(const MTMessageEntityPtr& message)
{
    if (message)
        ChatFileServices::instance().showDownFileWindow(message, this);
}

namespace {

// Shows the file where it lies, or fetches it again when it is gone.
void openKnownFile(const QString& path, bool onDisk, const MTMessageEntityPtr& message)
{
    // With no file on disk and no message to download it by, nothing happens.
    if (onDisk)
        ChatFileServices::instance().revealFile(path);
    else if (message)
        ChatFileServices::instance().downloadFile(message, false, true);
}

// Marks an action that has looked for its message in the store already, and one that has
// looked at the disk for the record's file (a look that may wait, so never on the GUI thread).
const QString kLookedUp = QStringLiteral("messageLookedUp");
// Tested by presence first: no key means the disk was not looked at yet, while false means it was
// and the file is gone.
const QString kOnDisk = QStringLiteral("fileOnDisk");

} // namespace

void VLChatWebController::openFileWithPath(const QString& path, const MTMessageEntityPtr& message)
{
    // The answer may come after the controller is destroyed. The weak pointer expires with
    // m_alive, and the late answer is then dropped.
    std::weak_ptr<bool> alive = m_alive;
    FileCopy::isFileAsync(path, [alive, path, message](bool onDisk) {
        if (!alive.expired())
            openKnownFile(path, onDisk, message);
    });
}

// May run up to three times for one click. For a file message that is only in the store, the first
// pass asks the store and returns, the second carries "msg" and asks the disk, and the third
// carries the disk's answer and acts. State kept between passes must therefore travel in the map,
// and nothing with an effect may run ahead of these returns.
void VLChatWebController::x_operateFile(const QVariant& data)
{
    const QVariantMap map = mapOf(data);
    const QString state = textOf(map.value(QStringLiteral("state")));
    // Set when the action comes back from the store look-up; it then wins over the ids in the map.
    MTMessageEntityPtr message = map.value(QStringLiteral("msg")).value<MTMessageEntityPtr>();
    QString fileId;
    QString serverIdText;
    if (message) {
        fileId = contentOf(*message).value(QStringLiteral("file_unique")).toString();
        serverIdText = QString::number(message->messageServerID());
    } else {
        fileId = textOf(map.value(QStringLiteral("file_unique")));
        serverIdText = textOf(map.value(QStringLiteral("messageServerId")));
        // A server id of "0" belongs to a message not sent yet, as
        // createNewFileMessageWithFileName makes them. Such a message can only be found by its
        // local id below.
        if (!serverIdText.isEmpty() && serverIdText != QLatin1String("0")) {
            if (isServerIdText(serverIdText))
                message = findMsgFromShowMessagesById(serverIdText.toULongLong());
            // The marker stops an endless loop: when the store finds nothing, the second pass goes
            // on without a message, using file_unique alone.
            if (!message && !map.contains(kLookedUp)) {
                // Not on the page: the store is read without waiting and the action comes back.
                findMsgFromShowMessagesOrDBById(serverIdText, [this, map](const MTMessageEntityPtr& found) {
                    QVariantMap again = map;
                    again.insert(kLookedUp, true);
                    if (found)
                        again.insert(QStringLiteral("msg"), QVariant::fromValue(found));
                    // Using this without a liveness check holds because the look-up does not call
                    // back once the page is gone.
                    x_operateFile(again);
                });
                return;
            }
        }
        const QString localId = textOf(map.value(QStringLiteral("messageID")));
        // The fallback for unsent messages. The loop does not stop at a match, so with equal local
        // ids the last one shown is taken.
        if (!message && !localId.isEmpty())
            for (const MTMessageEntityPtr& shown : std::as_const(showMessages))
                if (shown && QString::number(shown->messageID()) == localId)
                    message = shown;
        if (message && fileId.isEmpty())
            fileId = contentOf(*message).value(QStringLiteral("file_unique")).toString();
    }
    const bool needWindow = flagOf(map.value(QStringLiteral("needShowDownFileWindow")));
    ChatFileServices& files = ChatFileServices::instance();

    // Downloads and cancels come before the record look-up because they need neither a file record
    // nor a look at the disk.
    if (state == QLatin1String("down")) {
        // The last argument is false when this view holds chat records, in either of the two
        // fields.
        files.downloadFile(message, false, m_msgRecords.isEmpty() && msgRecordDic.isEmpty());
        return;
    }
    // Both cancels go by the file id, so they work even when no message was found.
    if (state == QLatin1String("cancelDown") || state == QLatin1String("cancelUpload")) {
        if (state == QLatin1String("cancelDown"))
            files.cancelDownload(fileId, nullptr);
        else
            files.cancelUpload(fileId);
        // A record left "downing" or "uploading" by an earlier run has no transfer to report
        // its end: the page shows the cancelled record at once.
        if (message)
            updateWebFileWithMessage(message, QStringLiteral("updateFile"));
        return;
    }
    const VLFileEntityPtr record = ModelServices::store().getFileInfoWithFileid(fileId);
    // Without a record the save path is unknown. A known message can still be downloaded, through
    // the window if the page asked for it; otherwise only the alert is left.
    if (!record) {
        if (!message)
            operateError();
        else if (needWindow)
            showDownFileWindowByMsg(message);
        else
            files.downloadFile(message, false, true);
        return;
    }
    if (!map.contains(kOnDisk)) {
        std::weak_ptr<bool> alive = m_alive;
        FileCopy::isFileAsync(record->savepath(), [this, alive, map](bool onDisk) {
            if (alive.expired())
                return;
            // The action comes back with the answer; the message is found as it was.
            QVariantMap again = map;
            // Keeps the repeated pass from going to the store again when the message was not found
            // the first time.
            again.insert(kLookedUp, true);
            again.insert(kOnDisk, onDisk);
            x_operateFile(again);
        });
        return;
    }
    const bool onDisk = map.value(kOnDisk).toBool();
    // Comes before the choice by state, so a missing file opens the download window even for
    // actions such as "upload" or "saveAnotherFile".
    if (!onDisk && needWindow) {
        showDownFileWindowByMsg(message);
        return;
    }
    if (state == QLatin1String("upload")) {
        // The local id is preferred because addFileMessageToWebViewWithName finds the shown
        // message to replace by its messageID.
        const QString localId = textOf(map.value(QStringLiteral("messageID")));
        addFileMessageToWebViewWithName(record->filename(), record->savepath(), fileId, true,
                                        localId.isEmpty() ? serverIdText : localId);
    } else if (state == QLatin1String("quickLookFile") || state == QLatin1String("openFile")) {
        static const QStringList previewed = {
            QStringLiteral(".png"), QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".doc"),
            QStringLiteral(".docx"), QStringLiteral(".xls"), QStringLiteral(".xlsx"), QStringLiteral(".ppt"),
            QStringLiteral(".pptx"), QStringLiteral(".txt"), QStringLiteral(".pdf"), QStringLiteral(".gif"),
            QStringLiteral(".h"),   QStringLiteral(".m")};
        // Lower-cased so that "Report.PDF" matches ".pdf". The suffixes include the dot, so a file
        // named just "pdf" is not previewed.
        const QString name = record->filename().toLower();
        const bool preview = std::any_of(previewed.begin(), previewed.end(),
                                         [&](const QString& suffix) { return name.endsWith(suffix); });
        // A previewable file that is gone takes the other branch, where openKnownFile downloads it
        // again.
        if (preview && onDisk) {
            // Built as JSON text because x_previewImagesForURL takes its data in the form the page
            // sends.
            const QString json = QString::fromUtf8(
                QJsonDocument(QJsonObject{{QStringLiteral("src"), record->savepath()},
                                          {QStringLiteral("msgServerId"), serverIdText}})
                    .toJson(QJsonDocument::Compact));
            x_previewImagesForURL(json, true);
        } else {
            openKnownFile(record->savepath(), onDisk, message);
        }
    } else if (state == QLatin1String("openFileFolder")) {
        openKnownFile(record->savepath(), onDisk, message);
    } else if (state == QLatin1String("saveAnotherFile")) {
        QJsonObject save{{QStringLiteral("fileSrc"), record->savepath()},
                         {QStringLiteral("isFile"), true},
                         {QStringLiteral("sourceType"), QJsonValue::fromVariant(map.value(QStringLiteral("sourceType")))}};
        // A server id goes out as a number and a favourite's id as text, which keeps the two kinds
        // apart for the receiver.
        if (isServerIdText(serverIdText))
            save.insert(QStringLiteral("messageServerId"), serverIdText.toLongLong());
        else
            save.insert(QStringLiteral("messageServerId"), serverIdText);
        x_saveAnotherWithFileSrc(QString::fromUtf8(QJsonDocument(save).toJson(QJsonDocument::Compact)));
    }
}

void VLChatWebController::x_operateVideo(const QVariant& data)
{
    const QVariantMap map = mapOf(data);
    MTMessageEntityPtr message = map.value(QStringLiteral("msg")).value<MTMessageEntityPtr>();
    if (!message) {
        const QString id = textOf(map.value(QStringLiteral("messageServerId")));
        if (!id.isEmpty()) {
            if (isServerIdText(id))
                message = findMsgFromShowMessagesById(id.toULongLong());
            // No marker is needed here, unlike in x_operateFile: the action comes back only with a
            // found message in "msg", so this look-up cannot repeat.
            if (!message) {
                findMsgFromShowMessagesOrDBById(id, [this, map](const MTMessageEntityPtr& found) {
                    if (!found)
                        return;
                    QVariantMap again = map;
                    again.insert(QStringLiteral("msg"), QVariant::fromValue(found));
                    x_operateVideo(again);
                });
                return;
            }
        }
    }
    // Reached with no message when the page gave no id.
    if (!message)
        return;
    ChatFileServices& files = ChatFileServices::instance();
    const QString state = textOf(map.value(QStringLiteral("state")));
    if (state == QLatin1String("down")) {
        if (flagOf(map.value(QStringLiteral("needShowDownFileWindow"))))
            showDownFileWindowByMsg(message);
        else
            files.downloadVideo(message);
    } else if (state == QLatin1String("play")) {
        std::weak_ptr<bool> alive = m_alive;
        // The message is captured by value, so it stays alive until the answer comes. An empty
        // path means no local file: the user gets a tip and the video is downloaded instead of
        // played.
        files.findVideoFile(message, [this, alive, map, message](const QString& path) {
            if (alive.expired())
                return;
            ChatFileServices& files = ChatFileServices::instance();
            if (!path.isEmpty()) {
                files.playVideo(message, map.value(QStringLiteral("imgW")).toInt(), map.value(QStringLiteral("imgH")).toInt());
            } else {
                MsgViewServices::host().showTip(m_sink->tipView(), msgview::texts::kVideoRedownloading);
                files.downloadVideo(message);
            }
        });
    }
}

QString VLChatWebController::makeFileId()
{
    // Counts from 1 and starts over with each process, where the milliseconds tell the ids apart.
    // User 42 at 1700000000000 gets the md5 of "42_1700000000000_1" for the first file and
    // "42_1700000000000_2" for the next. Atomic, so calls from several threads get different
    // numbers.
    static std::atomic<quint64> counter{0};
    // The counter keeps two files sent in one millisecond apart.
    const QString text = QStringLiteral("%1_%2_%3")
                             .arg(GKClientState::shareInstance().userID())
                             .arg(qint64(GKTimeManager::instance().getcheckTimeWithServiceTimeMillisecond()))
                             .arg(++counter);
    return MyMD5::md5(text) + QStringLiteral("-new");
}

MTMessageEntityPtr VLChatWebController::createNewFileMessageWithFileName(const QString& name, const QString& path,
                                                                         const QString& fileId,
                                                                         const QString& sessionId, qint64 size)
{
    const MTSessionEntityPtr session = MTSessionModule::shareInstance().getSessionBySessionID(sessionId);
    // Without a session entity the "group_" prefix of the id decides. The result sets both the
    // message type (17 or 1) and the session type (2 or 1), which must agree.
    const bool group = session ? session->sessionType() == 2 : sessionId.startsWith(QStringLiteral("group_"));
    // Numbers are stored as text, the form in which p_updateFile writes file_progress back. A size
    // of 0 is taken as given; only a negative one makes the disk be read.
    const QJsonObject content{
        {QStringLiteral("content"), name},
        {QStringLiteral("exttyp"), QStringLiteral("10")},
        {QStringLiteral("file_name"), name},
        {QStringLiteral("file_operation_state"), QStringLiteral("FileTransferCreateNode")},
        {QStringLiteral("file_progress"), QStringLiteral("0")},
        {QStringLiteral("file_size"), QString::number(size >= 0 ? size : qint64(UtilTools::folderSizeAtPath(path)))},
        {QStringLiteral("file_speed"), QStringLiteral("")},
        {QStringLiteral("file_state"), QStringLiteral("")},
        {QStringLiteral("file_unique"), fileId},
        {QStringLiteral("file_url"), QStringLiteral("")},
        {QStringLiteral("name"), UserData::instance().cRealName},
    };
    const QString text = QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact));
    const quint64 now = quint64(GKTimeManager::instance().getcheckTimeWithServiceTime());
    auto message = MTMessageEntity::initWithServerMessageIDType(0, group ? 17 : 1, MsgContentFile, now, sessionId,
                                                                GKClientState::shareInstance().userID(),
                                                                session ? session->originID() : QString(), text, 0);
    message->setJsonMsgContent(text);
    message->setSessionType(group ? 2 : 1);
    // More than a plain factory: from here on the new message is recorded as the session's latest,
    // with id 0 as it has no server id yet. Call it only for a message that is really going out.
    MTMessageModule::shareInstance().setLasteMessageContent(text, 0, sessionId);
    if (session) {
        session->setLastMsg(text);
        session->setLastMsgID(0);
        session->setLatestMsgFromUserId(message->senderID().toLongLong());
        session->setExtendInfo(text);
    }
    return message;
}

MTMessageEntityPtr VLChatWebController::addFileMessageToWebViewWithName(const QString& name, const QString& path,
                                                                        const QString& fileId, bool isReUpload,
                                                                        const QString& messageId)
{
    const QString sessionId = currentSessionId();
    const MTMessageEntityPtr message = createNewFileMessageWithFileName(name, path, fileId, sessionId);
    if (!messageId.isEmpty()) {
        // The new message takes over the local id before the search and before the upload starts,
        // so both work with the final id.
        message->setMessageID(messageId.toULongLong());
        // Iterates by reference so that the list's own entry is replaced. Otherwise later look-ups
        // would return the old message, with the old content.
        for (MTMessageEntityPtr& shown : showMessages)
            if (shown && shown->messageID() == message->messageID()) {
                shown = message;
                break;
            }
    }
    ChatFileServices::instance().uploadFile(path, message, module ? module->session() : nullptr);
    // Skipped when the session has no chat pane open; the upload runs all the same.
    if (const auto pane = paneFor(sessionId))
        pane->addTaskingMsg(message);
    // A repeated upload only redraws its existing entry. A new message is added at the end of the
    // page, and the recent list is told to reload for this session.
    if (isReUpload) {
        reUploadFileWithMessage(message);
    } else {
        p_addMessagesOnWebView({message}, false);
        NotificationCenter::defaultCenter().post(msgview::texts::kRecentReload, nullptr,
                                                 {{QStringLiteral("object"), sessionId}});
    }
    return message;
}

} // namespace velune
