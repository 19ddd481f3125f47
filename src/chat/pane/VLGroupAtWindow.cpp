/*
 * Keeps the group members that can be mentioned in three lists and shows them in a small floating
 * list view. Members come in through setGroupEntity and setUpDatas; searchUser then narrows
 * m_allUsers to m_showUsers, and reloadData turns that into model rows. The all-members entry is
 * decided apart from this, by loadAtAllAuthority and, where needed, loadGroupManager. A pick goes
 * the other way: the selected row is looked up in m_allShowUsers, which must therefore keep the
 * order of the rows.
 */
#include "chat/pane/VLGroupAtWindow.h"

#include "chat/ChatServices.h"
#include "core/GKClientState.h"
#include "core/NotificationCenter.h"
#include "model/MTGroupEntity.h"
#include "model/MTUserEntity.h"
#include "ui/AvatarFaces.h"

#include <QAbstractListModel>
#include <QGuiApplication>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QWindow>

namespace velune {

namespace {

const QString kAllMembersName = QStringLiteral("所有人");
const QString kUpdateUserAtList = QStringLiteral("kNotificationUpdateUserAtList");

bool isManagerOf(const MTGroupEntityPtr& group, const QString& userId)
{
    return group && group->groupExtend() && group->groupExtend()->managerIds().contains(userId);
}

// The typed letters start a syllable of a full-pinyin field stored with capitalised syllables.
bool matchesSyllableStart(const MTUserEntity& user, const QString& t)
{
    // The empty test must come first because at(0) needs a character. A first letter missing from
    // simpPy rules the user out before the longer fields are searched.
    if (t.isEmpty() || !user.simpPy().toLower().contains(t.at(0)))
        return false;
    // The field is searched in lower case but the letter is read from the original, where a
    // capital marks a syllable. In "ZhangSan", "san" is found at 5, an S, and matches; "ang" is
    // found at 2, an a, and does not.
    for (const QString& field : {user.pyRealName(), user.pyRemark(), user.pyname()}) {
        const int at = int(field.toLower().indexOf(t));
        if (at < 0)
            continue;
        const QChar c = field.at(at);
        return c >= u'A' && c <= u'Z';
    }
    return false;
}

} // namespace

// The members on show, one row each, found by member id.
class VLGroupAtWindow::Model : public QAbstractListModel {
public:
    explicit Model(QObject* owner) : QAbstractListModel(owner) {}

    // Users and names must run in parallel, since a row number indexes both. The reset also makes
    // the view drop its selection, which reloadData puts back.
    void reset(QList<MTUserEntityPtr> users, QStringList names)
    {
        beginResetModel();
        m_users = std::move(users);
        m_names = std::move(names);
        m_rowOf.clear();
        m_rowOf.reserve(m_users.size());
        for (int row = 0; row < m_users.size(); ++row)
            m_rowOf.insert(m_users.at(row)->ID(), row);
        m_awaiting.clear();
        endResetModel();
    }
    const QList<MTUserEntityPtr>& users() const { return m_users; }
    int rowOf(const QString& userId) const { return m_rowOf.value(userId, -1); }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_users.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_names.size())
            return {};
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return m_names.at(index.row());
        return {};
    }
    // A row drawn with the avatar at key.
    void noteAvatar(const QString& key, int row)
    {
        if (!key.isEmpty() && row >= 0 && row < m_users.size())
            m_awaiting[key].insert(m_users.at(row)->ID());
    }
    // The rows drawn with the avatar at key, which has arrived.
    QSet<int> rowsOfAvatar(const QString& key)
    {
        // take removes the key with its ids, so a second arrival finds no rows unless they were
        // drawn again in between.
        QSet<int> rows;
        for (const QString& id : m_awaiting.take(key))
            if (const int row = rowOf(id); row >= 0)
                rows.insert(row);
        return rows;
    }

private:
    QList<MTUserEntityPtr> m_users;
    QStringList m_names;
    QHash<QString, int> m_rowOf;              // member id → row
    QHash<QString, QSet<QString>> m_awaiting; // avatar key → member ids drawn with it
};

