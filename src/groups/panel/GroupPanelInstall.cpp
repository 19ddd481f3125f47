/*
 * Connects the chat panes to the group panels through the shared chat hooks and prepares a group
 * chat when it opens. installGroupPanel stores the privacy lookup and fills four hooks, whose
 * lambdas capture nothing and look up the host, list or entity when called. groupChatOpened
 * requests the nicknames and, for some group types, the group's managers; after a reply that is
 * not empty, setManagerFlag passes the user's rights to the pane's page.
 */
#include "groups/panel/GroupPanelInstall.h"

#include "chat/ChatServices.h"
#include "chat/cache/GKChattingWindowManager.h"
#include "groups/GKGroupHttp.h"
#include "groups/GroupNicknames.h"
#include "groups/MTGroupModule.h"
#include "groups/panel/GKChattingContactListViewController.h"
#include "groups/panel/GKGroupDataWindow.h"
#include "groups/panel/GroupInfoPanelHost.h"
#include "login/VLTempUserModule.h"
#include "login/VLUserModule.h"
#include "shell/main/GKMainWindowController.h"
#include "model/MTGroupEntity.h"
#include "model/MTSessionEntity.h"
#include "web/ServerSettings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLayout>

#include <algorithm>

namespace velune {

// Keeps one list in a slot and uses it again for the next group. Without a group an existing list
// is emptied and the slot hidden; the result is then null if the slot holds no list.
GKChattingContactListViewController* showGroupMemberList(QWidget* slot, const MTSessionEntityPtr& session)
{
    auto* list = slot->findChild<GKChattingContactListViewController*>(QString(), Qt::FindDirectChildrenOnly);
    const auto group = session && session->sessionType() == 2
                           ? MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(session->originID())
                           : nullptr;
    if (!group) {
        if (list)
            list->setGroupEntity(nullptr);
        slot->hide();
        return list;
    }
    if (!list) {
        list = new GKChattingContactListViewController(slot);
        if (slot->layout())
            slot->layout()->addWidget(list);
        // The splitter may not squeeze the tiles together.
        slot->setMinimumWidth(std::max(slot->minimumWidth(), list->minimumWidth()));
    }
    list->setGroupEntity(group);
    slot->show();
    return list;
}

void installGroupPanel(std::function<qint64(const QString& sessionId)> privacy)
{
    GroupInfoPanelHost::setPrivacyLookup(std::move(privacy));
    ChatHooks& hooks = ChatServices::hooks();
    hooks.showChatInfoPanel = [](QWidget* pane, const MTSessionEntityPtr& session) {
        GroupInfoPanelHost::forPane(pane).showPanel(session);
    };
    hooks.closeChatInfoPanel = [](QWidget* pane) {
        // Uses existing() so that closing does not make a host for a pane that has never shown a
        // panel.
        if (auto* host = GroupInfoPanelHost::existing(pane))
            host->closeGroupInfoView();
    };
    hooks.showMemberList = [](QWidget* slot, const MTSessionEntityPtr& session) { showGroupMemberList(slot, session); };
    // The session must not be null here, unlike in showGroupMemberList. A peer is looked for among
    // the regular users first, then among the temporary ones; an id found in neither opens
    // nothing.
    hooks.clickTheUserIcon = [](QWidget* pane, const MTSessionEntityPtr& session) {
        if (session->sessionType() == 2) {
            if (const auto group = MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(session->originID()))
                GKGroupInfoManager::instance().showGroup(group);
            return;
        }
        auto user = VLUserModule::shareInstance().getOriginEntityWithOriginID(session->originID());
        if (!user)
            user = VLTempUserModule::shareInstance().getTempUserByImId(session->originID());
        if (user && GKMainWindowController::hasInstance())
            GKMainWindowController::instance().showUserInfoWindowInObj(pane, user);
    };
}

namespace {

// The page of the group's pane learns whether the user may recall others' messages, and for
// how long.
void setManagerFlag(const QString& sessionId)
{
    // The reply may come after the chat was closed, so pane and group are looked up anew by id,
    // and a missing one ends the call.
    const auto pane = GKChattingWindowManager::instance().chattingWindowForSessionID(sessionId);
    const auto group = MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(sessionId);
    if (!pane || !pane->paneMessageView() || !group)
        return;
    const QJsonObject flag{{QStringLiteral("isManager"), group->selfIsManager() ? QStringLiteral("1") : QStringLiteral("0")},
                           {QStringLiteral("managerTime"), ServerSettings::managerRecallTimeLimit()}};
    // Compact JSON has no line breaks, which the quoted script string could not hold.
    pane->paneMessageView()->evaluateJavaScript(
        QStringLiteral("setManagerFlag('%1')").arg(QString::fromUtf8(QJsonDocument(flag).toJson(QJsonDocument::Compact))));
}

} // namespace

void groupChatOpened(const QString& sessionId)
{
    GroupNicknames::getGroupMembersNickname(sessionId);
    const auto group = MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(sessionId);
    const quint64 kind = group ? group->vlGroupType() : 0;
    // Without a group the kind is 0 and the function ends here, so the group may be dereferenced
    // below. Kinds 2 to 6 go on.
    if (kind < 2 || kind > 6)
        return;
    // Captures the id only, so the reply keeps neither pane nor group alive by itself.
    const auto loaded = [sessionId](const QJsonObject& reply) {
        // A failed request keeps the page's flag.
        if (!reply.isEmpty())
            setManagerFlag(sessionId);
    };
    if (MTGroupModule::isTaxGroupType(*group))
        GKGroupHttp::requestTaxGroupInfo(sessionId, QStringLiteral("0"), loaded);
    else
        GKGroupHttp::loadGroupManagerByGroup(group, loaded);
}

} // namespace velune
