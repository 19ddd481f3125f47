/*
 * Shows the sheet in which people, departments or chats are picked, and passes the confirmed picks
 * on to the operations object. The caller sets the public fields first; beginSheet() then loads
 * the lists and opens the window. The tree's rows carry indexes into m_rows, and a click goes
 * through the limits to the model's selectItem(), after which the icons, the picked list, the
 * counter and the OK button are brought up to date. The model is shared with the operations, so
 * the picks need no copying. OK closes the sheet, announces the picks in the modes that need it
 * and dispatches the operation.
 */
#include "groups/picker/GKAddChatGroupWindowController.h"

#include "core/GKClientState.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "groups/MTGroupModule.h"
#include "groups/picker/GKAddChatGroupOperations.h"
#include "groups/picker/PickerRows.h"
#include "groups/picker/PickerTexts.h"
#include "model/MTGroupEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "ui/VLTextPopoverManager.h"
#include "web/ServerSettings.h"
#include "web/UserData.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace velune {

namespace pt = pickertexts;
using M = PickerMode;

namespace {
// Shared by the tree and the picked list, so that an entry has the same height on both sides.
constexpr int kRowHeight = 50;
// Under this role a tree row stores its index in m_rows, not the entry itself; itemOf() turns it
// back.
constexpr int kItemRole = Qt::UserRole + 1;
} // namespace