// Draws a row: the avatar in a circle of 24 and the name once, as plain text.
class VLGroupAtWindow::Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(VLGroupAtWindow* owner) : QStyledItemDelegate(owner), m_owner(owner) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return QSize(0, kRowHeight); }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (option.state & QStyle::State_Selected)
            painter->fillRect(option.rect, QColor(0xE5, 0xE5, 0xE5));
        const QRect circle(option.rect.left() + 6, option.rect.top() + (option.rect.height() - 24) / 2, 24, 24);
        const Avatar avatar = m_owner->rowAvatar(index.row());
        QPainterPath clip;
        clip.addEllipse(circle);
        painter->setClipPath(clip);
        if (!avatar.image.isNull())
            painter->drawImage(circle, avatar.image);
        // The clip is lifted before any text, or the name, which lies outside the circle, would
        // not show.
        painter->setClipping(false);
        if (!avatar.initial.isEmpty()) {
            QFont small = option.font;
            small.setPixelSize(12);
            painter->setFont(small);
            painter->setPen(Qt::white);
            painter->drawText(circle, Qt::AlignCenter, avatar.initial);
        }
        painter->setFont(option.font);
        painter->setPen(QColor(3, 3, 3));
        // circle.right() is the last pixel inside, 29 from the row's left, so the text starts at
        // 29 + 1 + 6 = 36 and stops 6 short of the right edge. A row 166 wide leaves 124 for the
        // name; a longer one ends in an ellipsis.
        const QRect text = option.rect.adjusted(circle.right() + 1 + 6 - option.rect.left(), 0, -6, 0);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
        painter->restore();
    }

private:
    VLGroupAtWindow* m_owner;
};

