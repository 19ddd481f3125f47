#include "groups/panel/GKChattingContactListViewController.h"

#include "contacts/GKUserInfoManager.h"
#include "contacts/StateMaintenanceManager.h"
#include "core/GKClientState.h"
#include "core/NotificationCenter.h"
#include "db/MTDatabaseUtil.h"
#include "groups/GroupChangeActions.h"
#include "groups/GroupTexts.h"
#include "groups/MTGroupModule.h"
#include "groups/panel/GroupPanelTexts.h"
#include "groups/panel/VLChatUserCell.h"
#include "login/VLUserModule.h"
#include "model/MTGroupEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "shell/main/GKMainWindowController.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace velune {

namespace pt = paneltexts;
namespace gt = grouptexts;

namespace {

int presenceRank(quint32 state)
{
    switch (state) {
    case 1: return 0;
    case 3: return 1;
    default: return 2;
    }
}

} // namespace

bool GKChattingContactListModule::presenceBefore(quint32 a, quint32 b) { return presenceRank(a) < presenceRank(b); }

void GKChattingContactListModule::setGroupEntity(const MTGroupEntityPtr& group)
{
    m_groupEntity = group;
    if (!group)
        return;
    m_groupUsers.clear();
    QStringList missing;
    for (const QString& id : group->groupUserIds()) {
        if (auto user = VLUserModule::shareInstance().getOriginEntityWithOriginID(id)) {
            m_groupUsers << user;
            continue;
        }
        auto record = MTUserEntity::create();
        record->setID(id);
        record->setRealName(QStringLiteral(""));
        m_groupUsers << record;
        missing << id;
    }
    m_showUserMember = m_groupUsers;
    if (missing.isEmpty())
        return;
    VLUserModule::shareInstance().getOriginEntityWithOriginIDsFromRemoteCompletion(
        missing, [this, alive = std::weak_ptr<bool>(m_alive)](QList<MTUserEntityPtr> users, bool) {
            if (alive.expired())
                return;
            for (const auto& answered : users)
                for (const auto& record : std::as_const(m_groupUsers))
                    if (record->ID() == answered->ID())
                        record->setRealName(answered->realName());
        });
}

void GKChattingContactListModule::updateData()
{
    m_groupUsers.clear();
    if (m_groupEntity)
        for (const QString& id : m_groupEntity->groupUserIds())
            if (auto user = VLUserModule::shareInstance().getOriginEntityWithOriginID(id))
                m_groupUsers << user;
    m_showUserMember = m_groupUsers;
}

void GKChattingContactListModule::sortGroupUserCompletion(const Presence& presence, const std::function<void()>& completion)
{
    if (presence)
        std::stable_sort(m_showUserMember.begin(), m_showUserMember.end(),
                         [&presence](const MTUserEntityPtr& a, const MTUserEntityPtr& b) {
                             return presenceBefore(presence(a->ID()), presence(b->ID()));
                         });
    if (completion)
        completion();
}

