#include "chat/pane/VLGroupAtWindow.h"

#include "chat/ChatServices.h"
#include "chat/ChatTexts.h"
#include "core/GKClientState.h"
#include "core/NotificationCenter.h"
#include "core/cloud/CloudTools.h"
#include "model/MTGroupEntity.h"
#include "model/MTUserEntity.h"
#include "ui/AvatarViews.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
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
    if (t.isEmpty() || !user.simpPy().toLower().contains(t.at(0)))
        return false;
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

VLGroupAtWindow::VLGroupAtWindow(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("VLGroupAtWindow"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    resize(170, 180);
    setStyleSheet(QStringLiteral("#VLGroupAtWindow { background: white; border: 1px solid #E0E0E0; border-radius: 5px; }"));
    m_tableView = new QListWidget(this);
    m_tableView->setObjectName(QStringLiteral("tableView"));
    m_tableView->setFocusPolicy(Qt::NoFocus);
    m_tableView->setUniformItemSizes(true);
    m_tableView->setStyleSheet(QStringLiteral("QListWidget { border: none; color: rgb(3, 3, 3); }"
                                              "QListWidget::item:selected { background: #E5E5E5; color: rgb(3, 3, 3); }"));
    connect(m_tableView, &QListWidget::itemClicked, this, [this] { clickMyTableView(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 4, 2, 4);
    layout->addWidget(m_tableView);

    NotificationCenter::defaultCenter().addObserver(this, kUpdateUserAtList,
                                                    [this](const Notification& note) { updateUserAtList(note); });
    // Avatars asked for by the rows arrive later.
    NotificationCenter::defaultCenter().addObserver(this, ChatTexts::GKNotificationNotifyReloadList,
                                                    [this](const Notification&) {
                                                        QMetaObject::invokeMethod(this, [this] { reloadData(); },
                                                                                  Qt::QueuedConnection);
                                                    });
    m_lastFocusWindow = QGuiApplication::focusWindow();
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] { onFocusWindowChanged(); });
}

VLGroupAtWindow::~VLGroupAtWindow() { NotificationCenter::defaultCenter().removeObserver(this); }

void VLGroupAtWindow::onFocusWindowChanged()
{
    // Only the main window losing key status closes the list.
    QWindow* previous = m_lastFocusWindow;
    m_lastFocusWindow = QGuiApplication::focusWindow();
    QWidget* mainWindow = parentWidget() ? parentWidget()->window() : nullptr;
    if (mainWindow && previous && previous == mainWindow->windowHandle() && isVisible())
        close();
}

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
    auto alive = std::weak_ptr<bool>(m_alive);
    ChatServices::hooks().resolveGroupMembers(m_groupEntity, [this, alive](QList<MTUserEntityPtr> members) {
        if (alive.expired())
            return;
        const QString own = GKClientState::shareInstance().userID();
        QList<MTUserEntityPtr> list;
        for (const auto& user : members) {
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

void VLGroupAtWindow::clickMyTableView()
{
    const int row = selectedRow();
    if (row < 0 || row >= m_allShowUsers.size())
        return;
    if (m_selectBlock)
        m_selectBlock(m_allShowUsers.at(row));
}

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

void VLGroupAtWindow::selectRow(int row)
{
    if (row < 0 || row >= m_tableView->count())
        return;
    m_tableView->setCurrentRow(row);
    m_tableView->scrollToItem(m_tableView->item(row));
}

int VLGroupAtWindow::rowCount() const { return m_tableView->count(); }

void VLGroupAtWindow::reloadData()
{
    m_tableView->clear();
    const QString sessionId = m_groupEntity ? QStringLiteral("group_") + m_groupEntity->ID() : QString();
    for (const auto& user : m_showUsers) {
        const QString name = user->ID() == kAllMembersId ? user->remarkName() : user->showNickNameBySessionId(sessionId);
        auto* item = new QListWidgetItem(name);
        item->setSizeHint(QSize(0, kRowHeight));
        item->setForeground(Qt::transparent); // the row's cell draws the name
        m_tableView->addItem(item);
        m_tableView->setItemWidget(item, makeCell(*user, name));
    }
}

QWidget* VLGroupAtWindow::makeCell(const MTUserEntity& user, const QString& name)
{
    auto* cell = new QWidget;
    cell->setObjectName(QStringLiteral("VLGroupAtCell"));
    cell->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(6, 1, 6, 1);
    layout->setSpacing(6);
    auto* icon = new VLDefaultAvatorImageView(cell);
    icon->setObjectName(QStringLiteral("iconImg"));
    icon->setFixedSize(24, 24);
    icon->setStyleSheet(QStringLiteral("border-radius: 12px;"));
    QFont small = icon->defaultNameLabel()->font();
    small.setPointSize(12);
    icon->defaultNameLabel()->setFont(small);
    if (user.ID() == kAllMembersId) {
        const QString avatar = m_groupEntity ? m_groupEntity->avatarUrl() : QString();
        icon->ClearProfileContent();
        icon->setImageWithURL(avatar.isEmpty() ? QString()
                                               : UtilTools::imageUrlStrForThumb(avatar, QString(), RemoteImageView::kAvatarThumb,
                                                                                RemoteImageView::kAvatarThumb),
                              QStringLiteral("group44"), false, true, true, QString(), RemoteImageView::kAvatarCache);
    } else {
        icon->profileImageWithURLString(user.avatar(), user.realName(), user.simpPy(), QStringLiteral("commonIconHead30"));
    }
    auto* label = new QLabel(name, cell);
    label->setObjectName(QStringLiteral("nameTF"));
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: rgb(3, 3, 3);"));
    layout->addWidget(icon);
    layout->addWidget(label, 1);
    return cell;
}

} // namespace velune
