/*
 * Shows the members and settings of a group or a one-to-one chat as one table, with a leave button
 * below it for groups. Data runs one way: reloadMembers works out the role and hands it to
 * m_layout with the ordered members, then fillRows turns the layout into model rows. Grid rows are
 * painted by the delegate, while the name, more, spacer and settings rows are real widgets that
 * may be thrown away and made again. Requests from those rows and from other views arrive as
 * notifications, matched by session id where they concern one group. Editors slide in as a sub
 * view over the table. Queued work and replies that touch the panel first check a weak pointer to
 * m_alive, because the panel can be gone by then.
 */
#include "groups/panel/VLGroupInfosViewC.h"

#include "chat/ChatServices.h"
#include "core/GKClientState.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "groups/GKGroupHttp.h"
#include "groups/GroupChangeActions.h"
#include "groups/GroupTexts.h"
#include "groups/MTGroupModule.h"
#include "groups/panel/GroupPanelTexts.h"
#include "groups/panel/GroupPanelTiles.h"
#include "groups/panel/VLEditReviewModeVC.h"
#include "groups/panel/VLGroupInfoCellBottom.h"
#include "groups/panel/VLGroupManagersListVC.h"
#include "groups/panel/VLModifyInternelGroupVC.h"
#include "login/VLTempUserModule.h"
#include "login/VLUserModule.h"
#include "model/MTGroupEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "ui/Alerts.h"
#include "ui/Teardown.h"
#include "ui/VLTextPopoverManager.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

namespace velune {

namespace pt = paneltexts;
namespace gt = grouptexts;

namespace {

// This lookup and the next are handed to GroupPanelLayout as functions, so an id can be resolved
// from the roster or from the temporary users.
MTUserEntityPtr rosterUser(const QString& id) { return VLUserModule::shareInstance().getOriginEntityWithOriginID(id); }
MTUserEntityPtr temporaryUser(const QString& id) { return VLTempUserModule::shareInstance().getTempUserByImId(id); }

// Gives an empty list for a null group or one without an extension, so callers can count and
// search the result without checks of their own.
QStringList managersOf(const MTGroupEntityPtr& group)
{
    return group && group->groupExtend() ? group->groupExtend()->managerIds() : QStringList();
}

} // namespace

// Builds an empty panel: no rows exist until reloadMembers has run. The model comes before the
// faces and the delegate because both work on it.
VLGroupInfosViewC::VLGroupInfosViewC(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VLGroupInfosViewC"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#VLGroupInfosViewC { background-color: rgb(249, 249, 249); border-left: 1px solid #E5E5E5; }"));
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("myTableView"));
    m_model = new GroupPanelRowsModel(this);
    m_faces = new AvatarFaces(m_table->viewport(), [this](const QString& key) { m_model->avatarArrived(key); });
    m_delegate = new GroupPanelTileDelegate(m_model, m_faces, this);
    // The delegate reports a row and a slot within it, while the panel numbers tiles straight
    // through. If a row starts at tile 4, a click on its slot 2 becomes tile 6.
    m_delegate->clicked = [this](int row, int slot) { clickTile(m_model->firstTileOfRow(row) + slot); };
    m_table->setModel(m_model);
    m_table->setItemDelegate(m_delegate);
    m_table->horizontalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Qt does not let a section shrink below the header's minimum size, so this is lowered to 1
    // for the exact row heights that fillRows sets from the layout.
    m_table->verticalHeader()->setMinimumSectionSize(1);
    m_table->verticalHeader()->setDefaultSectionSize(90);
    m_table->setShowGrid(false);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setStyleSheet(QStringLiteral("QTableView { background-color: rgb(249, 249, 249); }"));

    m_quitView = new QWidget(this);
    m_quitView->setObjectName(QStringLiteral("quitView"));
    m_quitView->setFixedHeight(kQuitHeight);
    m_quitBtn = new QPushButton(m_quitView);
    m_quitBtn->setObjectName(QStringLiteral("quitBtn"));
    m_quitBtn->setFlat(true);
    auto* quitLayout = new QHBoxLayout(m_quitView);
    quitLayout->setContentsMargins(0, 0, 0, 0);
    quitLayout->addWidget(m_quitBtn);
    connect(m_quitBtn, &QPushButton::clicked, this, [this] { clickDeleteAndLeaveBtn(); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_table, 1);
    column->addWidget(m_quitView);

    registerObservers();
}

