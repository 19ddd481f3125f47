/*
 * Builds the table of functions through which the file queues reach the store, the sessions, the
 * send manager, the chat panes and the desktop. The table is one process-wide object handed out by
 * reference, so an entry can be replaced on its own and reset puts them all back. The default
 * functions look up their singletons when they are called, not when the table is built.
 */
#include "files/FileServicesSeams.h"

#include "chat/cache/GKChattingWindowManager.h"
#include "chat/pane/GKChattingViewController.h"
#include "core/Logging.h"
#include "db/MTDatabaseUtil.h"
#include "files/FileDesktop.h"
#include "im/GKTimeManager.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "sessions/GKMessageSendManager.h"
#include "sessions/MTMessageModule.h"
#include "sessions/MTSessionModule.h"

namespace velune {

namespace {

// Null when there is no message, when its session has no chat window, or when that window is of
// another type; the callers then do nothing.
std::shared_ptr<GKChattingViewController> paneOf(const MTMessageEntityPtr& message)
{
    if (!message)
        return nullptr;
    return std::dynamic_pointer_cast<GKChattingViewController>(
        GKChattingWindowManager::instance().chattingWindowForSessionID(message->sessionID()));
}

FileServicesSeams defaults()
{
    FileServicesSeams s;
    s.changeRecord = [](const QString& fileId, auto change, auto done) {
        MTDatabaseUtil::instance().changeFileInfoInBackground(fileId, std::move(change), std::move(done));
    };
    s.session = [](const QString& sessionId) { return MTSessionModule::shareInstance().getSessionBySessionID(sessionId); };
    // The send error is dropped here: failure receives only the message.
    s.sendMessage = [](const MTMessageEntityPtr& message, const MTSessionEntityPtr& session, auto success, auto failure) {
        GKMessageSendManager::instance().p_sendText(
            message, session, [success](const MTMessageEntityPtr& m) { success(m); },
            [failure](const MTMessageEntityPtr& m, const MessageSendError&) { failure(m); });
    };
    s.recordSent = [](const MTMessageEntityPtr& message) {
        // Set before the message is handed to the store, so that the row is written from an entity
        // already marked as sent.
        message->setSendState(1);
        MTMessageModule::shareInstance().setLasteMessageContent(message->messageContent(),
                                                                qint64(message->messageServerID()), message->sessionID());
        // The callback holds the shared pointer, which keeps the message alive until the result of
        // the write is known.
        MTDatabaseUtil::instance().insertMessagesInBackground({message}, [message](bool written) {
            if (!written)
                Log::warn(QStringLiteral("sent file message %1 not stored").arg(message->messageServerID()));
        });
        // Without a session only the summary is skipped; the row has already been handed to the
        // store.
        if (const auto session = MTSessionModule::shareInstance().getSessionBySessionID(message->sessionID())) {
            session->setExtendInfo(message->jsonMsgContent());
            session->setLastMsg(message->messageWithContentType(false));
            session->setLastMsgID(qint64(message->messageServerID()));
            session->setLatestMsgFromUserId(message->senderID().toLongLong());
            session->updateUpdateTime(quint64(GKTimeManager::instance().getcheckTimeWithServiceTime()));
        }
    };
    s.copyFailed = [](const MTMessageEntityPtr& message, const QString& text) {
        if (const auto pane = paneOf(message); pane && pane->wkWebView())
            pane->wkWebView()->p_addSystemNotificationOnWebView(text);
    };
    s.addTaskingMsg = [](const MTMessageEntityPtr& message) {
        if (const auto pane = paneOf(message))
            pane->addTaskingMsg(message);
    };
    s.removeTaskingMsg = [](const MTMessageEntityPtr& message) {
        if (const auto pane = paneOf(message))
            pane->removeTaskingMsg(message);
    };
    s.revealFile = [](const QString& path) { FileDesktop::revealFile(path); };
    return s;
}

} // namespace

FileServicesSeams& FileServicesSeams::instance()
{
    static FileServicesSeams seams = defaults();
    return seams;
}

// Assigns into the same object, so references taken earlier from instance() stay valid and see the
// defaults again.
void FileServicesSeams::reset() { instance() = defaults(); }

} // namespace velune
