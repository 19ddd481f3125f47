/*
 * Keeps a group's members ordered by presence and draws them as a scrolling grid of name and
 * avatar tiles. The view's setGroupEntity fills the module from the user roster, forgets the
 * cached names and calls reloadContactListTableView, which sorts, names and lays out the tiles.
 * Presence pushes end in that same reload, gathered into one pass on the main queue, while a group
 * change notice goes through setGroupEntity again. Clicks, the menu and the geometry helpers work
 * on a member's index in the current order, which memberAt turns back into a record. Callbacks
 * that may answer late hold a weak m_alive and stop touching the object once it has expired.
 */
#include "groups/panel/GKChattingContactListViewController.h"

#include "contacts/GKUserInfoManager.h"
#include "contacts/StateMaintenanceManager.h"
#include "core/GKClientState.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "db/MTDatabaseUtil.h"
#include "groups/GroupChangeActions.h"
#include "groups/GroupTexts.h"
#include "groups/MTGroupModule.h"
#include "groups/panel/GroupPanelTexts.h"
#include "groups/panel/GroupPanelTiles.h"
#include "login/VLUserModule.h"
#include "model/MTGroupEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "shell/main/GKMainWindowController.h"
#include "ui/AvatarFaces.h"

#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace velune {

namespace pt = paneltexts;
namespace gt = grouptexts;

namespace {

// Lower ranks are listed first: state 1 gives 0, state 3 gives 1, and 2, 0 or an unexpected value
// gives 2, so unknown states share the end of the list.
int presenceRank(quint32 state)
{
    switch (state) {
    case 1: return 0;
    case 3: return 1;
    default: return 2;
    }
}

} // namespace

// A strict comparison: states of equal rank, such as 2 and 0, come before each other in neither
// direction.
bool GKChattingContactListModule::presenceBefore(quint32 a, quint32 b) { return presenceRank(a) < presenceRank(b); }

// A null group is only stored here; both lists keep their former content. For a real group the
// lists are filled at once and the names of unknown members follow when the user module answers.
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
        // The record with an empty name holds the member's place in the order until the answer
        // brings the name.
        auto record = MTUserEntity::create();
        record->setID(id);
        record->setRealName(QStringLiteral(""));
        m_groupUsers << record;
        missing << id;
    }
    // Both lists hold the same shared records, so a name set later through m_groupUsers shows in
    // m_showUserMember too.
    m_showUserMember = m_groupUsers;
    if (missing.isEmpty())
        return;
    // The weak pointer guards this: once the module is destroyed or overwritten by a new one, its
    // old flag is gone and a late answer is dropped.
    VLUserModule::shareInstance().getOriginEntityWithOriginIDsFromRemoteCompletion(
        missing, [this, alive = std::weak_ptr<bool>(m_alive)](QList<MTUserEntityPtr> users, bool) {
            if (alive.expired())
                return;
            // Matched by id against the list as it stands when the answer comes, so ids no longer
            // in it change nothing.
            for (const auto& answered : users)
                for (const auto& record : std::as_const(m_groupUsers))
                    if (record->ID() == answered->ID())
                        record->setRealName(answered->realName());
        });
}

// Unlike setGroupEntity this adds no placeholder records and fetches nothing: ids without a roster
// user are left out. Both lists are back in member order afterwards, so a sort has to follow.
void GKChattingContactListModule::updateData()
{
    m_groupUsers.clear();
    if (m_groupEntity)
        for (const QString& id : m_groupEntity->groupUserIds())
            if (auto user = VLUserModule::shareInstance().getOriginEntityWithOriginID(id))
                m_groupUsers << user;
    m_showUserMember = m_groupUsers;
}