VLGroupInfosViewC::~VLGroupInfosViewC()
{
    // The observers capture this, so they go first; a notification posted during the teardown then
    // finds no handler.
    NotificationCenter::defaultCenter().removeObserver(this);
    // The name field ends its editing as it goes; that must not reach this half-destroyed panel.
    detachFrom(this, this);
}

// Empty when no group is set, as in a one-to-one chat.
QString VLGroupInfosViewC::groupSessionId() const
{
    return m_groupEntity ? gt::kGroupSessionPrefix + m_groupEntity->ID() : QString();
}

// The notification centre is shared, so a post may concern another chat. A true result also proves
// that m_groupEntity is set, which the handlers rely on when they use it without a check.
bool VLGroupInfosViewC::isOwnGroupSession(const QVariantMap& info) const
{
    return m_groupEntity && info.value(QStringLiteral("sessionID")).toString() == groupSessionId();
}

void VLGroupInfosViewC::registerObservers()
{
    auto& center = NotificationCenter::defaultCenter();
    // Runs fn from the main queue instead of inside the post. The weak pointer is tested when fn
    // is about to run, since the panel may have been destroyed in between.
    const auto later = [this](std::function<void()> fn) {
        MainQueue::async([alive = std::weak_ptr<bool>(m_alive), fn] {
            if (!alive.expired())
                fn();
        });
    };
    // The post comes from the more button, and updateTiles may replace the very row that button
    // sits in. Waiting for the queue lets the click finish before its sender can go.
    center.addObserver(this, pt::kLookMore, [this, later](const Notification& note) {
        const bool expanded = note.userInfo.value(QStringLiteral("object")).toBool();
        later([this, expanded] {
            m_layout.setLookMore(expanded);
            updateTiles();
        });
    });
    center.addObserver(this, pt::kBeginOperateUsers, [this](const Notification& note) {
        // Only the picker opened for this panel's group removes from it.
        if (note.userInfo.value(QStringLiteral("type")).toInt() != 2 || !isOwnGroupSession(note.userInfo))
            return;
        QStringList ids;
        for (const QVariant& id : note.userInfo.value(QStringLiteral("ids")).toList())
            ids << id.toString();
        removeMembers(ids);
    });
    // Here the session id travels as a plain string under "object", not under "sessionID", so
    // isOwnGroupSession cannot be used. The full reload also drops the cached names.
    center.addObserver(this, gt::kReLoginReloadRemoteSessionData, [this, later](const Notification& note) {
        if (m_groupEntity && note.userInfo.value(QStringLiteral("object")).toString() == groupSessionId())
            later([this] { reloadTable(); });
    });
    center.addObserver(this, pt::kClickShowManagersList, [this](const Notification& note) {
        if (!isOwnGroupSession(note.userInfo))
            return;
        // A manager edits the managers in the picker, which the chat pane opens.
        if (m_groupEntity->vlGroupType() != 4 && m_groupEntity->selfIsManager()) {
            if (allMembersTemp().isEmpty())
                VLTextPopoverManager::instance().showHudWithText(pt::kReopenPanel, this);
            // Leaves whether or not the hint was shown, so the list below is shown just for groups
            // of type 4 and for users who are not managers.
            return;
        }
        showManagersList();
    });
    center.addObserver(this, pt::kClickShowReviewModeView, [this](const Notification& note) {
        if (isOwnGroupSession(note.userInfo))
            showReviewModeEditor();
    });
    center.addObserver(this, pt::kClickInternelGroupView, [this](const Notification& note) {
        if (isOwnGroupSession(note.userInfo))
            showInternalGroupEditor();
    });
}

// Worked out afresh on each call from the entity and the panel's two flags, so a changed flag
// takes effect at the next reload without any cached role to reset.
GroupPanelRole VLGroupInfosViewC::role() const
{
    if (!m_groupEntity)
        return GroupPanelRole::forSingle();
    return GroupPanelRole::forGroup(*m_groupEntity, m_isMananer, m_isPrivacyGroup);
}

