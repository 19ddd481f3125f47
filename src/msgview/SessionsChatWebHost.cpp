/*
 * Answers the message views' questions and requests by passing them to the session, message,
 * window and download modules. install registers the single instance with MsgViewServices, after
 * which the views reach these modules through it. Sessions and panes are looked up by id at each
 * call instead of being kept, so one that has gone shows up as null and leads to a default or to
 * nothing being done. The hooks privacyGroup, robot, signOn and messagesTabIsSeen take precedence
 * over the built-in answer when they are set.
 */
#include "msgview/SessionsChatWebHost.h"

#include "chat/cache/GKChattingWindowManager.h"
#include "chat/image/MTImageDownload.h"
#include "chat/pane/GKChattingViewController.h"
#include "core/Logging.h"
#include "db/MTDatabaseUtil.h"
#include "im/requests/message/HistoryRequests.h"
#include "login/VLUserConfig.h"
#include "login/VLUserModule.h"
#include "model/MTUserEntity.h"
#include "msgview/MsgViewTexts.h"
#include "model/MTSessionEntity.h"
#include "msgview/VLChatMessageView.h"
#include "sessions/GKMessageSendManager.h"
#include "sessions/MTMessageModule.h"
#include "sessions/MTSessionModule.h"
#include "shell/UtilToolsSession.h"
#include "shell/main/GKMainWindowController.h"

#include <QApplication>

#include <limits>

