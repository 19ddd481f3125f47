/*
 * Connects the group store to the login, chat, contacts and main window code, mostly by handing
 * callbacks to their hooks. Two pieces of state are shared by these callbacks: the privacy flags,
 * filled when a group's preferences arrive and read by the chat page and the group panel, and the
 * contacts tree's group module, which holds the ids the user administers. Both are emptied at
 * logout so that the next user starts without them. Installing happens once, while the main
 * window's hooks are set at login success.
 */
#include "groups/wiring/GroupsInstall.h"

#include "chat/ChatServices.h"
#include "contacts/ContactsInstall.h"
#include "contacts/OutlineviewData.h"
#include "core/NotificationCenter.h"
#include "groups/GKGroupHttp.h"
#include "groups/GKGroupVCModule.h"
#include "groups/GroupTexts.h"
#include "groups/GroupsWiring.h"
#include "groups/MTGroupModule.h"
#include "groups/panel/GroupDetailsViewController.h"
#include "groups/panel/GroupPanelInstall.h"
#include "login/GKLoginManager.h"
#include "login/LoginTexts.h"
#include "login/VLUserConfig.h"
#include "model/MTGroupEntity.h"
#include "msgview/SessionsChatWebHost.h"
#include "sessions/MTSessionModule.h"
#include "shell/VLLogoutCleanup.h"
#include "shell/main/GKLeftBarViewController.h"
#include "shell/main/GKMainWindowController.h"
#include "shell/main/ShellSessions.h"

#include <QHash>