// The entry point after the group, the user or a flag has changed. The role goes into the layout
// before the members, and the table is rebuilt last, when both are in place.
void VLGroupInfosViewC::reloadMembers()
{
    const GroupPanelRole r = role();
    m_layout.setRole(r);
    QList<MTUserEntityPtr> members;
    if (!m_groupEntity) {
        m_quitView->hide();
        // A one-to-one chat lists the user first and the partner second. If the own entity is not
        // available, the partner stands alone.
        if (m_showUser) {
            if (const auto me = VLUserModule::shareInstance().myUserEntity())
                members << me;
            members << m_showUser;
        }
    } else {
        m_quitView->show();
        m_quitBtn->setText(r.quitText());
        m_quitBtn->setEnabled(r.quitEnabled());
        m_quitBtn->setStyleSheet(r.quitEnabled() ? QStringLiteral("color: rgb(3, 3, 3); font-size: 14px;")
                                                 : QStringLiteral("color: rgb(178, 178, 178); font-size: 14px;"));
        // When the role hides the members, the list stays empty and the layout is given no one, so
        // members from an earlier call do not linger.
        if (r.showMembers())
            members = GroupPanelLayout::orderMembers(m_groupEntity->groupUserIds(), managersOf(m_groupEntity), rosterUser,
                                                     temporaryUser);
    }
    m_layout.setMembers(members);
    reloadTable();
}

// Needs m_groupEntity, whose name is read directly. The row has no parent here; the table takes
// ownership when fillRows sets it as an index widget.
QWidget* VLGroupInfosViewC::makeNameRow()
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("VLGroupInfoCellName"));
    m_nameField = new QLineEdit(row);
    m_nameField->setObjectName(QStringLiteral("nameField"));
    m_nameField->setPlaceholderText(pt::kEditNamePlaceholder);
    m_nameField->setFrame(false);
    m_nameField->setStyleSheet(QStringLiteral("background: transparent; font-size: 13px;"));
    m_nameField->setMaximumWidth(297);
    m_memberCount = new QLabel(row);
    m_memberCount->setObjectName(QStringLiteral("memberCount"));
    m_memberCount->setStyleSheet(QStringLiteral("color: #999999;"));
    m_pencil = new QPushButton(QStringLiteral("✎"), row);
    m_pencil->setObjectName(QStringLiteral("pencil"));
    m_pencil->setFlat(true);
    m_pencil->setFixedSize(18, 18);
    m_pencil->hide();
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(16, 12, 16, 8);
    auto* nameLine = new QHBoxLayout;
    nameLine->addWidget(m_nameField);
    nameLine->addWidget(m_pencil);
    nameLine->addStretch();
    column->addLayout(nameLine);
    column->addStretch();
    column->addWidget(m_memberCount);

    const GroupPanelRole r = role();
    const QString name = m_groupEntity->name();
    // A group that still has the default name shows an empty field, so the placeholder invites the
    // user to enter one. nameEditingEnded restores the field by the same rule.
    m_nameField->setText(name == gt::kDefaultGroupName ? QString() : name);
    m_nameField->setReadOnly(!r.nameEditable());
    m_memberCount->setText(pt::kMembersFormat.arg(allMembersTemp().size()));
    // Without the right to edit, neither the event filter nor the signals are connected, so the
    // pencil stays hidden and no rename can start from the field.
    if (r.nameEditable()) {
        m_nameField->installEventFilter(this);
        row->installEventFilter(this);
        connect(m_pencil, &QPushButton::clicked, this, [this] { clickEditGroupName(); });
        // Names carry no spaces.
        connect(m_nameField, &QLineEdit::textEdited, this, [this](const QString& text) {
            if (text.contains(u' ')) {
                // The cursor is read first because setText moves it to the end. Typing a space
                // after "ab" gives "ab " with the cursor at 3; the stripped text has length 2, so
                // the cursor is clamped to 2. setText does not emit textEdited, so this handler
                // does not call itself.
                const int at = m_nameField->cursorPosition();
                QString stripped = text;
                m_nameField->setText(stripped.remove(u' '));
                m_nameField->setCursorPosition(qMin(at, int(stripped.size())));
            }
            m_pencil->hide();
        });
        // Return gives up the focus only if there is text. Losing focus and the Return key can
        // both emit editingFinished, so nameEditingEnded must cope with two calls for one key
        // press.
        connect(m_nameField, &QLineEdit::returnPressed, this, [this] {
            if (!m_nameField->text().isEmpty())
                m_nameField->clearFocus();
        });
        connect(m_nameField, &QLineEdit::editingFinished, this, [this] { nameEditingEnded(); });
    }
    return row;
}

