#include "chat/pane/VLGroupAtWindow.h"

#include "chat/ChatServices.h"
#include "chat/ChatTexts.h"
#include "core/GKClientState.h"
#include "core/NotificationCenter.h"
#include "core/cloud/CloudTools.h"
#include "core/util/StringAddition.h"
#include "core/util/UtilToolsText.h"
#include "model/MTGroupEntity.h"
#include "model/MTUserEntity.h"
#include "ui/AvatarViews.h"

#include <QAbstractListModel>
#include <QGuiApplication>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QUrl>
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

bool isStockPhoto(const QString& url)
{
    return url.endsWith(QStringLiteral("man.jpg"));
}

} // namespace

// The members on show, one row each.
class VLGroupAtWindow::Model : public QAbstractListModel {
public:
    explicit Model(VLGroupAtWindow* owner) : QAbstractListModel(owner), m_owner(owner) {}

    void reset(QList<MTUserEntityPtr> users, QStringList names)
    {
        beginResetModel();
        m_users = std::move(users);
        m_names = std::move(names);
        endResetModel();
    }
    const QList<MTUserEntityPtr>& users() const { return m_users; }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_users.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_names.size())
            return {};
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return m_names.at(index.row());
        return {};
    }
    // The rows whose avatar is at key.
    void changedAvatar(const QString& key)
    {
        for (int row = 0; row < m_users.size(); ++row) {
            QString placeholder;
            if (m_owner->avatarKey(*m_users.at(row), &placeholder) == key)
                emit dataChanged(index(row), index(row));
        }
    }

private:
    VLGroupAtWindow* m_owner;
    QList<MTUserEntityPtr> m_users;
    QStringList m_names;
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
        const QRect text = option.rect.adjusted(circle.right() + 1 + 6 - option.rect.left(), 0, -6, 0);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
        painter->restore();
    }

private:
    VLGroupAtWindow* m_owner;
};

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
    m_tableView->setItemDelegate(new Delegate(this));
    connect(m_tableView, &QListView::clicked, this, [this] { clickMyTableView(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 4, 2, 4);
    layout->addWidget(m_tableView);

    NotificationCenter::defaultCenter().addObserver(this, kUpdateUserAtList,
                                                    [this](const Notification& note) { updateUserAtList(note); });
    // An avatar arrived somewhere in the client: one that a row still lacks may be in the cache
    // now. Only the rows on show are drawn again, once for a burst, and not while hidden.
    NotificationCenter::defaultCenter().addObserver(this, ChatTexts::GKNotificationNotifyReloadList,
                                                    [this](const Notification&) { scheduleRepaint(); });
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
    const QString selectedId = selected >= 0 && selected < m_model->users().size() ? m_model->users().at(selected)->ID()
                                                                                  : QString();
    const QString sessionId = m_groupEntity ? QStringLiteral("group_") + m_groupEntity->ID() : QString();
    QStringList names;
    names.reserve(m_showUsers.size());
    for (const auto& user : m_showUsers)
        names << (user->ID() == kAllMembersId ? user->remarkName() : user->showNickNameBySessionId(sessionId));
    m_model->reset(m_showUsers, names);
    if (selectedId.isEmpty())
        return;
    for (int row = 0; row < m_showUsers.size(); ++row)
        if (m_showUsers.at(row)->ID() == selectedId) {
            selectRow(row);
            return;
        }
}

QString VLGroupAtWindow::avatarKey(const MTUserEntity& user, QString* placeholder) const
{
    const auto thumb = [](const QString& url) {
        return url.isEmpty() ? QString()
                             : UtilTools::imageUrlStrForThumb(url, QString(), RemoteImageView::kAvatarThumb,
                                                              RemoteImageView::kAvatarThumb);
    };
    if (user.ID() == kAllMembersId) {
        *placeholder = QStringLiteral("group44");
        return thumb(m_groupEntity ? m_groupEntity->avatarUrl() : QString());
    }
    *placeholder = QStringLiteral("commonIconHead30");
    return thumb(user.avatar());
}

VLGroupAtWindow::Avatar VLGroupAtWindow::rowAvatar(int row)
{
    if (row < 0 || row >= m_model->users().size())
        return {};
    const MTUserEntity& user = *m_model->users().at(row);
    // A member without a photo shows the initial of the name on its colour.
    const QString url = user.avatar();
    const bool noPhoto = url.isEmpty() || isStockPhoto(url);
    if (user.ID() != kAllMembersId && noPhoto && !user.realName().isEmpty()) {
        const int colour = UtilTools::getprofileTypeWithName(user.realName(), user.simpPy());
        const QString name = QStringLiteral("CommonDefaultAvatorColor%1").arg(colour < 0 || colour > 5 ? 0 : colour);
        return {avatarImage(name, name), StringAddition::profileName(user.realName())};
    }
    QString placeholder;
    const QString key = avatarKey(user, &placeholder);
    return {avatarImage(key, placeholder), QString()};
}

// What a key shows: the picture once found, else the placeholder. An address is asked of the
// network once; the cache is looked at once, and again after a reload notice (another view may
// have fetched it).
QImage VLGroupAtWindow::avatarImage(const QString& key, const QString& placeholder)
{
    if (const auto it = m_avatars.constFind(key); it != m_avatars.cend())
        return *it;
    RemoteImageSources& sources = RemoteImageSources::instance();
    const QImage fallback = sources.named(placeholder);
    if (key.isEmpty() || m_asked.contains(key))
        return fallback;
    m_asked.insert(key);
    ++m_avatarLookups;
    if (key.startsWith(QStringLiteral("CommonDefaultAvatorColor"))) {
        const QImage colour = sources.named(key);
        m_avatars.insert(key, colour);
        return colour;
    }
    const QImage cached = sources.fromCache(key, true, true, QString(), RemoteImageView::kAvatarCache);
    if (!cached.isNull()) {
        m_avatars.insert(key, cached);
        return cached;
    }
    ImageDownloader* downloader = sources.downloader();
    if (downloader && !QUrl(key).scheme().isEmpty() && !m_downloaded.contains(key)) {
        m_downloaded.insert(key);
        auto alive = std::weak_ptr<bool>(m_alive);
        downloader->loadFileWithURL(key, true, true, true, QString(), RemoteImageView::kAvatarCache,
                                    [this, alive, key](const QString&, const QImage& image, const QString&) {
                                        if (!alive.expired())
                                            avatarArrived(key, image);
                                    });
    }
    return fallback;
}

void VLGroupAtWindow::avatarArrived(const QString& key, const QImage& image)
{
    if (!image.isNull())
        m_avatars.insert(key, image);
    else
        m_asked.remove(key); // the cache may have it now; the next paint looks
    m_model->changedAvatar(key);
}

void VLGroupAtWindow::scheduleRepaint()
{
    if (!isVisible()) {
        m_staleWhileHidden = true;
        return;
    }
    if (m_repaintPending)
        return;
    m_repaintPending = true;
    QTimer::singleShot(0, this, [this] {
        m_repaintPending = false;
        // Addresses still missing are looked up again, by the rows that are drawn.
        for (auto it = m_asked.begin(); it != m_asked.end();)
            it = m_avatars.contains(*it) ? std::next(it) : m_asked.erase(it);
        m_tableView->viewport()->update();
    });
}

void VLGroupAtWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_staleWhileHidden) {
        m_staleWhileHidden = false;
        scheduleRepaint();
    }
}

} // namespace velune