// Builds and connects the widgets without loading anything. The handlers use m_model directly, and
// it is null until model() is first called, so windowDidLoad() has to run before the window takes
// input.
GKAddChatGroupWindowController::GKAddChatGroupWindowController(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("GKAddChatGroupWindowController"));
    setWindowTitle(pt::kWindowTitle);
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#GKAddChatGroupWindowController, #leftCustomView, #rightView { background: white; }"));
    resize(660, 500);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_split = new QSplitter(Qt::Horizontal, this);
    // Keeps either side from being dragged down to nothing with the splitter.
    m_split->setChildrenCollapsible(false);
    m_split->setHandleWidth(1);
    m_split->setStyleSheet(QStringLiteral("QSplitter::handle { background: rgb(230,230,230); }"));
    layout->addWidget(m_split);

    auto* left = new QWidget(m_split);
    left->setObjectName(QStringLiteral("leftCustomView"));
    left->setMinimumWidth(306);
    left->setMaximumWidth(380);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(12, 14, 6, 12);
    leftLayout->setSpacing(10);
    m_search = new QLineEdit(left);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(pt::kSearchPlaceholder);
    m_search->setClearButtonEnabled(true);
    m_search->setFixedHeight(28);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: rgb(240,240,240); border: none; border-radius: 14px; padding: 0 12px; }"));
    leftLayout->addWidget(m_search);
    auto* loading = new QLabel(QStringLiteral("…"), left);
    loading->setObjectName(QStringLiteral("loadingIndicator"));
    loading->setAlignment(Qt::AlignCenter);
    m_loading = loading;
    leftLayout->addWidget(m_loading);
    m_tree = new QTreeWidget(left);
    m_tree->setObjectName(QStringLiteral("mainOutlineView"));
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->setIndentation(14);
    m_tree->setFrameShape(QFrame::NoFrame);
    // Picks are shown by the cells' icons and the right-hand list, so Qt's own row selection is
    // switched off. Clicks still arrive through itemClicked.
    m_tree->setSelectionMode(QAbstractItemView::NoSelection);
    m_tree->setFocusPolicy(Qt::NoFocus);
    m_tree->setExpandsOnDoubleClick(false);
    m_tree->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_tree->setStyleSheet(QStringLiteral("QTreeWidget { background: white; } QTreeWidget::item:hover { background: rgb(245,245,245); }"));
    leftLayout->addWidget(m_tree, 1);

    auto* right = new QWidget(m_split);
    right->setObjectName(QStringLiteral("rightView"));
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(16, 14, 16, 14);
    rightLayout->setSpacing(8);
    auto* head = new QHBoxLayout;
    m_title = new QLabel(pt::kWindowTitle, right);
    m_title->setObjectName(QStringLiteral("titleTF"));
    m_title->setStyleSheet(QStringLiteral("font-size: 15px; color: rgb(3,3,3);"));
    m_count = new QLabel(right);
    m_count->setObjectName(QStringLiteral("selectedNumTF"));
    m_count->setStyleSheet(QStringLiteral("color: rgb(151,151,151);"));
    head->addWidget(m_title);
    head->addStretch();
    head->addWidget(m_count);
    rightLayout->addLayout(head);
    m_picked = new QListWidget(right);
    m_picked->setObjectName(QStringLiteral("selectUserTableView"));
    m_picked->setFrameShape(QFrame::NoFrame);
    m_picked->setSelectionMode(QAbstractItemView::NoSelection);
    m_picked->setFocusPolicy(Qt::NoFocus);
    m_picked->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    rightLayout->addWidget(m_picked, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel = new QPushButton(pt::kCancel, right);
    m_cancel->setObjectName(QStringLiteral("cancelBtn"));
    m_ok = new QPushButton(pt::kOk, right);
    m_ok->setObjectName(QStringLiteral("sureBtn"));
    // Return presses this button, also from the search field, as long as it is enabled.
    m_ok->setDefault(true);
    for (QPushButton* b : {m_cancel, m_ok})
        b->setFixedSize(80, 30);
    m_ok->setStyleSheet(QStringLiteral("QPushButton { background: rgb(58,123,213); color: white; border: none; border-radius: 4px; }"
                                       "QPushButton:disabled { background: rgb(180,200,230); }"));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_ok);
    rightLayout->addLayout(buttons);
    m_split->setSizes({330, 330});

    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { clickTheOutlineView(item); });
    // Open departments are remembered by node and not by row, because reloadTree() destroys the
    // rows. The stored pointers are only compared, not followed.
    connect(m_tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        if (const PickerItem* p = itemOf(item); p && p->node)
            m_expanded.insert(p->node.get());
    });
    connect(m_tree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        if (const PickerItem* p = itemOf(item); p && p->node)
            m_expanded.remove(p->node.get());
    });
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) { searchTextChanged(text); });
    connect(m_ok, &QPushButton::clicked, this, [this] { pressOKBtnOnAddChatGroup(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { pressCancelBtnOnAddChatGroup(); });
}

GKAddChatGroupWindowController::~GKAddChatGroupWindowController() = default;

std::shared_ptr<GKAddChatGroupModel> GKAddChatGroupWindowController::model()
{
    // Made on first use, so a caller can fill in the model, such as its group, before the sheet
    // begins.
    if (!m_model)
        m_model = std::make_shared<GKAddChatGroupModel>();
    return m_model;
}

void GKAddChatGroupWindowController::beginSheet()
{
    // Loading comes first, so the title, the button state and the lists that need no request are
    // in place when the window appears.
    windowDidLoad();
    open();
}

QList<MTUserEntityPtr> GKAddChatGroupWindowController::membersWithoutMe() const
{
    // Works on a copy: groupUsers keeps the user, and the counts based on it stay the same.
    QList<MTUserEntityPtr> list = groupUsers;
    const QString me = GKClientState::shareInstance().userID();
    const QString centreId = UserData::instance().cUserId;
    // The user is recognised by IM id or by the web account's id. An empty account id is not
    // compared, as it would match a member whose own userId is empty. Only the first match is
    // removed.
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list.at(i) && (list.at(i)->ID() == me || (!centreId.isEmpty() && list.at(i)->userId() == centreId))) {
            list.removeAt(i);
            break;
        }
    return list;
}