// Reorders m_showUserMember only; m_groupUsers keeps the member order as the base for the next
// sort. Without a presence function the shown order stays as it is, and the completion is called
// either way.
void GKChattingContactListModule::sortGroupUserCompletion(const Presence& presence, const std::function<void()>& completion)
{
    if (presence) {
        // From the member order each time, each member's presence asked once: the same states
        // give the same order, however the pushes came.
        QList<std::pair<int, MTUserEntityPtr>> ranked;
        ranked.reserve(m_groupUsers.size());
        for (const auto& user : std::as_const(m_groupUsers))
            ranked.append({presenceRank(presence(user->ID())), user});
        // The sort must be stable so that members of equal rank keep their member order. Members
        // A, B, C, D with states 2, 1, 3, 1 get ranks 2, 0, 1, 0 and come out as B, D, C, A.
        std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        m_showUserMember.clear();
        for (const auto& entry : std::as_const(ranked))
            m_showUserMember.append(entry.second);
    }
    if (completion)
        completion();
}

GKChattingContactListViewController::GKChattingContactListViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("GKChattingContactListViewController"));
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("contactListTableView"));
    m_model = new GroupPanelRowsModel(this);
    // An arriving avatar goes to the model by its key, so the model has to exist before the faces,
    // and both before the delegate that draws from them.
    m_faces = new AvatarFaces(m_table->viewport(), [this](const QString& key) { m_model->avatarArrived(key); });
    m_delegate = new GroupPanelTileDelegate(m_model, m_faces, this, kCompactTiles);
    // The delegate reports a row and a slot within it; the row's first tile plus the slot is the
    // member index used everywhere else.
    m_delegate->clicked = [this](int row, int slot) { clickMember(m_model->firstTileOfRow(row) + slot); };
    m_delegate->doubleClicked = [this](int row, int slot) { onParticipanListDoubleClicked(m_model->firstTileOfRow(row) + slot); };
    m_table->setModel(m_model);
    m_table->setItemDelegate(m_delegate);
    m_table->horizontalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    m_table->setShowGrid(false);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setFrameShape(QFrame::NoFrame);
    // Per-pixel scrolling makes the single step below count pixels: 76 / 2 = 38, half a row for
    // each step. In per-item mode the same number would mean rows.
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->verticalScrollBar()->setSingleStep(kRowHeight / 2);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    m_table->setStyleSheet(QStringLiteral("QTableView { background-color: rgb(247, 247, 247); }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_table);
    // Five tiles side by side and the scroll bar: narrower, the names would run into each other.
    setMinimumWidth(GroupPanelTileDelegate::rowWidth(kCompactTiles) + m_table->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2);

    // The default source of states; setPresence can replace it, and the replacement is first used
    // at the next reload.
    m_presence = [](const QString& id) { return StateMaintenanceManager::instance().getUserStateForUserID(id); };
    // kRemoveItem is a position in this menu: send is 0, view 1, the separator 2 and remove 3. An
    // item inserted before the last one needs that constant changed as well.
    m_menu = new QMenu(this);
    m_menu->addAction(pt::kMemberSendMessage, this, [this] { sendMsgToUsers(m_clickedMember); });
    m_menu->addAction(pt::kMemberViewInfo, this, [this] { viewUserInfo(m_clickedMember); });
    m_menu->addSeparator();
    m_menu->addAction(pt::kMemberRemove, this, [this] { deleteGroupMember(m_clickedMember); });
    // The two memberAt overloads work in turn: the point gives an index or -1, and the index gives
    // a record or null, so a click beside the tiles opens no menu.
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const int member = memberAt(pos);
        if (memberAt(member))
            menuForMember(member)->popup(m_table->viewport()->mapToGlobal(pos));
    });

    connect(&StateMaintenanceManager::instance(), &StateMaintenanceManager::userStatesChanged, this,
            [this] { presenceChanged(); });
    // The notice only tells which session changed; its id is the group prefix plus the group id.
    // The members are then read from the group module's own entity, and notices for other groups
    // are ignored.
    NotificationCenter::defaultCenter().addObserver(this, gt::kNotificationMessageGroupChange, [this](const Notification& note) {
        const auto changed = note.userInfo.value(gt::kObjectKey).value<MTSessionEntityPtr>();
        const auto group = m_module.groupEntity();
        if (!changed || !group || changed->sessionID() != gt::kGroupSessionPrefix + group->ID())
            return;
        if (const auto stored = MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(group->ID()))
            setGroupEntity(stored);
    });
}