// Entering the row or the field shows the pencil, but only leaving the row hides it; otherwise it
// would vanish as the mouse moves from the field towards it. Events are passed on to the base
// class, so the field keeps its normal behaviour.
bool VLGroupInfosViewC::eventFilter(QObject* watched, QEvent* event)
{
    if (m_nameField && (watched == m_nameField || watched == m_nameField->parent())) {
        if (event->type() == QEvent::Enter && !m_nameField->hasFocus())
            m_pencil->show();
        else if (event->type() == QEvent::Leave && watched == m_nameField->parent())
            m_pencil->hide();
        else if (event->type() == QEvent::FocusIn && watched == m_nameField)
            m_pencil->hide();
    }
    return QWidget::eventFilter(watched, event);
}

// Makes the widget for one row and remembers its parts in members for later updates. Grid rows get
// nullptr, because the delegate paints them.
QWidget* VLGroupInfosViewC::makeRowWidget(const PanelRow& row)
{
    switch (row.kind) {
    case PanelRow::Spacer: {
        auto* cell = new QWidget;
        cell->setObjectName(QStringLiteral("TopCellIdentify"));
        m_spacerRow = cell;
        return cell;
    }
    case PanelRow::Name:
        m_nameRow = makeNameRow();
        return m_nameRow;
    case PanelRow::More: {
        auto* cell = new QWidget;
        cell->setObjectName(QStringLiteral("VLGroupInfoCellMore"));
        m_more = new QPushButton(cell);
        m_more->setObjectName(QStringLiteral("moreButton"));
        m_more->setFlat(true);
        auto* l = new QHBoxLayout(cell);
        l->addWidget(m_more);
        // The button does not change the layout itself. It posts the wanted new state, the
        // opposite of the current one, and the kLookMore observer applies it.
        connect(m_more, &QPushButton::clicked, this, [this] {
            NotificationCenter::defaultCenter().post(pt::kLookMore, nullptr,
                                                     {{QStringLiteral("object"), !m_layout.isLookMore()}});
        });
        m_moreRow = cell;
        return cell;
    }
    case PanelRow::Settings: {
        m_bottom = new VLGroupInfoCellBottom;
        const GroupPanelRole r = role();
        // The settings section takes this decision before the session, group and user, so keep the
        // order of these calls.
        m_bottom->setPrivacyRow(r.showPrivacyBtn(), m_isPrivacyGroup != 0);
        m_bottom->setSession(m_session);
        m_bottom->setGroupEntity(m_groupEntity);
        m_bottom->setShowUser(m_showUser);
        m_bottom->clickManagerQuitGroup = [this] { clickManagerQuitGroup(); };
        return m_bottom;
    }
    case PanelRow::Grid:
        break;
    }
    return nullptr;
}

// Lets go of the current row widgets before new ones are made and returns what the user was
// typing. The result has editing set only if the name field had the focus.
VLGroupInfosViewC::TypedName VLGroupInfosViewC::forgetRowWidgets()
{
    TypedName typed;
    if (m_nameField && m_nameField->hasFocus())
        typed = {true, m_nameField->text(), m_nameField->cursorPosition()};
    // The old rows go; what they send as they go (the name field ends its editing) is not news.
    for (QWidget* w : {m_nameRow.data(), m_spacerRow.data(), m_moreRow.data(), static_cast<QWidget*>(m_bottom.data())})
        if (w)
            detachFrom(w, this);
    // Cleared at once, so that the null checks elsewhere, such as those in eventFilter and
    // fillRows, skip the old widgets until makeRowWidget supplies new ones.
    m_nameRow = m_spacerRow = m_moreRow = nullptr;
    m_bottom = nullptr;
    m_nameField = nullptr;
    m_memberCount = nullptr;
    m_pencil = nullptr;
    m_more = nullptr;
    return typed;
}

// Looks a name up once per user id and keeps it in m_names until reloadTable clears it, so
// unfolding the grid does not ask again. In a group the name is the one for that session;
// otherwise it is the general one. A member tile without a user gets an empty text.
QString VLGroupInfosViewC::tileName(const PanelTile& tile)
{
    if (tile.kind != PanelTile::Member)
        return tile.kind == PanelTile::Add ? pt::kAdd : pt::kDelete;
    if (!tile.user)
        return QString();
    const QString id = tile.user->ID();
    if (const auto it = m_names.constFind(id); it != m_names.cend())
        return *it;
    const QString name = m_groupEntity ? tile.user->showNickNameBySessionId(groupSessionId()) : tile.user->showName();
    m_names.insert(id, name);
    return name;
}