void GKAddChatGroupWindowController::windowDidLoad()
{
    auto m = model();
    // The operations share this model, but the fields below are copied now: changing the window's
    // own fields afterwards has no effect on them.
    m_operations = std::make_shared<GKAddChatGroupOperations>(groupType, m);
    m_operations->singleUser = singleUser;
    m_operations->forwardMsgs = forwardMsgs;
    m_operations->conferenceName = conferenceName;

    // The managers' list may be saved empty, so OK works there without a pick. The other modes
    // need at least one.
    m_ok->setEnabled(!m->selectUsers.isEmpty() || groupType == M::Managers);
    // The tree gives way to the loading label until there are rows to show.
    m_tree->hide();
    m_loading->show();
    const QString title = pickerrules::title(groupType);
    if (!title.isEmpty())
        m_title->setText(title);

    if (pickerrules::usesFullLoader(groupType)) {
        m->loadAllWorkListSuccess([this, m] {
            // People already in the group become fixed entries: visible with a gray tick, but not
            // to be picked again. When creating or forwarding, the single user is treated the same
            // way.
            if (groupType == M::AddMembers || groupType == M::AddToMeeting) {
                for (const auto& u : std::as_const(groupUsers))
                    if (u)
                        m->canNotOpearteMembers.append(PickerItem::of(u));
            } else if ((groupType == M::CreateGroup || groupType == M::Forward) && singleUser) {
                m->canNotOpearteMembers.append(PickerItem::of(singleUser));
            }
            m_tree->show();
            m_loading->hide();
            // When forwarding, the first section starts open. It has to be in m_expanded before
            // reloadTree(), which reads the set while building the rows.
            if (groupType == M::Forward && !m->showGroups().isEmpty() && m->showGroups().first().node)
                m_expanded.insert(m->showGroups().first().node.get());
            reloadTree();
            reloadPicked();
            setCountLab();
        }, [this] { m_tree->hide(); });
        return;
    }
    // The remaining modes choose among the group's current members, so groupUsers is enough and no
    // list is requested.
    const QList<MTUserEntityPtr> members = membersWithoutMe();
    if (members.isEmpty())
        return;
    m->loadAllUsersWithTheDeleteGroupMembers(members);
    // The current managers have to be in the model before both lists are built, or their rows
    // would appear unticked.
    if (groupType == M::Managers)
        m_operations->setUpDefaultManagers();
    reloadPicked();
    m_tree->show();
    m_loading->hide();
    reloadTree();
    setCountLab();
}

// ---- the lists

const PickerItem* GKAddChatGroupWindowController::itemOf(QTreeWidgetItem* row) const
{
    if (!row)
        return nullptr;
    bool ok = false;
    const int index = row->data(0, kItemRole).toInt(&ok);
    // The pointer leads into m_rows and holds only until reloadTree() clears it or addRows() makes
    // it grow. A row without an index gives null.
    return ok && index >= 0 && size_t(index) < m_rows.size() ? &m_rows[size_t(index)] : nullptr;
}

QString GKAddChatGroupWindowController::iconFor(const PickerItem& item) const
{
    // Fixed is tested first, so an entry that is both fixed and picked shows the gray tick.
    if (m_model->isFixed(item))
        return pt::kIconGraySelected;
    return m_model->exitInSelectedUsers(item) ? pt::kIconSelected : pt::kIconNotSelected;
}

void GKAddChatGroupWindowController::addRows(QTreeWidgetItem* parent, const QList<PickerItem>& items)
{
    for (const PickerItem& item : items) {
        auto* row = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
        // The index is taken before the push below, so it is the position the entry is about to
        // get. The two lines must stay in this order.
        row->setData(0, kItemRole, int(m_rows.size()));
        row->setSizeHint(0, QSize(0, kRowHeight));
        m_rows.push_back(item);
        if (item.node) {
            auto* cell = new GKAddGroupMemberDepartmentCell;
            cell->setItem(item.node);
            m_tree->setItemWidget(row, 0, cell);
            // Only a department with entries gets the arrow and children. The recursion handles
            // departments inside departments, and the remembered state is applied once the
            // children exist.
            if (!item.node->users.isEmpty()) {
                row->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
                addRows(row, item.node->users);
                row->setExpanded(m_expanded.contains(item.node.get()));
            }
            continue;
        }
        auto* cell = new GKAddChatGroupCell;
        cell->groupId = m_model->groupId();
        cell->setItem(item);
        cell->setSelectIcon(iconFor(item));
        m_tree->setItemWidget(row, 0, cell);
    }
}

void GKAddChatGroupWindowController::reloadTree()
{
    // Clearing the tree resets the scroll bar, so its position is read first and set again once
    // the rows are back.
    const int scrolled = m_tree->verticalScrollBar()->value();
    m_tree->clear();
    // Rows and m_rows are emptied together, because the stored indexes are valid only for the list
    // they were built with.
    m_rows.clear();
    addRows(nullptr, m_model->showGroups());
    m_tree->verticalScrollBar()->setValue(scrolled);
}

