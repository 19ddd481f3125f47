#pragma once

#include "core/GKRootModule.h"
#include "core/text/RichText.h"
#include "db/MTDatabaseUtil.h"
#include "im/ImError.h"
#include "model/ModelServices.h"
#include "sessions/MTInputHistoryManager.h"
#include "sessions/MTLastMessageManager.h"
#include "sessions/MTUnreadMessageManager.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace velune {

class P2PCommandDispatcher;

// The one place where chat messages enter the model. It takes the server's pushes of new
// messages (3/769), read-elsewhere notices (3/772), recalls (3/783) and peer-to-peer commands
// (6/1537); it normalises each new message, makes sure its sender and session are known,
// stores it, records it as its session's last message, counts it unread (unless the user sent
// it from another device) and announces it. It is also the road through which the chat pane
// sends, pages history and steps through the inputs it sent. Main thread only.
//
// Notifications (names and user info in SessionTexts.h):
//   "GKMessageModuleReceiveMessageNotification" {"object": MTMessageEntityPtr}
//   "GKRecentContactsViewReloadNotification"    {"object": session id or absent, "type"?}
//   "GKRecentContactsMessageUpdate"             the recall dictionary with "msg"
//   "kNotificationMessageGroupChange"           {"object": MTSessionEntityPtr, "type"?}
//   "Notification_addressBook_refreshData"      none
//   "Notification_receive_P2P_Shake_message"    the shake command with "fromid"
//
// The unread total of sessions that are not muted is the property "_unreadMessageCount"; its
// change signal fires on every republish, also when the value stayed the same. While it lives
// the hub is the store's StoreMessageFlow (normalisation and last ids).
class MTMessageModule : public GKRootModule {
    Q_OBJECT
    Q_PROPERTY(quint64 _unreadMessageCount READ unreadMessageCount NOTIFY unreadMessageCountChanged)
public:
    using SendCompletion = std::function<void(const MTMessageEntityPtr& message, const std::optional<ImError>& error)>;
    using PageCompletion = std::function<void(std::optional<QList<MTMessageEntityPtr>> messages)>;

    static MTMessageModule& shareInstance();
    ~MTMessageModule() override;

    // The next local message id of the process.
    static quint64 getMessageID();
    // The text with "@realName " of the mentioned user replaced by "@remark " or, in a group
    // (sessionType 2), "@groupNickname ".
    static QString changeMsgContentName(const QString& text, const QString& atImid, qint32 sessionType,
                                        const QString& groupId, const MTUserEntityPtr& user);

    // ---- sending (the send manager does the work; the hub stores after the server's ack) ----
    MTMessageEntityPtr sendMessage(const RichText& content, const QString& sessionId, const QVariantMap& atUserDic,
                                   const QVariantMap& replyDic, SendCompletion completion);
    MTMessageEntityPtr sendMessage(const RichText& content, const QString& sessionId, SendCompletion completion)
    {
        return sendMessage(content, sessionId, {}, {}, std::move(completion));
    }
    MTMessageEntityPtr sendMessage(const RichText& content, const QString& sessionId, const QVariantMap& atUserDic,
                                   SendCompletion completion)
    {
        return sendMessage(content, sessionId, atUserDic, {}, std::move(completion));
    }
    MTMessageEntityPtr sendOneImageMessageByPath(const QString& path, const QString& sessionId,
                                                 SendCompletion completion);
    MTMessageEntityPtr sendByMsgEntity(const MTMessageEntityPtr& message, const QString& sessionId,
                                       SendCompletion completion);

    // ---- the incoming road ----
    // Normalises a received message in place (session type, content type, display text,
    // "src_id"/"at_imid" into info, service-account sessions) and returns it.
    MTMessageEntityPtr analysisMTMessageEntity(const MTMessageEntityPtr& message);
    // The handlers the pushes call; public so tests and other roads can feed them.
    void receiveMessage(const MTMessageEntityPtr& message);
    void receiveReadNotify(const QVariantMap& notice);
    void receiveRecall(const QVariantMap& recall);
    void receiveP2PCommand(const QVariant& push);
    // The recall steps. The stored message is read and rewritten without waiting; the
    // arrivals after a recall wait for it.
    void getRevokeMsgByMsgIDs(const QVariantList& msgIds, const QVariantMap& recall);
    void upCancelMessage(const QVariantMap& recall);
    void upSession(const QVariantMap& recall);

