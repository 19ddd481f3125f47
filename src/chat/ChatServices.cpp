#include "chat/ChatServices.h"

#include "chat/pane/PlaceholderMessageView.h"
#include "core/MainQueue.h"
#include "core/defaults/UserDefaults.h"
#include "im/requests/P2PRequests.h"
#include "login/GKUserPreferences.h"
#include "model/MTGroupEntity.h"
#include "screenshot/MTScreenCaptureModule.h"
#include "web/GKHttpModule.h"
#include "ui/FileDialogFolders.h"
#include "ui/FileDialogLook.h"

#include <QFileDialog>

#include <algorithm>

namespace velune {

namespace {

ChatMessageHub& emptyHub()
{
    static ChatMessageHub hub;
    return hub;
}

ChatMessageHub* g_hub = nullptr;
ChatMessageViewFactory g_viewFactory;

// Builds a fresh table each time. Hooks not assigned here, such as openChatHistory, showMemberList
// or openMeetingRoom, stay empty, and calling an empty std::function throws, so callers must test
// those first.
ChatHooks makeDefaultHooks()
{
    ChatHooks h;
    // No value means a failed request; an empty list would claim that the server does not know the
    // groups.
    h.fetchGroupsFromRemote = [](const QStringList&, auto completion) { completion(std::nullopt); };
    // Answers before it returns. Members that are not known locally are left out, so the list can
    // be shorter than the group, and a null group gives an empty list.
    h.resolveGroupMembers = [](const MTGroupEntityPtr& group, auto completion) {
        QList<MTUserEntityPtr> users;
        if (group)
            for (const QString& id : group->groupUserIds())
                if (auto user = ModelServices::users().getLocalAllUserByOriginID(id))
                    users << user;
        completion(users);
    };
    h.sendFileWithPath = [](const QString&, const QString&) { return false; };
    // Without the files subsystem the pane's file is never reported done, so it stays.
    h.sendOwnFileWithPath = [](const QString& path, const QString& sessionId, std::function<void(bool)>) {
        // Looks the hook up when called, so a sendFileWithPath installed later is used even while
        // this default stays.
        return ChatServices::hooks().sendFileWithPath(path, sessionId);
    };
    h.closeFileOrNoticeWindow = [] {};
    h.closeConferenceWindow = [](const QString&) {};
    h.runningMeetingSessionId = [] { return QString(); };
    h.leaveRunningMeeting = [] {};
    h.stopChattingTaskBySessionId = [](const QString&) {};
    h.currentChatingSessionID = [] { return QString(); };
    h.appIsActiveAndMainWindowIsKey = [] { return false; };
    h.updateSessionName = [](const QString&, const QString&) {};
    h.htmlPrePath = [] { return UserDefaults::standard().string(QStringLiteral("HtmlPrePath")); };
    h.msgSendKey = [] { return int(GKUserPreferences::defaultInstance().msgSendKey()); };
    h.chooseFiles = [](QWidget* window, bool multiple, const QStringList& suffixes, auto chosen) {
        // open() returns at once and the choice arrives later through filesSelected. Cancelling
        // does not emit that signal, so chosen is then not called.
        auto* dialog = new QFileDialog(window);
        localiseFileDialog(dialog);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        if (!suffixes.isEmpty()) {
            QStringList patterns;
            // Both spellings are listed for file systems that distinguish case: "png" gives "*.png
            // *.PNG".
            for (const QString& suffix : suffixes)
                patterns << QStringLiteral("*.") + suffix << QStringLiteral("*.") + suffix.toUpper();
            dialog->setNameFilter(patterns.join(QLatin1Char(' ')));
        }
        static const QStringList pictureSuffixes = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                                    QStringLiteral("gif"), QStringLiteral("bmp")};
        // all_of is true for an empty list, hence the separate test: no suffixes means any file,
        // not pictures. A single other suffix, as in png and pdf, also selects the general folder.
        const bool pictures = !suffixes.isEmpty() && std::all_of(suffixes.begin(), suffixes.end(), [](const QString& s) {
            return pictureSuffixes.contains(s.toLower());
        });
        dialog->setDirectory(FileDialogFolders::openFolder(pictures));
        QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [chosen](const QStringList& paths) {
            if (!paths.isEmpty())
                FileDialogFolders::remember(paths.first());
            chosen(paths);
        });
        dialog->open();
    };
    // Buttons not named here report false and so stay hidden.
    h.toolbarFeature = [](const QString& button) {
        // The screenshot buttons show where something can take a picture of the screen.
        if (button == QLatin1String("screenButton") || button == QLatin1String("screenExtendButton"))
            return MTScreenCaptureModule::shareInstance().hasGrabber();
        // Files stay hidden until something sends file messages. The almanac and the urgent-message
        // buttons stay hidden for good: nothing stands behind them for the peer.
        static const QStringList built = {QStringLiteral("imageButton"), QStringLiteral("emotionButton"),
                                          QStringLiteral("shakewindowButton")};
        return built.contains(button);
    };
    h.sendP2PCommand = [](const QString& fromId, const QString& toId, const QString& command) {
        std::make_shared<GKSendP2PCmdAPI>()->requestWithObject(QVariantList{fromId, toId, command}, {});
    };
    // Without the group module the preference reads as a failed request would: 0.
    h.loadGroupAtAllPreference = [](const QString&, auto completion) { completion(0); };
    h.loadGroupManagers = [](const MTGroupEntityPtr&, auto completion) { completion(); };
    // Exactly one of the two callbacks is meant to reach done: the reply on success, no value on
    // an error.
    h.requestRoomInfo = [](const QString& sessionId, auto done) {
        const QVariantMap fields = GKHttpModule::envelope(
            {{QStringLiteral("sessionid"), sessionId}, {QStringLiteral("roomType"), QStringLiteral("1")}});
        GKHttpModule::httpsPostWithUrl(
            GKHttpModule::baseUrl(WebHostKind::Business) + QStringLiteral("velune/allow/video/room/info.do"), fields,
            [done](const QJsonObject& reply) { done(reply); }, [done](const WebError&) { done(std::nullopt); });
    };
    return h;
}