void GKAddChatGroupWindowController::refreshIcons()
{
    // Changes the icons in place, without rebuilding, so rows, scroll position and row pointers
    // held by a caller stay valid. The cast rests on addRows(), which gives every row without a
    // node this cell type; isEntity() must stay false for departments.
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        if (const PickerItem* item = itemOf(*it); item && item->isEntity())
            if (auto* cell = static_cast<GKAddChatGroupCell*>(m_tree->itemWidget(*it, 0)))
                cell->setSelectIcon(iconFor(*item));
}

void GKAddChatGroupWindowController::reloadPicked()
{
    m_picked->clear();
    for (const PickerItem& item : std::as_const(m_model->selectUsers)) {
        auto* row = new QListWidgetItem(m_picked);
        row->setSizeHint(QSize(0, kRowHeight));
        auto* cell = new GKAddGroupSelectedCell;
        cell->groupId = m_model->groupId();
        // The entry is captured by value, since the list it came from has changed by the time the
        // click is handled.
        cell->configeWithUser(item, [this, item] {
            // Deferred: the click came from the row being dropped.
            MainQueue::async([self = QPointer<GKAddChatGroupWindowController>(this), item] {
                // The window may be closed and deleted between the click and this step.
                if (!self)
                    return;
                // selectItem() toggles, so calling it for a picked entry takes it out. No limit is
                // checked, as a removal cannot exceed one.
                self->m_model->selectItem(item);
                self->updateUI();
                self->refreshIcons();
                self->reloadPicked();
            });
        });
        m_picked->setItemWidget(row, cell);
    }
}

// ---- search

void GKAddChatGroupWindowController::searchTextChanged(const QString& text)
{
    // These modes search only the group's members, and the result is ready when the call returns,
    // so the tree can be rebuilt at once.
    if (groupType == M::RemoveMembers || groupType == M::Managers) {
        m_model->searchUser(text, membersWithoutMe(), {});
        reloadTree();
        return;
    }
    // With recent chats included the result comes through a callback. The rebuild moves to the
    // main queue, and the guarded pointer covers a window closed in the meantime.
    if (m_model->dataType & GKAddChatGroupModel::RecentAllSessions) {
        QPointer<GKAddChatGroupWindowController> self(this);
        m_model->searchUser(text, std::nullopt, [self] {
            MainQueue::async([self] {
                if (self)
                    self->reloadTree();
            });
        });
        return;
    }
    m_model->searchUser(text, std::nullopt, {});
    reloadTree();
}

// ---- picking

void GKAddChatGroupWindowController::showHud(const QString& text)
{
    m_lastHud = text;
    VLTextPopoverManager::instance().showHudWithText(text, this);
}

bool GKAddChatGroupWindowController::clickRowWithKey(const QString& key)
{
    // Takes the same way as a mouse click, limits included. True means that a row with the key was
    // found, not that it ended up picked. The first match is used, also inside a closed
    // department.
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        if (const PickerItem* item = itemOf(*it); item && item->isEntity() && item->selectionKey() == key) {
            clickTheOutlineView(*it);
            return true;
        }
    return false;
}

void GKAddChatGroupWindowController::clickTheOutlineView(QTreeWidgetItem* row)
{
    const PickerItem* found = itemOf(row);
    if (!found)
        return;
    // Copied, because the pointer leads into m_rows and would dangle after a rebuild.
    const PickerItem item = *found;
    if (item.user && m_model->isFixed(item))
        return;
    if (item.node) {
        // The expand and collapse signals update m_expanded, so nothing has to be recorded here.
        row->setExpanded(!row->isExpanded());
        return;
    }
    if (!item.isEntity() || !m_model->couldSelected(item))
        return;
    // Taking out a pick skips the block check and the limits, so a full selection can always be
    // reduced.
    const bool picked = m_model->selectUserIds.contains(item.selectionKey());
    if (!picked) {
        // Forwarding targets may be groups. A blocked one is refused before the limits are looked
        // at, so the user gets the specific reason.
        if (item.session && item.session->sessionType() == 2) {
            const auto group = MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(item.session->originID());
            if (group && group->isGroupBlock()) {
                showHud(pt::kGroupBlocked);
                return;
            }
        }
        pickerrules::PickInput in;
        in.mode = groupType;
        // Counts the picks without the entry just clicked; the rule has to allow for one more.
        in.picked = int(m_model->selectUsers.size());
        in.groupUsers = int(groupUsers.size());
        in.memberCap = ServerSettings::groupMemberLimit();
        // The member figures are filled in only when the model has a group; otherwise they keep
        // their defaults.
        if (const auto group = m_model->groupEntity) {
            const QStringList members = group->groupUserIds();
            in.groupMemberCount = int(members.size());
            in.itemIsMember = members.contains(item.plainId());
            // Counts the picks that would also have to join the group. With members A, B and picks
            // A, C the result is 1, for C.
            for (const PickerItem& p : std::as_const(m_model->selectUsers))
                if (p.user && !members.contains(p.user->ID()))
                    ++in.pickedNonMembers;
        }
        if (const auto& ids = PickerShell::instance().meetingIds)
            in.meetingParticipants = int(ids().size());
        if (const auto refusal = pickerrules::refusePick(in)) {
            showHud(*refusal);
            return;
        }
    }
    // One call for both directions: it adds an unpicked entry and removes a picked one. The
    // refreshes come after it because they read the model.
    m_model->selectItem(item);
    refreshIcons();
    reloadPicked();
    m_picked->scrollToBottom();
    updateUI();
}