// Shown without activation and closed to focus at each level: were this window to take the focus
// from the main window, onFocusWindowChanged would see the main window losing it and close the
// list at once.
VLGroupAtWindow::VLGroupAtWindow(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("VLGroupAtWindow"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    resize(170, 180);
    setStyleSheet(QStringLiteral("#VLGroupAtWindow { background: white; border: 1px solid #E0E0E0; border-radius: 5px; }"));
    m_tableView = new QListView(this);
    m_tableView->setObjectName(QStringLiteral("tableView"));
    m_tableView->setFocusPolicy(Qt::NoFocus);
    m_tableView->setUniformItemSizes(true);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setStyleSheet(QStringLiteral("QListView { border: none; }"));
    m_model = new Model(this);
    m_tableView->setModel(m_model);
    // An avatar's own arrival repaints its rows; the client's notice that one arrived elsewhere
    // makes the rows on show that lack theirs look again, once for a burst, not while hidden.
    m_faces = new AvatarFaces(m_tableView->viewport(), [this](const QString& key) { avatarArrived(key); });
    m_tableView->setItemDelegate(new Delegate(this));
    connect(m_tableView, &QListView::clicked, this, [this] { clickMyTableView(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 4, 2, 4);
    layout->addWidget(m_tableView);

    // The observer captures this, so the destructor has to remove it before the window is gone.
    NotificationCenter::defaultCenter().addObserver(this, kUpdateUserAtList,
                                                    [this](const Notification& note) { updateUserAtList(note); });
    m_lastFocusWindow = QGuiApplication::focusWindow();
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] { onFocusWindowChanged(); });
}

VLGroupAtWindow::~VLGroupAtWindow() { NotificationCenter::defaultCenter().removeObserver(this); }

void VLGroupAtWindow::onFocusWindowChanged()
{
    // Only the main window losing key status closes the list.
    QWindow* previous = m_lastFocusWindow;
    // The old window was read just above, before this line overwrites it. A window destroyed
    // meanwhile reads as null through the QPointer and closes nothing.
    m_lastFocusWindow = QGuiApplication::focusWindow();
    QWidget* mainWindow = parentWidget() ? parentWidget()->window() : nullptr;
    if (mainWindow && previous && previous == mainWindow->windowHandle() && isVisible())
        close();
}

// Both names are set because reloadData shows remarkName for this id, while a search looks at
// either.
MTUserEntityPtr VLGroupAtWindow::makeAtAllUser(const MTGroupEntityPtr& group)
{
    auto user = MTUserEntity::create();
    user->setID(kAllMembersId);
    user->setRealName(kAllMembersName);
    user->setRemarkName(kAllMembersName);
    if (group)
        user->setAvatar(group->avatarUrl());
    return user;
}

// Made on first use and then kept, so that addAtAllData and removeAtAllUser compare the lists with
// one and the same entry. setGroupEntity drops it, as it carries the group's avatar.
const MTUserEntityPtr& VLGroupAtWindow::atAllUser()
{
    if (!m_atAllUser)
        m_atAllUser = makeAtAllUser(m_groupEntity);
    return m_atAllUser;
}

bool VLGroupAtWindow::userMatchesSearch(const MTUserEntity& user, const QString& search)
{
    if (search.isEmpty())
        return true;
    const QString t = search.toLower();
    return user.realName().toLower().contains(t) || user.remarkName().toLower().contains(t)
           || user.tel().contains(search) || user.empname().contains(t) || user.simpPy().toLower().contains(t)
           || matchesSyllableStart(user, t);
}

void VLGroupAtWindow::setGroupEntity(const MTGroupEntityPtr& group)
{
    m_groupEntity = group;
    m_atAllUser.reset();
    setUpDatas();
}

void VLGroupAtWindow::setUpDatas()
{
    // The weak pointer expires together with m_alive, so an answer that comes after the window's
    // end is dropped before this is touched.
    auto alive = std::weak_ptr<bool>(m_alive);
    ChatServices::hooks().resolveGroupMembers(m_groupEntity, [this, alive](QList<MTUserEntityPtr> members) {
        if (alive.expired())
            return;
        const QString own = GKClientState::shareInstance().userID();
        // With managers A and B, the members m1, A, m2, B end up as B, A, m1, m2.
        QList<MTUserEntityPtr> list;
        for (const auto& user : members) {
            // The user's own entry is left out. Null members must go here too, as reloadData
            // dereferences each user unchecked.
            if (!user || user->ID() == own)
                continue;
            // Administrators stand first, the one met last at the very top.
            if (isManagerOf(m_groupEntity, user->ID()))
                list.prepend(user);
            else
                list.append(user);
        }
        setDataToTableView(list);
    });
}

// Replaces all three lists: searches run over m_allUsers, the rows are built from m_showUsers, and
// a click is resolved against m_allShowUsers. An all-members entry added before drops out with the
// old lists until addAtAllData runs again.
void VLGroupAtWindow::setDataToTableView(const QList<MTUserEntityPtr>& users)
{
    // An empty answer empties the list: rows of an earlier group must not stay to be picked.
    m_allUsers = users;
    m_showUsers = users;
    m_allShowUsers = users;
    reloadData();
}

void VLGroupAtWindow::searchTextDidChanged(const QString& text, std::function<void(int)> block)
{
    searchUser(text, std::move(block));
}

// Each search starts from m_allUsers and not from the last result, so deleting a letter brings
// members back. The lower-case copy in m_searchText is for addAtAllData, which may run after the
// search.
void VLGroupAtWindow::searchUser(const QString& text, std::function<void(int)> block)
{
    m_searchText = text.toLower();
    m_showUsers.clear();
    for (const auto& user : m_allUsers)
        if (user && userMatchesSearch(*user, text))
            m_showUsers.append(user);
    reloadData();
    m_allShowUsers = m_showUsers;
    if (block)
        block(int(m_allShowUsers.size()));
}

void VLGroupAtWindow::loadAtAllAuthority()
{
    if (!m_groupEntity || m_groupEntity->ID().isEmpty())
        return;
    auto alive = std::weak_ptr<bool>(m_alive);
    ChatServices::hooks().loadGroupAtAllPreference(QStringLiteral("group_") + m_groupEntity->ID(),
                                                   [this, alive](int atAll) {
                                                       if (alive.expired())
                                                           return;
                                                       // 0 offers the entry to everyone; with another value
                                                       // it depends on whether the user manages the group,
                                                       // which loadGroupManager finds out.
                                                       if (atAll != 0)
                                                           loadGroupManager();
                                                       else
                                                           addAtAllData(true);
                                                   });
}

void VLGroupAtWindow::loadGroupManager()
{
    if (!m_groupEntity || m_groupEntity->ID().isEmpty())
        return;
    auto alive = std::weak_ptr<bool>(m_alive);
    // The lambda holds the group it asked about, so selfIsManager is read from that one even if
    // m_groupEntity has been replaced since.
    const MTGroupEntityPtr group = m_groupEntity;
    ChatServices::hooks().loadGroupManagers(group, [this, alive, group] {
        if (!alive.expired())
            addAtAllData(group->selfIsManager());
    });
}

void VLGroupAtWindow::addAtAllData(bool add)
{
    if (!add) {
        if (!m_showUsers.isEmpty())
            removeAtAllUser();
        return;
    }
    // During a search the entry must fit the typed text like a member does. For "所" the name
    // contains it and the entry can be added; for "li" the lists stay as they are.
    if (!m_searchText.isEmpty() && !kAllMembersName.toLower().contains(m_searchText))
        return;
    const MTUserEntityPtr entry = atAllUser();
    if (!m_allUsers.contains(entry))
        m_allUsers.prepend(entry);
    if (!m_showUsers.contains(entry)) {
        m_showUsers.prepend(entry);
        m_allShowUsers = m_showUsers;
        reloadData();
    }
}

void VLGroupAtWindow::removeAtAllUser()
{
    if (!m_atAllUser)
        return;
    m_allUsers.removeAll(m_atAllUser);
    m_showUsers.removeAll(m_atAllUser);
    m_allShowUsers = m_showUsers;
    reloadData();
}

// Goes by the selection and not by the clicked index, so a direct call picks the selected row just
// the same.
void VLGroupAtWindow::clickMyTableView()
{
    const int row = selectedRow();
    if (row < 0 || row >= m_allShowUsers.size())
        return;
    if (m_selectBlock)
        m_selectBlock(m_allShowUsers.at(row));
}

// Members are loaded afresh for a type of 1 or 2, or when either group key is present, whatever
// its value.
void VLGroupAtWindow::updateUserAtList(const Notification& note)
{
    const QVariantMap& info = note.userInfo;
    const int type = info.value(QStringLiteral("type")).toInt();
    if (info.contains(QStringLiteral("type")) && (type == 1 || type == 2))
        setUpDatas();
    if (info.contains(QStringLiteral("groupChanged")) || info.contains(QStringLiteral("groupMemberNickNameChanged")))
        setUpDatas();
}

int VLGroupAtWindow::selectedRow() const
{
    const auto selected = m_tableView->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

// A row out of range leaves the selection alone; reloadData counts on this when rowOf gives -1 for
// a member who is gone.
void VLGroupAtWindow::selectRow(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const QModelIndex index = m_model->index(row);
    m_tableView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_tableView->scrollTo(index);
}

int VLGroupAtWindow::rowCount() const { return m_model->rowCount(); }

QString VLGroupAtWindow::rowName(int row) const
{
    return m_model->data(m_model->index(row), Qt::DisplayRole).toString();
}

void VLGroupAtWindow::reloadData()
{
    // The selection stays on its member, wherever the member now stands.
    const int selected = selectedRow();
    // The model still holds the old rows at this point while m_showUsers is already the new list,
    // so the selected id has to come from the model, and before reset clears the selection.
    const QString selectedId = selected >= 0 && selected < m_model->users().size() ? m_model->users().at(selected)->ID()
                                                                                  : QString();
    const QString sessionId = m_groupEntity ? QStringLiteral("group_") + m_groupEntity->ID() : QString();
    QStringList names;
    names.reserve(m_showUsers.size());
    for (const auto& user : m_showUsers)
        names << (user->ID() == kAllMembersId ? user->remarkName() : user->showNickNameBySessionId(sessionId));
    m_model->reset(m_showUsers, names);
    // If the selected member was at row 3 and now stands at row 0, row 0 is selected; if a search
    // filtered the member out, nothing is.
    if (!selectedId.isEmpty())
        selectRow(m_model->rowOf(selectedId));
}

VLGroupAtWindow::Avatar VLGroupAtWindow::rowAvatar(int row)
{
    if (row < 0 || row >= m_model->users().size())
        return {};
    const MTUserEntity& user = *m_model->users().at(row);
    // All members show the group's picture; a member without a photo, the initial of the name
    // on its colour.
    const AvatarFaces::Face face = user.ID() == kAllMembersId && m_groupEntity ? m_faces->face(*m_groupEntity)
                                                                              : m_faces->face(user);
    // The key is noted at each lookup, since avatarArrived finds the rows to repaint only through
    // it.
    m_model->noteAvatar(face.key, row);
    return {face.image, face.initial};
}

int VLGroupAtWindow::avatarLookups() const { return m_faces->lookups(); }

void VLGroupAtWindow::avatarArrived(const QString& key)
{
    // Hidden, the rows draw what arrived when shown.
    const QSet<int> rows = m_model->rowsOfAvatar(key);
    if (isVisible())
        AvatarFaces::repaintRows(m_tableView, rows);
}

} // namespace velune