// The table is built on first use. makeDefaultHooks() must not call hooks() while building, only
// inside the lambdas, or it would re-enter this initialisation.
ChatHooks& hookStorage()
{
    static ChatHooks hooks = makeDefaultHooks();
    return hooks;
}

} // namespace

quint64 ChatMessageHub::getLastMessageIDForSessionID(const QString&) const { return 0; }

std::optional<QTextDocumentFragment> ChatMessageHub::getInputHistoryForSessionID(const QString&, quint64) const
{
    return std::nullopt;
}

void ChatMessageHub::addInputHistory(const QTextDocumentFragment&, const QString&) {}

// As in the other sending methods of this class, the completion is dropped without being called;
// the null entity is the only sign that nothing was sent.
MTMessageEntityPtr ChatMessageHub::sendMessage(const OutgoingText&, const QString&, const QVariantMap&,
                                               const QVariantMap&, SendCompletion)
{
    return nullptr;
}

MTMessageEntityPtr ChatMessageHub::sendOneImageMessageByPath(const QString&, const QString&, SendCompletion)
{
    return nullptr;
}

MTMessageEntityPtr ChatMessageHub::sendCollectedEmotion(const QString&, const QString&, const QString&, SendCompletion)
{
    return nullptr;
}

void ChatMessageHub::loadMessageForMessageID(quint64, const QString&, MessageFound found)
{
    // Deferred even though the answer is already known, so found never runs inside the caller's
    // own call.
    MainQueue::async([found = std::move(found)] {
        if (found)
            found(nullptr);
    });
}

MTMessageEntityPtr ChatMessageHub::sendByMsgEntity(const MTMessageEntityPtr&, const QString&, SendCompletion)
{
    return nullptr;
}

void ChatMessageHub::getOfflineCancelMessage(const QString&) {}

// Chosen anew on each call, so a reference kept across setHub() may point to the former hub.
ChatMessageHub& ChatServices::hub() { return g_hub ? *g_hub : emptyHub(); }
namespace {
ChatAssistance* g_assistance = nullptr;
}
ChatAssistance& ChatServices::assistance()
{
    static ChatAssistance none;
    return g_assistance ? *g_assistance : none;
}
void ChatServices::setAssistance(ChatAssistance* assistance) { g_assistance = assistance; }
void ChatServices::setHub(ChatMessageHub* hub) { g_hub = hub; }
ChatHooks& ChatServices::hooks() { return hookStorage(); }
// Assigns into the same table, so references from hooks() stay valid, but every installed hook is
// lost. A running hook must not call this, as it would destroy itself.
void ChatServices::resetHooks() { hookStorage() = makeDefaultHooks(); }
// A separate copy; changing it leaves the live table alone.
ChatHooks ChatServices::defaultHooks() { return makeDefaultHooks(); }

std::unique_ptr<ChatMessageView> ChatServices::makeMessageView(QWidget* parent)
{
    if (g_viewFactory)
        return g_viewFactory(parent);
    return std::make_unique<PlaceholderMessageView>(parent);
}

// Affects only views made afterwards; an empty factory brings the placeholder back.
void ChatServices::setMessageViewFactory(ChatMessageViewFactory factory) { g_viewFactory = std::move(factory); }

} // namespace velune