void GKAddChatGroupWindowController::updateUI()
{
    setCountLab();
    // The same condition as in windowDidLoad(); the two must agree, or the button would change
    // state without a change in the picks.
    m_ok->setEnabled(!m_model->selectUsers.isEmpty() || groupType == M::Managers);
}

void GKAddChatGroupWindowController::setCountLab()
{
    m_count->setText(pickerrules::countLabel(groupType, int(m_model->selectUsers.size()), int(groupUsers.size()),
                                             ServerSettings::groupMemberLimit()));
}

// ---- ending

void GKAddChatGroupWindowController::endSheet(bool accepted)
{
    // A second call does nothing, so sheetEnded is emitted once per sheet, whichever button is
    // pressed and however often.
    if (m_ended)
        return;
    m_ended = true;
    hide();
    emit sheetEnded(accepted);
    // Deferred, because this runs inside a click handler of one of the window's own buttons.
    deleteLater();
}

void GKAddChatGroupWindowController::pressCancelBtnOnAddChatGroup()
{
    hasPressOK = false;
    endSheet(false);
}

void GKAddChatGroupWindowController::pressOKBtnOnAddChatGroup()
{
    // Everything needed later is copied before endSheet(), whose signal hands control to receivers
    // that may let go of the window. After that call only these locals are used.
    const auto m = m_model;
    const auto operations = m_operations;
    const PickerMode mode = groupType;
    // The group is looked up again at OK, so the check uses the module's present state and not
    // that of the moment the sheet was opened.
    const auto stored = m->groupId().isEmpty() ? nullptr : MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(m->groupId());
    const auto refusal = pickerrules::refuseOk(mode, stored);
    // The sheet closes on a refusal too, which is why the text goes over the main window and not
    // over this one.
    endSheet(!refusal);
    if (refusal) {
        if (PickerShell::instance().hudOverMain)
            PickerShell::instance().hudOverMain(*refusal);
        return;
    }
    // Managers are not announced, and AddToMeeting posts its own notification in
    // startOrJoinMeeting() once it knows who joins. For RemoveMembers and CreateMeeting this
    // notification is all that happens, as dispatch() does nothing for them.
    if (mode != M::Managers && mode != M::AddToMeeting) {
        QVariantList picked;
        for (const PickerItem& item : std::as_const(m->selectUsers))
            picked << QVariant::fromValue(item);
        QVariantMap info{{pt::kObjectKey, picked}, {pt::kTypeKey, quint64(mode)}, {QStringLiteral("ids"), m->selectUserIds}};
        // Names the group it was opened for, so that only that group's panel acts on a removal.
        if (!m->groupId().isEmpty())
            info.insert(QStringLiteral("sessionID"), QStringLiteral("group_") + m->groupId());
        NotificationCenter::defaultCenter().post(pt::kBeginOperateUsers, nullptr, info);
    }
    // Comes after the announcement, so observers hear of the operation before it starts. A single
    // user that dispatch() adds when creating a group is therefore not in the announced picks.
    operations->dispatch();
}

} // namespace velune