namespace velune {

namespace {

// Per group session: whether its members are hidden from other members ("isPrivate").
QHash<QString, bool>& privacyFlags()
{
    static QHash<QString, bool> flags;
    return flags;
}

// Stores the privacy flag whether or not a callback is given, so a caller that only wants atAll
// refreshes the flag as well. The answer arrives later; until then readers of the flag use their
// own default.
void readGroupPreferences(const QString& sessionId, std::function<void(int atAll)> atAll = {})
{
    GKGroupHttp::loadGroupPreByGroupId(sessionId, [sessionId, atAll](const QVariantMap& pre) {
        // A missing isPrivate reads as 0 and is stored as not private, which differs from having
        // no entry at all: without an entry the readers assume private.
        privacyFlags().insert(sessionId, pre.value(QStringLiteral("isPrivate")).toInt() != 0);
        if (atAll)
            atAll(pre.value(QStringLiteral("atAll")).toInt());
    });
}

void installChatHooks()
{
    ChatHooks& hooks = ChatServices::hooks();
    hooks.fetchGroupsFromRemote = [](const QStringList& ids, auto completion) {
        MTGroupModule::shareInsatnce().getOriginEntityWithOriginIDsFromRemoteCompletion(
            ids, [completion](QList<MTGroupEntityPtr> groups, std::optional<ImError> error) {
                // An error is passed on as no value, so that the chat side can tell it from a
                // successful answer with no groups.
                if (error)
                    completion(std::nullopt);
                else
                    completion(groups);
            });
    };
    hooks.resolveGroupMembers = [](const MTGroupEntityPtr& group, auto completion) {
        GKGroupVCModule::resetGroupNameByGroup(group, completion);
    };
    hooks.updateSessionName = [](const QString& sessionId, const QString& name) {
        MTSessionModule::shareInstance().updateSessionUpdateName(sessionId, name);
    };
    hooks.loadGroupAtAllPreference = [](const QString& sessionId, auto completion) {
        readGroupPreferences(sessionId, completion);
    };
    hooks.loadGroupManagers = [](const MTGroupEntityPtr& group, auto completion) {
        // Completes at once without a group, so the caller isn't left waiting for an answer that
        // no request would bring.
        if (!group) {
            completion();
            return;
        }
        // The answer's content is not passed on; the completion only says that the request is
        // over.
        GKGroupHttp::loadGroupManagerByGroup(group, [completion](const QJsonObject&) { completion(); });
    };
}

void installPageQuestions()
{
    auto& host = SessionsChatWebHost::instance();
    host.privacyGroup = [](const QString& sessionId) {
        const auto group = MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(sessionId);
        // An unknown group and a group the user manages are never private to the user, whatever
        // the stored flag says.
        if (!group || group->selfIsManager())
            return false;
        // Not read yet counts as private, as a failed read does.
        return privacyFlags().value(sessionId, true);
    };
    host.robot = [](const QString& userId) { return VLUserConfig::sharedInstance().getRobotInfoByImid(userId).has_value(); };
}

// The groups the user administers, as the back end knows them, for the contacts tree; only
// while the contacts tab is there.
void loadManagedGroups()
{
    if (!contactsTab())
        return;
    GKGroupHttp::getMyManageGroupsSuccess([](const QStringList& ids) {
        // The ids are stored before the notification goes out, so that whoever rebuilds the tree
        // on it already finds them.
        contactsGroupsModule().myServerGroups = ids;
        NotificationCenter::defaultCenter().post(grouptexts::kAddressBookRefresh);
    });
}

// "我的群聊" of the contacts tree, and the group page a group node opens there.
void installContactsGroups()
{
    setContactsGroupNodes([] {
        QList<OutlineviewDataPtr> sections;
        // Cutting the title at the first bracket gives the stable id: a section named "A(3)" gets
        // "groups:A" and keeps it when the title becomes "A(4)".
        for (const GroupOutlineSection& section : contactsGroupsModule().getAllOutLineGroups()) {
            // The title carries the count; the id stays the same so that an open section stays open.
            auto node = OutlineviewData::make(section.name, QStringLiteral("groups:") + section.name.section(u'(', 0, 0),
                                              OutlineviewData::Department);
            for (const auto& group : section.groups) {
                auto row = OutlineviewData::make(GKGroupVCModule::groupNameByGroup(group), group->ID(), OutlineviewData::Group);
                row->group = group;
                node->array << row;
            }
            sections << node;
        }
        return sections;
    });
    // Choosing the group on the page leaves the contacts: the left bar item is switched first,
    // then the group's chat opens.
    setContactsGroupPage([](QWidget* parent, const MTGroupEntityPtr& group) -> QWidget* {
        auto* page = new GroupDetailsViewController(parent);
        page->groupInfoPageSelectUserEntity = [](const MTGroupEntityPtr& chosen) {
            auto& main = GKMainWindowController::instance();
            main.leftBarViewController()->changeLeftBarItemUIByTag(0);
            main.openGroupChatWithGroup(chosen->ID());
        };
        page->setGroupData(group);
        return page;
    });
}

} // namespace

// One module for the whole run, made at first use. The tree's nodes and the loading of
// administered groups have to share it, or the loaded ids would never reach the tree.
GKGroupVCModule& contactsGroupsModule()
{
    static GKGroupVCModule module;
    return module;
}

void installGroups()
{
    // A second call would register the login observer again. The flag is set before the work
    // starts, so a call made during installation returns too.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    auto& store = MTGroupModule::shareInsatnce();
    SessionServices::setGroups(&store);
    ModelServices::setGroups(&store);
    GKLoginManager::setSeam(LoginSeam::GroupModule, [] { MTGroupModule::shareInsatnce(); });
    VLLogoutCleanup::instance().setStep(VLLogoutCleanup::Step::Groups, [] {
        // Clears the store together with what was derived from it for this user. A flag left
        // behind would answer for the next user until that group's preferences were read again.
        MTGroupModule::shareInsatnce().clearGroup();
        privacyFlags().clear();
        // The next user's administered groups are asked for again.
        contactsGroupsModule().myServerGroups.reset();
    });
    installChatHooks();
    installPageQuestions();
    // The panel gets 1 for private and 0 for not, with 1 for a group not read yet. Unlike the chat
    // page's question, this one makes no exception for managers.
    installGroupPanel([](const QString& sessionId) -> qint64 { return privacyFlags().value(sessionId, true) ? 1 : 0; });
    installContactsGroups();
    // A group that left this client takes its pane and its row along.
    GroupsWiring::setSessionLeft([](const QString& sessionId) {
        // The pane goes even without a main window; the running tasks and the session's row are
        // touched only when there is one.
        ShellChatPanes::instance().removeChattingWindowForSessionID(sessionId);
        if (GKMainWindowController::hasInstance()) {
            GKMainWindowController::instance().stopChattingTaskBySessionId(sessionId);
            GKMainWindowController::instance().removeSessionFromSessionId(sessionId, true);
        }
    });
    // A group's robots and preferences when its chat opens (the company's robots come with the
    // login window's IM login).
    static QObject owner;
    // Waiting for the login success keeps installGroups from asking for the main window itself.
    // The owner is static because the observer has to outlive this function.
    NotificationCenter::defaultCenter().addObserver(&owner, LoginTexts::kLoginSuccess, [](const Notification&) {
        GKMainWindowController::instance().hooks().loadManagedGroups = loadManagedGroups;
        // Reading the preferences at each opening fills the flag that the page and the panel ask
        // for; without it the group would go on counting as private there.
        GKMainWindowController::instance().hooks().addGroupChatOpenedStep(QStringLiteral("groups"), [](const QString& sessionId) {
            GKGroupHttp::loadRobotDataByGroupId(sessionId);
            readGroupPreferences(sessionId);
            groupChatOpened(sessionId);
        });
    });
}

} // namespace velune