// For changed data: names are looked up again and the widget rows are made anew, even if the row
// list is the same.
void VLGroupInfosViewC::reloadTable()
{
    m_names.clear();
    fillRows(true);
}

// For a changed selection of tiles: cached names stay, and widget rows are kept if the model can
// keep its rows.
void VLGroupInfosViewC::updateTiles() { fillRows(false); }

// Brings tiles, rows, heights and widgets in line with the layout. The order matters: keepsRowsFor
// has to compare with the model's old rows, so it is asked before setRows replaces them.
void VLGroupInfosViewC::fillRows(bool remake)
{
    const QList<PanelRow> rows = m_layout.rows(m_groupEntity || m_showUser);
    QList<GroupPanelRowsModel::Tile> tiles;
    // The conditional yields a temporary list, which the const reference keeps alive to the end of
    // the function. With no rows there are no tiles either.
    const QList<PanelTile>& shown = rows.isEmpty() ? QList<PanelTile>() : m_layout.shownTiles();
    tiles.reserve(shown.size());
    for (const PanelTile& tile : shown)
        tiles.append({tile, tileName(tile)});
    m_model->setTiles(tiles);
    // Rows made again lose their widgets; a name being typed is put back.
    const bool madeAgain = remake || !m_model->keepsRowsFor(rows);
    TypedName typed;
    // The typed name has to be saved now, because Qt deletes an index widget when another takes
    // its place.
    if (madeAgain)
        typed = forgetRowWidgets();
    m_model->setRows(rows);
    for (int i = 0; i < rows.size(); ++i) {
        const PanelRow& row = rows.at(i);
        if (m_table->rowHeight(i) != row.height)
            m_table->setRowHeight(i, row.height);
        const QModelIndex index = m_model->index(i);
        // A kept row holds on to its widget, and with it the focus and cursor. A widget is made
        // only after a rebuild or where the row has none yet.
        if (row.kind != PanelRow::Grid && (madeAgain || !m_table->indexWidget(index)))
            m_table->setIndexWidget(index, makeRowWidget(row));
    }
    // The cursor is set last because setText moves it to the end. If the user may no longer edit
    // the name, the typed text is dropped and the group's name stays in the field.
    if (typed.editing && m_nameField && !m_nameField->isReadOnly()) {
        m_nameField->setText(typed.text);
        m_nameField->setFocus();
        m_nameField->setCursorPosition(typed.cursor);
    }
    // Done outside the loop because kept widgets need the new texts as well as fresh ones.
    if (m_more)
        m_more->setText(m_layout.isLookMore() ? pt::kLookLessText : pt::kLookMoreText);
    if (m_memberCount)
        m_memberCount->setText(pt::kMembersFormat.arg(allMembersTemp().size()));
}

VLGroupInfoCellBottom* VLGroupInfosViewC::settingsSection() const { return m_bottom; }

int VLGroupInfosViewC::tileCount() const { return m_model->tileCount(); }

// A number out of range gives a default tile instead of reaching into the model, so tileFace can
// pass its argument on unchecked.
PanelTile VLGroupInfosViewC::tileAt(int tile) const
{
    return tile >= 0 && tile < m_model->tileCount() ? m_model->tile(tile).entry : PanelTile{};
}

QString VLGroupInfosViewC::tileText(int tile) const
{
    return tile >= 0 && tile < m_model->tileCount() ? m_model->tile(tile).text : QString();
}

// Gives the tile's place in the table's viewport, or an empty rectangle if no row holds the tile
// or its row has no valid rectangle. The slot is the tile's distance from the first tile of its
// row: tile 6 in a row starting at 4 is slot 2.
QRect VLGroupInfosViewC::tileRect(int tile) const
{
    const int row = m_model->rowOfTile(tile);
    if (row < 0)
        return {};
    const QRect rect = m_table->visualRect(m_model->index(row));
    return rect.isValid() ? GroupPanelTileDelegate::tileRect(rect, tile - m_model->firstTileOfRow(row)) : QRect();
}

AvatarFaces::Face VLGroupInfosViewC::tileFace(int tile)
{
    const PanelTile entry = tileAt(tile);
    return entry.kind == PanelTile::Member && entry.user ? m_faces->face(*entry.user) : AvatarFaces::Face{};
}