namespace velune {

SessionsChatWebHost& SessionsChatWebHost::instance()
{
    static SessionsChatWebHost host;
    return host;
}

void SessionsChatWebHost::install()
{
    // A bare pointer is handed over; it stays good because instance() keeps the host in a function
    // static.
    MsgViewServices::setHost(&instance());
    VLChatMessageView::install();
}

// GKChattingViewModule::kNewestEnd is the largest quint64, which does not fit the signed id the
// module takes. Values above the signed range therefore become 0, while an ordinary id such as 500
// goes through unchanged.
void SessionsChatWebHost::getHistoryMessage(const QString& sessionId, quint64 beforeId, int count,
                                            HistoryCompletion done)
{
    // The hub reads 0 as "from the newest message".
    const qint64 from = beforeId > quint64(std::numeric_limits<qint64>::max()) ? 0 : qint64(beforeId);
    MTMessageModule::shareInstance().getHistoryMessage(sessionId, from, count, std::move(done));
}

namespace {
// Null when no chat is open, when it has no window, or when its window is of another type. The
// pointer does not own the pane and relies on the window manager holding it, so use it at once and
// do not store it.
GKChattingViewController* currentPane()
{
    const QString id = MTSessionModule::shareInstance().currentChatingSessionID();
    if (id.isEmpty())
        return nullptr;
    return dynamic_cast<GKChattingViewController*>(
        GKChattingWindowManager::instance().chattingWindowForSessionID(id).get());
}
} // namespace

void SessionsChatWebHost::showDragBgView()
{
    if (auto* pane = currentPane())
        pane->showDragBgView();
}

void SessionsChatWebHost::hiddenDragBgView()
{
    if (auto* pane = currentPane())
        pane->hiddenDragBgView();
}

void SessionsChatWebHost::dragFileWithfilePath(const QString& path)
{
    if (auto* pane = currentPane())
        pane->dragFileWithfilePath(path);
}

bool SessionsChatWebHost::hasChattingPane(const QString& sessionId) const
{
    return GKChattingWindowManager::instance().chattingWindowForSessionID(sessionId) != nullptr;
}

// Without a hook the base class decides; isRobot works the same way.
bool SessionsChatWebHost::isPrivacyGroup(const QString& sessionId) const
{
    return privacyGroup ? privacyGroup(sessionId) : ChatWebHost::isPrivacyGroup(sessionId);
}

QString SessionsChatWebHost::ownerInfo() const
{
    // Falls back in two steps, so that there is an entity to write out: a fresh one when the
    // roster has none, then the login's id when the entity has none.
    MTUserEntityPtr me = VLUserModule::shareInstance().myUserEntity();
    if (!me)
        me = MTUserEntity::create();
    if (me->ID().isEmpty()) {
        // A copy: the roster's entity keeps what the roster says.
        auto copy = std::make_shared<MTUserEntity>(*me);
        copy->setID(VLUserConfig::sharedInstance().currentUserImid());
        if (copy->ID().isEmpty())
            Log::info(QStringLiteral("currentUserIMIDIsNil"));
        me = copy;
    }
    // May be null when no chat is open; the raw pointer passed below is covered by this shared
    // pointer for the length of the call.
    const MTSessionEntityPtr session =
        MTSessionModule::shareInstance().getSessionBySessionID(MTSessionModule::shareInstance().currentChatingSessionID());
    return me->toJsonByIsRobotSession(false, session.get());
}

void SessionsChatWebHost::loadMessageById(quint64 serverId, const QString& sessionId, MessagesCompletion done)
{
    // Ends without a request, and done is not called.
    if (serverId == 0 || sessionId.isEmpty())
        return;
    const MTSessionEntityPtr session = MTSessionModule::shareInstance().getSessionBySessionID(sessionId);
    // For a session not in the list the type is read from the id: "group_12" gives 2, an id
    // without that prefix gives 1.
    const qint32 type = session ? session->sessionType() : (sessionId.startsWith(QLatin1String("group_")) ? 2 : 1);
    const QString origin = MTSessionEntity::getOriginIDFromSessionID(sessionId);
    auto api = std::make_shared<GKGetMsgByMsgIDsAPI>();
    // The request takes the session type, the numeric origin id and a list of message ids, in this
    // order. Capturing this is fine for the static instance, which outlives the request.
    api->requestWithObject(
        QVariantList{uint(type), origin.toULongLong(), QVariantList{QVariant::fromValue(serverId)}},
        [this, done = std::move(done)](const QVariant& result, const std::optional<ImError>& error) {
            QList<MTMessageEntityPtr> found;
            if (!error)
                for (const QVariant& v : result.toList())
                    if (const auto m = v.value<MTMessageEntityPtr>())
                        found << m;
            // An error and a reply without messages end alike: the tip is shown and done gets an
            // empty list, so the caller can stop waiting.
            if (found.isEmpty()) {
                showTip(QApplication::activeWindow(), msgview::texts::kMessageNoRight);
                if (done)
                    done({});
                return;
            }
            // One id was asked for, so the first message is the one put into the database.
            MTDatabaseUtil::instance().insertMessagesInBackground({found.first()}, {});
            if (done)
                done(found);
        });
}

bool SessionsChatWebHost::isRobot(const QString& userId) const
{
    return robot ? robot(userId) : ChatWebHost::isRobot(userId);
}

bool SessionsChatWebHost::canRefreshWeb(const QString& sessionId) const
{
    const auto pane = std::dynamic_pointer_cast<GKChattingViewController>(
        GKChattingWindowManager::instance().chattingWindowForSessionID(sessionId));
    // A session without a chat pane has nothing to hold a refresh back, so the answer is true.
    return !pane || pane->canRefreshWeb();
}

QString SessionsChatWebHost::currentChatingSessionID() const
{
    return MTSessionModule::shareInstance().currentChatingSessionID();
}

// Decides whether the chat counts as being read. A hook replaces the window checks entirely;
// otherwise the main window must exist, show its first tab and be the active window.
bool SessionsChatWebHost::messagesAreSeen() const
{
    if (messagesTabIsSeen)
        return messagesTabIsSeen();
    // Another tab or another of the client's windows in front means the chat is not being read;
    // coming back to it reads what it shows.
    return GKMainWindowController::hasInstance() && GKMainWindowController::instance().selectedIndexInLeftBar() == 0 &&
           UtilTools::appIsActiveAndMainWindowIsKey();
}

void SessionsChatWebHost::sendSessionReadACK(const QString& sessionId)
{
    MTSessionModule::shareInstance().sendSessionReadACK(sessionId);
}

void SessionsChatWebHost::clearUnreadMessagesForSessionID(const QString& sessionId)
{
    MTMessageModule::shareInstance().clearUnreadMessagesForSessionID(sessionId);
}

qint64 SessionsChatWebHost::storedSessionLastMsgID(const QString& sessionId) const
{
    const auto session = MTSessionModule::shareInstance().getSessionBySessionID(sessionId);
    // 0 stands for an unknown session.
    return session ? session->lastMsgID() : 0;
}

void SessionsChatWebHost::cancelMessage(const MTMessageEntityPtr& message, const QString& sessionId)
{
    const MTSessionEntityPtr session = MTSessionModule::shareInstance().getSessionBySessionID(sessionId);
    if (message && session)
        GKMessageSendManager::instance().p_cancelMessage(message, session);
}

void SessionsChatWebHost::loadThumbnail(const QString& url, const MTMessageEntityPtr& message)
{
    // The download tells the message's open pane itself once the picture is cached.
    MTImageDownload::shareInstance().loadFileWithURL(url, message, [](const QString&, const QImage&, const auto&) {});
}

void SessionsChatWebHost::reloadImage(const QString& url, const MTMessageEntityPtr& message,
                                      std::function<void()> done)
{
    MTImageDownload::shareInstance().loadFileWithURL(
        url, message, [done = std::move(done)](const QString& path, const QImage& image, const auto&) {
            // A path or an image alone is enough to count as loaded. When both are missing done is
            // not called, so a caller must not wait for it as a sign of failure.
            if ((!path.isEmpty() || !image.isNull()) && done)
                done();
        });
}

void SessionsChatWebHost::authLoginToJumpUrl(const QString& url, SignOnCompletion done)
{
    if (signOn)
        signOn(url, std::move(done));
    else
        ChatWebHost::authLoginToJumpUrl(url, std::move(done));
}

void SessionsChatWebHost::playAudioByPath(const QString& path)
{
    // Asking hasInstance first keeps a sound request from reaching for a main window that does not
    // exist yet; the two stop calls below do the same.
    if (GKMainWindowController::hasInstance())
        GKMainWindowController::instance().playAudioByPath(path);
}

void SessionsChatWebHost::stopPlayAudio()
{
    if (GKMainWindowController::hasInstance())
        GKMainWindowController::instance().stopPlayAudio();
}

void SessionsChatWebHost::stopPlayAudioByPath(const QString& path)
{
    if (GKMainWindowController::hasInstance())
        GKMainWindowController::instance().stopPlayAudioByPath(path);
}

} // namespace velune