// The observer's lambda captures this, so it has to be gone before the widget is.
GKChattingContactListViewController::~GKChattingContactListViewController() { NotificationCenter::defaultCenter().removeObserver(this); }

void GKChattingContactListViewController::setGroupEntity(const MTGroupEntityPtr& group)
{
    m_module.setGroupEntity(group);
    // Setting null leaves the module's lists filled, so a fresh module takes its place. That also
    // replaces its m_alive, and answers still pending for the old one are dropped.
    if (!group)
        m_module = GKChattingContactListModule();
    // Members the roster lacks are not listed.
    m_module.updateData();
    // The cache is keyed by member id alone, while a nickname belongs to one group. It must be
    // emptied before the reload, or a member of two groups would keep the name from the former
    // one.
    m_names.clear();
    reloadContactListTableView();
}

void GKChattingContactListViewController::presenceChanged()
{
    // A burst of pushes costs one pass over the members, and a hidden list none until shown.
    if (!isVisible()) {
        m_staleWhileHidden = true;
        return;
    }
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    MainQueue::async([alive = std::weak_ptr<bool>(m_alive), this] {
        if (alive.expired())
            return;
        // Cleared before the reload, so a push that arrives from here on can queue another pass
        // instead of being lost.
        m_refreshQueued = false;
        // The list may have been hidden between the push and this block; then the work is left to
        // showEvent.
        if (isVisible())
            reloadContactListTableView();
        else
            m_staleWhileHidden = true;
    });
}

void GKChattingContactListViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Reads the mark and clears it in one step, so showing the list again without new pushes costs
    // no reload.
    if (std::exchange(m_staleWhileHidden, false))
        reloadContactListTableView();
}

// Sorts first, since tile indexes and getGroupUserList must describe the same order. Names are
// looked up once for each member and then come from m_names, so a presence change only moves
// tiles.
void GKChattingContactListViewController::reloadContactListTableView()
{
    m_staleWhileHidden = false;
    m_module.sortGroupUserCompletion(m_presence);
    const QList<MTUserEntityPtr>& members = m_module.getGroupUserList();
    const QString sessionId = m_module.groupEntity() ? gt::kGroupSessionPrefix + m_module.groupEntity()->ID() : QString();
    QList<GroupPanelRowsModel::Tile> tiles;
    tiles.reserve(members.size());
    for (const auto& member : members) {
        auto name = m_names.constFind(member->ID());
        if (name == m_names.cend())
            name = m_names.insert(member->ID(), sessionId.isEmpty() ? member->showName() : member->showNickNameBySessionId(sessionId));
        tiles.append({PanelTile{PanelTile::Member, member}, *name});
    }
    const int perRow = GroupPanelLayout::kTilesPerRow;
    QList<PanelRow> rows;
    // Rounds up: with five tiles a row, 11 members give (11 + 4) / 5 = 3 rows, and an empty list
    // gives none.
    for (int row = 0; row < (tiles.size() + perRow - 1) / perRow; ++row)
        rows.append({PanelRow::Grid, kRowHeight, row});
    // The tiles first: rows that stay and show other tiles are repainted, the others not.
    m_model->setTiles(tiles);
    m_model->setRows(rows);
}

// Posts the whole row with the clicked position in it. With five tiles a row and 12 members,
// member 7 gives first = 5, entries 5 to 9 and tag 2; member 11 gives entries 10 and 11 only.
void GKChattingContactListViewController::clickMember(int member)
{
    const int first = member - member % GroupPanelLayout::kTilesPerRow;
    QVariantList entries;
    for (int i = first; i < std::min(first + GroupPanelLayout::kTilesPerRow, m_model->tileCount()); ++i)
        entries << QVariant::fromValue(m_model->tile(i).entry);
    NotificationCenter::defaultCenter().post(pt::kClickGroupInfoUserIcon, nullptr,
                                             {{QStringLiteral("object"), entries},
                                              {QStringLiteral("tag"), member - first},
                                              {QStringLiteral("sessionID"), m_module.groupEntity()
                                                                                  ? gt::kGroupSessionPrefix + m_module.groupEntity()->ID()
                                                                                  : QString()}});
}