void VLGroupInfosViewC::scrollToTile(int tile)
{
    if (const int row = m_model->rowOfTile(tile); row >= 0)
        m_table->scrollTo(m_model->index(row));
}

// Posts all the tiles of the clicked row, with "tag" as the clicked one's index in that list, not
// its number in the panel. The session id comes from the group, else from the session, and is
// empty if neither is set.
void VLGroupInfosViewC::clickTile(int tile)
{
    const int row = m_model->rowOfTile(tile);
    if (row < 0)
        return;
    QVariantList entries;
    for (const auto& t : m_model->tilesOfRow(row))
        entries << QVariant::fromValue(t.entry);
    const QString sessionId = m_groupEntity ? groupSessionId() : (m_session ? m_session->sessionID() : QString());
    NotificationCenter::defaultCenter().post(pt::kClickGroupInfoUserIcon, nullptr,
                                             {{QStringLiteral("object"), entries},
                                              {QStringLiteral("tag"), tile - m_model->firstTileOfRow(row)},
                                              {QStringLiteral("sessionID"), sessionId}});
}

void VLGroupInfosViewC::clickEditGroupName()
{
    if (!m_nameField)
        return;
    m_pencil->hide();
    m_nameField->setFocus();
}

// Runs whenever editing ends, so it must tolerate repeated calls: while m_renaming is set, a
// rename is already on its way and a further call does nothing.
void VLGroupInfosViewC::nameEditingEnded()
{
    if (!m_nameField || !m_groupEntity || m_renaming)
        return;
    const QString name = m_groupEntity->name();
    const QString typed = m_nameField->text().remove(u' ');
    // An empty name is not sent. The field goes back to the current name, or to the placeholder
    // for a default name, and the user gets a hint.
    if (typed.isEmpty()) {
        m_nameField->setText(name == gt::kDefaultGroupName ? QString() : name);
        VLTextPopoverManager::instance().showHudWithText(pt::kEmptyName, this);
        return;
    }
    if (typed == name)
        return;
    // The change is made on the module's entity, not on the one the panel holds. If the module
    // does not know the group, nothing is sent.
    const auto stored = MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(m_groupEntity->ID());
    if (!stored)
        return;
    // The server takes at most 15 units; a character the user sees is never split.
    const QString cut = cutAtCharacterBoundary(typed, 15);
    m_nameField->setText(cut);
    // Compared again because the cut can undo the edit: if the name has 15 letters and one more is
    // added at the end, the typed text differs but the cut text is the old name, and no request is
    // needed.
    if (cut == name)
        return;
    m_renaming = true;
    GroupChangeActions::renameGroup(stored, cut, [alive = std::weak_ptr<bool>(m_alive), this](bool, const QString&) {
        // Reset on success and failure alike, so a refused rename can be tried again.
        if (!alive.expired())
            m_renaming = false;
    });
}

void VLGroupInfosViewC::clickDeleteAndLeaveBtn()
{
    if (!m_groupEntity)
        return;
    // Decided once and captured, so the action carried out is the one the question named, even if
    // the role changes while the alert is open.
    const bool dismiss = role().managerNotTaxEnterprise();
    confirmLeaving(pt::kConfirmTitle, dismiss ? pt::kSureDismiss : pt::kSureQuit, [this, dismiss] { leaveGroup(dismiss); });
}

namespace {

// Leaving a group concerns a meeting only when it is that group's; a call of another chat goes on.
bool meetingOfGroup(const QString& groupId)
{
    // Meetings are matched by session id, so for group 42 only a meeting of "group_42" counts.
    return ChatServices::hooks().runningMeetingSessionId() == QStringLiteral("group_") + groupId;
}

} // namespace

// Asks once, or twice if this group's meeting is running: first about the meeting, then the actual
// question. confirmed runs only after the first button of the last alert, and only if the panel
// still exists.
void VLGroupInfosViewC::confirmLeaving(const QString& title, const QString& text, std::function<void()> confirmed)
{
    const auto alive = std::weak_ptr<bool>(m_alive);
    const auto ask = [alive, title, text, confirmed] {
        if (alive.expired())
            return;
        Alerts::instance().showAlert(title, text, {pt::kOk, pt::kCancel}, [alive, confirmed](int response) {
            if (!alive.expired() && response == Alerts::kFirstButton)
                confirmed();
        });
    };
    if (!m_groupEntity || !meetingOfGroup(m_groupEntity->ID())) {
        ask();
        return;
    }
    // No check of the panel is needed here, since ask makes its own before it shows the second
    // alert.
    Alerts::instance().showAlert(pt::kConfirmTitle, pt::kMeetingRunning.arg(text), {pt::kOk, pt::kCancel}, [ask](int response) {
        if (response == Alerts::kFirstButton)
            ask();
    });
}