GKChattingContactListViewController::GKChattingContactListViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("GKChattingContactListViewController"));
    m_table = new QTableWidget(0, 1, this);
    m_table->setObjectName(QStringLiteral("contactListTableView"));
    m_table->horizontalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    m_table->setShowGrid(false);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->verticalScrollBar()->setSingleStep(kRowHeight / 2);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setStyleSheet(QStringLiteral("QTableWidget { background-color: rgb(247, 247, 247); }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_table);
    // Five tiles side by side and the scroll bar: narrower, the tiles would run into each other.
    VLChatUserCell probe;
    probe.setCompact();
    setMinimumWidth(probe.minimumSizeHint().width() + m_table->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2);

    m_presence = [](const QString& id) { return StateMaintenanceManager::instance().getUserStateForUserID(id); };
    m_menu = new QMenu(this);
    m_menu->addAction(pt::kMemberSendMessage, this, [this] { sendMsgToUsers(m_clickedMember); });
    m_menu->addAction(pt::kMemberViewInfo, this, [this] { viewUserInfo(m_clickedMember); });
    m_menu->addSeparator();
    m_menu->addAction(pt::kMemberRemove, this, [this] { deleteGroupMember(m_clickedMember); });

    connect(&StateMaintenanceManager::instance(), &StateMaintenanceManager::userStatesChanged, this,
            [this] { reloadContactListTableView(); });
    NotificationCenter::defaultCenter().addObserver(this, gt::kNotificationMessageGroupChange, [this](const Notification& note) {
        const auto changed = note.userInfo.value(gt::kObjectKey).value<MTSessionEntityPtr>();
        const auto group = m_module.groupEntity();
        if (!changed || !group || changed->sessionID() != gt::kGroupSessionPrefix + group->ID())
            return;
        if (const auto stored = MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(group->ID()))
            setGroupEntity(stored);
    });
}

GKChattingContactListViewController::~GKChattingContactListViewController() { NotificationCenter::defaultCenter().removeObserver(this); }

void GKChattingContactListViewController::setGroupEntity(const MTGroupEntityPtr& group)
{
    m_module.setGroupEntity(group);
    if (!group)
        m_module = GKChattingContactListModule();
    // Members the roster lacks are not listed.
    m_module.updateData();
    reloadContactListTableView();
}

void GKChattingContactListViewController::reloadContactListTableView()
{
    m_module.sortGroupUserCompletion(m_presence);
    const QList<MTUserEntityPtr>& members = m_module.getGroupUserList();
    const int perRow = VLChatUserCell::kSlots;
    const int rows = int((members.size() + perRow - 1) / perRow);
    m_table->setRowCount(rows);
    const QString sessionId = m_module.groupEntity() ? gt::kGroupSessionPrefix + m_module.groupEntity()->ID() : QString();
    for (int row = 0; row < rows; ++row) {
        // Rows are reused: a presence change redraws the tiles, not the widgets.
        auto* tiles = qobject_cast<VLChatUserCell*>(m_table->cellWidget(row, 0));
        if (!tiles) {
            tiles = new VLChatUserCell;
            tiles->setCompact();
            for (int slot = 0; slot < perRow; ++slot) {
                QPushButton* button = tiles->button(slot);
                button->setProperty("member", row * perRow + slot);
                button->installEventFilter(this);
            }
            m_table->setCellWidget(row, 0, tiles);
        }
        m_table->setRowHeight(row, kRowHeight);
        QList<PanelTile> entries;
        for (const auto& member : members.mid(qsizetype(row) * perRow, perRow))
            entries << PanelTile{PanelTile::Member, member};
        tiles->setUsers(entries);
        tiles->setGroupId(sessionId);
        for (int slot = 0; slot < perRow; ++slot)
            tiles->setUserAtIndex(slot, slot < entries.size() ? std::optional<PanelTile>(entries.at(slot)) : std::nullopt);
    }
}

bool GKChattingContactListViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonDblClick && event->type() != QEvent::ContextMenu)
        return QWidget::eventFilter(watched, event);
    const int member = watched->property("member").toInt();
    if (!memberAt(member))
        return false;
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            return false;
        onParticipanListDoubleClicked(member);
        return true;
    }
    menuForMember(member)->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
    return true;
}

VLChatUserCell* GKChattingContactListViewController::tileRow(int member) const
{
    return member >= 0 ? qobject_cast<VLChatUserCell*>(m_table->cellWidget(member / VLChatUserCell::kSlots, 0)) : nullptr;
}

MTUserEntityPtr GKChattingContactListViewController::memberAt(int member) const
{
    const QList<MTUserEntityPtr>& members = m_module.getGroupUserList();
    return member >= 0 && member < members.size() ? members.at(member) : nullptr;
}

QMenu* GKChattingContactListViewController::menuForMember(int member)
{
    m_clickedMember = member;
    const auto entity = memberAt(member);
    const auto group = m_module.groupEntity();
    const QString me = GKClientState::shareInstance().userID();
    const bool creator = group && !me.isEmpty() && group->groupCreatorId() == me;
    m_menu->actions().at(kRemoveItem)->setVisible(creator && entity && entity->ID() != me);
    return m_menu;
}

void GKChattingContactListViewController::onParticipanListDoubleClicked(int index)
{
    const auto member = memberAt(index);
    if (!member || member->ID() == GKClientState::shareInstance().userID() || !GKMainWindowController::hasInstance())
        return;
    GKMainWindowController::instance().openUserChatWithUser(member->ID());
}

void GKChattingContactListViewController::sendMsgToUsers(int index) { onParticipanListDoubleClicked(index); }

void GKChattingContactListViewController::viewUserInfo(int index)
{
    if (const auto member = memberAt(index))
        GKUserInfoManager::instance().showUser(member, this);
}

void GKChattingContactListViewController::deleteGroupMember(int index)
{
    const auto member = memberAt(index);
    const auto group = m_module.groupEntity();
    if (!member || !group)
        return;
    const QString groupId = group->ID();
    GroupChangeActions::sendRemove(groupId, {member->ID()}, [this, alive = std::weak_ptr<bool>(m_alive), groupId](
                                                                  const GroupEditResult& result) {
        // A refusal names no members: nothing changes.
        if (!result.accepted() || result.members.isEmpty())
            return;
        auto& store = MTGroupModule::shareInsatnce();
        const auto stored = store.getOriginEntityWithOriginID(groupId);
        if (!stored)
            return;
        stored->setGroupUserIds(result.members);
        store.addMaintainOriginEntities({stored});
        // Written through, so a restart does not bring the member back before the next refresh.
        MTDatabaseUtil::instance().insertGroupsInBackground({stored});
        if (!alive.expired())
            setGroupEntity(stored);
    });
}

} // namespace velune