int GKChattingContactListViewController::memberAt(const QPoint& viewportPos) const
{
    const QModelIndex index = m_table->indexAt(viewportPos);
    const int first = index.isValid() ? m_model->firstTileOfRow(index.row()) : -1;
    if (first < 0)
        return -1;
    const int slot = m_delegate->slotAt(m_table->visualRect(index), viewportPos);
    // The last row may be short: with 12 tiles its first is 10, so slot 3 would be 13 and gives
    // -1.
    return slot >= 0 && first + slot < m_model->tileCount() ? first + slot : -1;
}

int GKChattingContactListViewController::tileCount() const { return m_model->tileCount(); }

QString GKChattingContactListViewController::tileText(int member) const
{
    return member >= 0 && member < m_model->tileCount() ? m_model->tile(member).text : QString();
}

// Cuts the text with the table's font and the width of the name's rectangle, so it is empty when
// the row has no rectangle.
QString GKChattingContactListViewController::shownTileText(int member) const
{
    const QRect name = nameRect(member);
    return name.isValid() ? GroupPanelTileDelegate::shownName(tileText(member), m_table->font(), name.width()) : QString();
}

QRect GKChattingContactListViewController::tileRect(int member) const
{
    // The row comes from the member index and the slot from what is left: with five tiles a row,
    // member 7 is in row 1, slot 2.
    const int row = m_model->rowOfTile(member);
    const QRect rect = row >= 0 ? m_table->visualRect(m_model->index(row)) : QRect();
    return rect.isValid() ? GroupPanelTileDelegate::tileRect(rect, member - m_model->firstTileOfRow(row), kCompactTiles) : QRect();
}

QRect GKChattingContactListViewController::nameRect(int member) const
{
    const int row = m_model->rowOfTile(member);
    const QRect rect = row >= 0 ? m_table->visualRect(m_model->index(row)) : QRect();
    return rect.isValid() ? GroupPanelTileDelegate::nameRect(rect, member - m_model->firstTileOfRow(row), kCompactTiles) : QRect();
}

void GKChattingContactListViewController::scrollToMember(int member)
{
    if (const int row = m_model->rowOfTile(member); row >= 0)
        m_table->scrollTo(m_model->index(row));
}

MTUserEntityPtr GKChattingContactListViewController::memberAt(int member) const
{
    const QList<MTUserEntityPtr>& members = m_module.getGroupUserList();
    return member >= 0 && member < members.size() ? members.at(member) : nullptr;
}

// One menu serves all tiles: the index is remembered for its actions and the remove item is shown
// or hidden anew at each call.
QMenu* GKChattingContactListViewController::menuForMember(int member)
{
    m_clickedMember = member;
    const auto entity = memberAt(member);
    const auto group = m_module.groupEntity();
    const QString me = GKClientState::shareInstance().userID();
    // The empty check keeps a missing user id from matching an empty creator id.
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

// Shares the double click's checks, so it does nothing on the own tile or without a main window.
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
    // Copied because the answer comes later, when the module may hold another group or none.
    const QString groupId = group->ID();
    GroupChangeActions::sendRemove(groupId, {member->ID()}, [this, alive = std::weak_ptr<bool>(m_alive), groupId](
                                                                  const GroupEditResult& result) {
        // A refusal names no members: nothing changes.
        if (!result.accepted() || result.members.isEmpty())
            return;
        // The stored group is updated even if this widget is gone by now; only the redraw at the
        // end needs it. The result's members replace the whole id list.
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