namespace {

// The group has been left: its running meeting is left with it; otherwise the group's meeting
// bar and invitation close.
void leaveMeetingWithGroup(const QString& groupId)
{
    ChatHooks& hooks = ChatServices::hooks();
    if (meetingOfGroup(groupId))
        hooks.leaveRunningMeeting();
    else
        hooks.closeConferenceWindow(groupId);
}

} // namespace

void VLGroupInfosViewC::leaveGroup(bool dismiss)
{
    // Fetched when the user has confirmed, because the group may have gone from the module while
    // the alert was open.
    const auto group = MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(m_groupEntity->ID());
    if (!group)
        return;
    const QString groupId = group->ID();
    // Captures the id alone and not the panel, so the meeting is still dealt with if the panel is
    // destroyed before the reply arrives.
    const auto done = [groupId](bool ok, const QString&) {
        if (ok)
            leaveMeetingWithGroup(groupId);
    };
    if (dismiss)
        GroupChangeActions::dismissGroup(group, done);
    else
        GroupChangeActions::quitGroup(group, done);
}

void VLGroupInfosViewC::clickManagerQuitGroup()
{
    if (!m_groupEntity)
        return;
    const QStringList managers = managersOf(MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(m_groupEntity->ID()));
    const QString me = GKClientState::shareInstance().userID();
    // A sole manager cannot just leave, so the group is dismissed instead. With managers {me} this
    // branch asks about dismissal; with {me, other} the code goes on to managerLeave. Groups of
    // type 4 skip this rule.
    if (m_groupEntity->vlGroupType() != 4 && managers.size() == 1 && managers.first() == me) {
        confirmLeaving(pt::kTipTitle, pt::kSoleManager, [this] { leaveGroup(true); });
        return;
    }
    confirmLeaving(pt::kConfirmTitle, pt::kSureQuit, [this] { managerLeave(); });
}

// Leaves in up to three steps: the creator first transfers the group, then the user is taken off
// the managers, then the group is quit. Each step starts from the success of the one before, so a
// failure ends the chain with the user still in the group. The lambdas hold the group and the id
// by value and do not depend on the panel.
void VLGroupInfosViewC::managerLeave()
{
    const auto group = MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(m_groupEntity->ID());
    if (!group)
        return;
    const QString me = GKClientState::shareInstance().userID();
    const auto quit = [group] {
        GroupChangeActions::quitGroup(group, [groupId = group->ID()](bool ok, const QString&) {
            if (ok)
                leaveMeetingWithGroup(groupId);
        });
    };
    const auto dropOwnManagement = [group, me, quit] {
        // Read when this step runs, which for a creator is after the transfer, so changes made to
        // the entity by then are seen. From {a, me, b} the request sends {a, b}; a user who is not
        // listed goes straight to quitting.
        QStringList admins = managersOf(group);
        if (!admins.contains(me)) {
            quit();
            return;
        }
        admins.removeAll(me);
        GKGroupHttp::updateGroupAdminByGroup(
            group, admins,
            [quit](const QJsonObject& reply) {
                // An answer from the server can still be a refusal; quitting follows only an
                // accepted one.
                if (!GKGroupHttp::accepted(reply))
                    return;
                NotificationCenter::defaultCenter().post(pt::kUpdateManagersUI);
                quit();
            },
            [](const WebError&) { GroupChangeActions::showRefusal(pt::kManagerLeaveNetworkFailed); });
    };
    if (group->groupCreatorId() == me) {
        GKGroupHttp::transferManagerOfGroup(
            group, 1, [dropOwnManagement](const QStringList&) { dropOwnManagement(); },
            [](const QString& error) { GroupChangeActions::showRefusal(error.isEmpty() ? gt::kTransferFailed : error); });
        return;
    }
    dropOwnManagement();
}

