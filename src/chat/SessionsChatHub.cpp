/*
 * Connects the chat pane to the message module, the session module and the message database. Most
 * calls are forwarded with the types converted on the way, and sending returns the message entity
 * at once while the completion reports later. Sending a collected emotion does more: it builds the
 * entity here and then updates the session's last-message fields itself. The two lookups in the
 * database answer through callbacks, so their results must not be expected when the call returns.
 */
#include "chat/SessionsChatHub.h"

#include "chat/input/RichTextBridge.h"
#include "core/GKClientState.h"
#include "core/text/UtilToolsMarkers.h"
#include "im/GKTimeManager.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "db/MTDatabaseUtil.h"
#include "sessions/GKMessageSendManager.h"
#include "sessions/MTMessageModule.h"
#include "sessions/MTSessionModule.h"

namespace velune {

quint64 SessionsChatHub::getLastMessageIDForSessionID(const QString& sessionId) const
{
    // A negative id becomes 0 before the cast. Without the clamp, -1 would turn into
    // 18446744073709551615 and pass for the newest id there is.
    return quint64(qMax<qint64>(0, MTMessageModule::shareInstance().getLastMessageIDForSessionID(sessionId)));
}

std::optional<QTextDocumentFragment> SessionsChatHub::getInputHistoryForSessionID(const QString& sessionId,
                                                                                  quint64 index) const
{
    const auto entry = MTMessageModule::shareInstance().getInputHistoryForSessionID(sessionId, index);
    // No entry at that index is reported as nullopt, which keeps it apart from an entry that
    // exists but is empty.
    if (!entry)
        return std::nullopt;
    return InputText::fromRichText(*entry);
}

void SessionsChatHub::addInputHistory(const QTextDocumentFragment& content, const QString& sessionId)
{
    // The reverse of the conversion in getInputHistoryForSessionID. Both have to handle the same
    // content, or a recalled input differs from what was typed.
    MTMessageModule::shareInstance().addInputHistory(InputText::toRichText(content), sessionId);
}

MTMessageEntityPtr SessionsChatHub::sendMessage(const OutgoingText& content, const QString& sessionId,
                                                const QVariantMap& atUserDic, const QVariantMap& replyDic,
                                                SendCompletion completion)
{
    // The message text already holds emotion codes and markers around the local files, which
    // is the form the send manager reads its uploads from.
    return MTMessageModule::shareInstance().sendMessage(RichText(content.text), sessionId, atUserDic, replyDic,
                                                        std::move(completion));
}

MTMessageEntityPtr SessionsChatHub::sendOneImageMessageByPath(const QString& path, const QString& sessionId,
                                                              SendCompletion completion)
{
    return MTMessageModule::shareInstance().sendOneImageMessageByPath(path, sessionId, std::move(completion));
}

MTMessageEntityPtr SessionsChatHub::sendCollectedEmotion(const QString& address, const QString& imagePath,
                                                         const QString& sessionId, SendCompletion completion)
{
    const auto session = MTSessionModule::shareInstance().getSessionBySessionID(sessionId);
    // An unknown session is treated as type 1, which also selects 1 instead of 17 in the entity
    // below and leaves the origin id empty. The send still goes ahead.
    const qint32 sessionType = session ? session->sessionType() : 1;
    // Read once and used both for the message and for the session's update time, so the two agree
    // however long the send call takes.
    const quint64 now = quint64(GKTimeManager::instance().getcheckTimeWithServiceTime());
    // The picture is on the media host already: the resend road sends the marker text as it is
    // and stores the message after the server's answer.
    auto prepared = MTMessageEntity::initWithServerMessageIDType(
        0, sessionType == 1 ? 1 : 17, 1, now, sessionId, GKClientState::shareInstance().userID(),
        session ? session->originID() : QString(), UtilTools::composeImageMarker(address), 0);
    prepared->setSessionType(sessionType);
    // Without a local picture there is nothing to measure, so the message goes out with no w_h
    // entry.
    if (!imagePath.isEmpty()) {
        // This is a copy of the entity's info: the new entry counts only after setInfo puts it
        // back, and the entries already there are kept.
        QJsonObject info = prepared->info();
        info.insert(QStringLiteral("w_h"), MTMessageEntity::getAllImageWHByPaths({imagePath}));
        prepared->setInfo(info);
    }
    // The result can be null, so it is checked before anything is copied from it.
    const auto message = MTMessageModule::shareInstance().sendByMsgEntity(prepared, sessionId, std::move(completion));
    if (session && message) {
        // These fields come from the returned message, not from prepared, so the session reflects
        // what the send call handed back. With no session or no message, all of them stay as they
        // were.
        session->setLastMsg(message->messageContent());
        session->setLastMsgID(qint64(message->messageServerID()));
        // toLongLong gives 0 for a sender id that is not a plain number.
        session->setLatestMsgFromUserId(message->senderID().toLongLong());
        session->setExtendInfo(message->jsonMsgContent());
        session->updateUpdateTime(now);
    }
    return message;
}

void SessionsChatHub::loadMessageForMessageID(quint64 messageId, const QString& sessionId, MessageFound found)
{
    MTDatabaseUtil::instance().loadMessagesForMessageIDs({{messageId, sessionId}},
                                                         [found = std::move(found)](QList<MTMessageEntityPtr> list) {
                                                             // The callback may be empty. When nothing was found,
                                                             // value(0) on the empty list yields a null pointer,
                                                             // so found is still called and has to check for
                                                             // null.
                                                             if (found)
                                                                 found(list.value(0));
                                                         });
}

MTMessageEntityPtr SessionsChatHub::sendByMsgEntity(const MTMessageEntityPtr& message, const QString& sessionId,
                                                    SendCompletion completion)
{
    return MTMessageModule::shareInstance().sendByMsgEntity(message, sessionId, std::move(completion));
}

void SessionsChatHub::getOfflineCancelMessage(const QString& sessionId)
{
    // An unknown session ends here, which spares the database read.
    if (!MTSessionModule::shareInstance().getSessionBySessionID(sessionId))
        return;
    // The send manager asks only while online, and not at all for a session with nothing stored.
    // The session is looked up again: it may have gone while the store was read.
    MTDatabaseUtil::instance().loadLastestMessageForSessionID(sessionId, [sessionId](MTMessageEntityPtr latest) {
        // The id is captured by value because this can run after the caller's string is gone.
        if (const auto session = MTSessionModule::shareInstance().getSessionBySessionID(sessionId))
            GKMessageSendManager::instance().offlineCancelMessage(latest, session);
    });
}

} // namespace velune