    // ---- unread and last messages ----
    quint64 unreadMessageCount() const { return m_unreadMessageCount; }
    quint64 getUnreadMessageCountForSessionID(const QString& sessionId) const;
    quint64 getUnreadMessgeCount() const;
    quint64 getUnreadMessgeCountContainShield() const;
    void clearUnreadMessagesForSessionID(const QString& sessionId);
    void removeSessionAndClearUnreadMessagesForSessionID(const QString& sessionId);
    void updateUnreadMessageCount();
    void reloadUnreadMessgeCount();
    void addUnreadMessageCountForSessionID(const QString& sessionId);
    void setLasteMessageContent(const QString& content, qint64 messageId, const QString& sessionId);
    // 0 when none is known.
    qint64 getLastMessageIDForSessionID(const QString& sessionId) const;
    QString getLastMessageContentForSessionID(const QString& sessionId) const;
    void resetLastMessageIDForSessionID(const QString& sessionId);
    // At logout: the last messages, and with them the unread counts and the input history
    // of the account that leaves.
    void clearLastMessageData();
    // Sets the @-me mark of a group session whose last message mentions the user.
    void handleAtMeBySession(const MTSessionEntityPtr& session);

    // ---- history ----
    // One page before fromMessageID (0: from the newest), newest first; from the store when its
    // ids are unbroken, else from the server (15 a page). None for an unknown session that
    // had to ask for its newest id. Exactly once, on the main queue.
    void getHistoryMessage(const QString& sessionId, qint64 fromMessageID, qint64 count, PageCompletion completion);

    // ---- inputs sent ----
    void addInputHistory(const RichText& input, const QString& sessionId);
    std::optional<RichText> getInputHistoryForSessionID(const QString& sessionId, quint64 index) const;

    MTUnreadMessageManager& unreadTable() { return m_unread; }
    MTLastMessageManager& lastMessageTable() { return m_lastMessages; }

signals:
    void unreadMessageCountChanged(quint64 newValue, quint64 oldValue);

protected:
    void observeValueForKeyPath(const QString& keyPath, const QVariant& newValue, const QVariant& oldValue) override;

private:
    MTMessageModule();
    void registerPushes();
    void publishUnreadCount();
    void p_loadUnreadMessages();
    void markUnreadAnswered();
    void p_saveUnreadMesage(const MTMessageEntityPtr& message,
                            std::function<void(const MTSessionEntityPtr&, const MTMessageEntityPtr&)> completion);
    void p_takeStoredMessage(const MTMessageEntityPtr& message,
                             const std::function<void(const MTSessionEntityPtr&, const MTMessageEntityPtr&)>& completion);
    void p_updateSessionWithMessage(const MTSessionEntityPtr& session, const MTMessageEntityPtr& message);
    void p_countAndAnnounce(const MTSessionEntityPtr& session, const MTMessageEntityPtr& message);
    void p_handleGroupNotice(const MTSessionEntityPtr& session, const MTMessageEntityPtr& message, qint64 type);
    void p_dropDismissedGroup(const MTSessionEntityPtr& session, const MTMessageEntityPtr& message);
    void p_finishSaveUnreadMessage(const MTSessionEntityPtr& session, const QString& sessionId);
    bool mentionsMe(const QString& text) const;
    void p_buildPage(const QString& sessionId, qint64 fromId, qint64 count, PageCompletion completion);
    void p_pageFromStored(const QString& sessionId, qint64 fromId, qint64 count, const QList<MTMessageEntityPtr>& local,
                          PageCompletion completion);
    static bool p_checkMessageIntegrity(const QList<MTMessageEntityPtr>& page, qint64 fromId, qint64 count);
    void p_checkoutMessageSenderInfo(const QList<MTMessageEntityPtr>& page, PageCompletion completion);
    MTMessageEntityPtr p_wrapSend(const MTMessageEntityPtr& message, SendCompletion completion);
    void p_onSent(const MTMessageEntityPtr& message);
    // The pushes' work in the order they came: a new message holds the work after it until
    // its row has committed, so that the rows of a burst share commits and nothing is
    // counted, announced or acknowledged before it is stored.
    struct ArrivalStep {
        std::function<void()> run; // empty while its message waits for the store
    };
    std::shared_ptr<ArrivalStep> p_queueArrival(std::function<void()> run);
    void p_runArrivals();
    // then(the stored message the recall names, or null) once it is read, before any arrival
    // queued behind the running one.
    void p_withRecalledMessage(const QVariantMap& recall, std::function<void(const MTMessageEntityPtr&)> then);
    void p_recallStoredMessage(const QVariantMap& recall, const MTMessageEntityPtr& message);

    MTLastMessageManager m_lastMessages;
    MTUnreadMessageManager m_unread;
    MTInputHistoryManager m_inputHistory;
    std::shared_ptr<P2PCommandDispatcher> m_p2p;
    std::unique_ptr<StoreMessageFlow> m_storeFlow;
    quint64 m_unreadMessageCount = 0;
    std::deque<std::shared_ptr<ArrivalStep>> m_arrivals;
};

} // namespace velune