// Does nothing without a stored group or with an empty list. The tiles disappear after the server
// has agreed, not when the request is sent.
void VLGroupInfosViewC::removeMembers(const QStringList& ids)
{
    const auto group = m_groupEntity ? MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(m_groupEntity->ID()) : nullptr;
    if (!group || ids.isEmpty())
        return;
    GroupChangeActions::removeMembers(group, ids, [this, alive = std::weak_ptr<bool>(m_alive), ids](bool ok, const QString&) {
        if (alive.expired() || !ok)
            return;
        m_layout.removeMembers(ids);
        // The panel may be destroyed between the reply and this queued call, so it is checked a
        // second time. updateTiles is enough, as the remaining names have not changed.
        MainQueue::async([this, alive] {
            if (!alive.expired())
                updateTiles();
        });
    });
}

// ---- sub views

void VLGroupInfosViewC::showSubView(QWidget* view)
{
    if (m_subView)
        m_subView->deleteLater();
    m_subView = view;
    view->setParent(this);
    // Placed just beyond the right edge: in a panel 300 wide the view starts at x 300 and slides
    // to 0. setParent leaves a widget hidden, so show has to follow it.
    view->setGeometry(width(), 0, width(), height());
    view->show();
    view->raise();
    // The animation is a child of the view and is deleted with it, so it cannot go on moving a
    // view that has been replaced.
    m_animation = new QPropertyAnimation(view, "pos", view);
    m_animation->setDuration(kSlideMs);
    m_animation->setStartValue(QPoint(width(), 0));
    m_animation->setEndValue(QPoint(0, 0));
    m_animation->start();
    m_isShowSubView = true;
}

void VLGroupInfosViewC::closeGroupInfoView()
{
    if (!m_subView || !m_isShowSubView)
        return;
    // Cleared before the slide starts, so a second call during the slide returns above and
    // subViewSlidOut knows the view is to be removed.
    m_isShowSubView = false;
    QWidget* view = m_subView;
    m_animation = new QPropertyAnimation(view, "pos", view);
    m_animation->setDuration(kSlideMs);
    // Starts from the current position, so closing a view that is still sliding in does not make
    // it jump.
    m_animation->setStartValue(view->pos());
    m_animation->setEndValue(QPoint(width(), 0));
    connect(m_animation, &QPropertyAnimation::finished, this, [this] { subViewSlidOut(); });
    m_animation->start();
}

void VLGroupInfosViewC::subViewSlidOut()
{
    m_animation = nullptr;
    // The flag is tested again because showSubView may have put up a new view during the slide;
    // that one must stay.
    if (m_subView && !m_isShowSubView) {
        m_subView->hide();
        m_subView->deleteLater();
        m_subView = nullptr;
    }
}

void VLGroupInfosViewC::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only the size follows the panel. The position is left alone, since a slide may be in
    // progress.
    if (m_subView)
        m_subView->resize(size());
}

// Needs a group, which the observer has checked. The title counts the entries that orderManagers
// returned, so it agrees with the list shown.
void VLGroupInfosViewC::showManagersList()
{
    auto* list = new VLGroupManagersListVC;
    const QList<MTUserEntityPtr> managers =
        GroupPanelLayout::orderManagers(managersOf(m_groupEntity), rosterUser, temporaryUser);
    list->setUsersList(managers);
    list->setGroupId(m_groupEntity->ID());
    list->setTitle(pt::kManagersTitleFormat.arg(managers.size()));
    // The list may call this after the panel has gone, hence the check; closing then slides the
    // view out and deletes it.
    list->myBlock = [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (!alive.expired())
            closeGroupInfoView();
    };
    showSubView(list);
}

void VLGroupInfosViewC::showReviewModeEditor()
{
    auto* editor = new VLEditReviewModeVC;
    editor->setGroup(MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(m_groupEntity->ID()));
    editor->myBlock = [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (!alive.expired())
            closeGroupInfoView();
    };
    showSubView(editor);
}

// Besides the stored group, this editor is given the panel's members, so it works with the list as
// it was when opened.
void VLGroupInfosViewC::showInternalGroupEditor()
{
    auto* editor = new VLModifyInternelGroupVC;
    editor->setGroup(MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(m_groupEntity->ID()), allMembersTemp());
    editor->myBlock = [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (!alive.expired())
            closeGroupInfoView();
    };
    showSubView(editor);
}

} // namespace velune
