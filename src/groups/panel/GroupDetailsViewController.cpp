/*
 * Shows a group on a card and fills its grid of member tiles. setGroupData looks up the member
 * ids, turns the users it finds into tiles and sizes the grid. The model keeps no copy: it reads
 * m_tiles from the card, so a change of rows must be followed by a model reset. The delegate
 * paints the tiles, notes which rows were drawn with which avatar key and hands clicks back to the
 * card. Nicknames and the right to open members come later through callbacks, which drop their
 * answer if the card is gone or shows another group.
 */
#include "groups/panel/GroupDetailsViewController.h"

#include "contacts/OutlineviewData.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "db/MTDatabaseUtil.h"
#include "groups/GKGroupHttp.h"
#include "groups/GKGroupVCModule.h"
#include "groups/GroupTexts.h"
#include "groups/panel/GroupPanelTexts.h"
#include "login/VLTempUserModule.h"
#include "login/VLUserModule.h"
#include "model/MTGroupEntity.h"
#include "model/MTUserEntity.h"
#include "ui/AvatarViews.h"
#include "ui/VLTextPopoverManager.h"
#include "ui/PeerText.h"

#include <QAbstractListModel>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

namespace velune {

namespace pt = paneltexts;
namespace gt = grouptexts;

namespace {

// The heights add up to a tile: 4 above the avatar, 44 of avatar, a gap of 4 and 18 left for the
// title make 70. collectionHeight writes its counts 6, 12, 18 and 23 out, so they must change
// along with kPerRow.
constexpr int kTileWidth = 64;
constexpr int kTileHeight = 70;
constexpr int kPerRow = 6;
constexpr int kAvatar = 44;
constexpr int kTileTop = 4;

QRect avatarRect(const QRect& cell)
{
    return {cell.left() + (cell.width() - kAvatar) / 2, cell.top() + kTileTop, kAvatar, kAvatar};
}

QRect titleRect(const QRect& cell)
{
    // QRect::bottom() is the last line inside the rectangle, hence the + 1: in a cell starting at
    // 0 the title begins at 52 and is 69 + 1 - 52 = 18 high.
    const int top = cell.top() + kTileTop + kAvatar + 4;
    return {cell.left() + 2, top, cell.width() - 4, cell.bottom() + 1 - top};
}

} // namespace

// The tiles, one row each; the titles and avatars come from the card.
class GroupDetailsViewController::Model : public QAbstractListModel {
public:
    explicit Model(GroupDetailsViewController* owner) : QAbstractListModel(owner), m_owner(owner) {}
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_owner->m_tiles.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_owner->m_tiles.size())
            return {};
        if (role == Qt::DisplayRole)
            return m_owner->m_tiles.at(index.row()).title;
        if (role == Qt::SizeHintRole)
            return QSize(kTileWidth, kTileHeight);
        return {};
    }
    // The card has already changed the tiles when this runs. The noted rows belong to the old
    // tiles, so they are forgotten too.
    void reset()
    {
        beginResetModel();
        m_awaiting.clear();
        endResetModel();
    }
    // Reports new texts only, which keeps the rows and the noted avatars. With no rows there is no
    // last index to name.
    void titlesChanged()
    {
        if (rowCount() > 0)
            emit dataChanged(index(0), index(rowCount() - 1), {Qt::DisplayRole});
    }
    void noteAvatar(const QString& key, int row)
    {
        if (!key.isEmpty())
            m_awaiting[key].insert(row);
    }
    // take() removes the key's rows before they are repainted; painting a row notes it again under
    // the key its face then has. Several rows may share one key.
    void avatarArrived(const QString& key)
    {
        for (const int row : m_awaiting.take(key))
            if (row < rowCount())
                emit dataChanged(index(row), index(row));
    }

private:
    GroupDetailsViewController* m_owner;
    QHash<QString, QSet<int>> m_awaiting; // avatar key → rows drawn with it
};

// A tile: the avatar in a circle of 44 with the title below, as plain text; a click on the
// avatar opens the member.
class GroupDetailsViewController::Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(GroupDetailsViewController* owner) : QStyledItemDelegate(owner), m_owner(owner) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {kTileWidth, kTileHeight}; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The row is noted before it is painted, so an avatar arriving later finds the tile to
        // repaint.
        const AvatarFaces::Face face = m_owner->tileFace(index.row());
        m_owner->m_model->noteAvatar(face.key, index.row());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect circle = avatarRect(option.rect);
        AvatarFaces::paint(painter, circle, face, option.font);
        QFont small = option.font;
        small.setPixelSize(12);
        painter->setFont(small);
        painter->setPen(QColor(0x33, 0x33, 0x33));
        const QRect title = titleRect(option.rect);
        painter->drawText(title, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                          QFontMetrics(small).elidedText(index.data().toString(), Qt::ElideRight, title.width()));
        painter->restore();
    }
    // The view offers mouse events here before it looks at its edit triggers, so clicks arrive
    // although editing is off. One delegate serves all tiles, so it remembers the pressed row: a
    // press on the avatar of row 3 released on row 4 compares 3 with 4 and opens nothing.
    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option, const QModelIndex& index) override
    {
        const auto* mouse = dynamic_cast<QMouseEvent*>(event);
        if (!mouse || mouse->button() != Qt::LeftButton)
            return false;
        const bool onAvatar = avatarRect(option.rect).contains(mouse->position().toPoint());
        // The second click of a quick pair comes as a double click instead of a press; treating
        // both alike lets its release count too. A press beside the avatar stores -1, which no row
        // equals.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            m_pressed = onAvatar ? index.row() : -1;
            return onAvatar;
        }
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        // A press and a release on the same avatar, as a button has it.
        const bool click = onAvatar && m_pressed == index.row();
        m_pressed = -1;
        if (click)
            m_owner->userDetailInfo(index.row());
        return click;
    }
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index) override
    {
        if (event->type() != QEvent::ToolTip)
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const QRect title = titleRect(option.rect);
        // Only the title has a tip; over the rest of the tile an earlier one is taken down. The
        // rectangle given to showText below makes the tip go when the pointer leaves the title.
        if (!title.contains(event->pos())) {
            QToolTip::hideText();
            return true;
        }
        // The whole title, which the tile may cut; never read as markup.
        QToolTip::showText(event->globalPos(), peertext::toolTip(index.data().toString()), view->viewport(), title);
        return true;
    }

private:
    GroupDetailsViewController* m_owner;
    int m_pressed = -1;
};

GroupDetailsViewController::GroupDetailsViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("GroupDetailsViewController"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#GroupDetailsViewController { background-color: white; }"));

    m_avatar = new AvatorImageView(this);
    m_avatar->setObjectName(QStringLiteral("imageView"));
    m_avatar->setFixedSize(70, 70);
    m_avatar->setScaledContents(true);
    m_avatar->setStyleSheet(QStringLiteral("border-radius: 35px;"));
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("groupNameLabel"));
    m_name->setAlignment(Qt::AlignCenter);
    m_name->setStyleSheet(QStringLiteral("font-size: 18px; color: #333333;"));

    m_collection = new QListView(this);
    m_collection->setObjectName(QStringLiteral("GKGroupCollectionView"));
    m_collection->setViewMode(QListView::IconMode);
    m_collection->setFlow(QListView::LeftToRight);
    m_collection->setWrapping(true);
    m_collection->setResizeMode(QListView::Adjust);
    m_collection->setMovement(QListView::Static);
    m_collection->setUniformItemSizes(true);
    m_collection->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The model must exist before m_faces, whose callback calls it. Model and delegate are
    // children of the card and reach it through a plain pointer.
    m_model = new Model(this);
    m_collection->setModel(m_model);
    m_collection->setItemDelegate(new Delegate(this));
    m_faces = new AvatarFaces(m_collection->viewport(), [this](const QString& key) { m_model->avatarArrived(key); });
    m_collection->setGridSize(QSize(kTileWidth, kTileHeight));
    m_collection->setSelectionMode(QAbstractItemView::NoSelection);
    m_collection->setFocusPolicy(Qt::NoFocus);
    m_collection->setFrameShape(QFrame::NoFrame);
    // Six to a row, with room for the scroll bar of a long list.
    m_collection->setFixedWidth(kPerRow * kTileWidth + 24);

    m_send = new QPushButton(pt::kSendMessage, this);
    m_send->setObjectName(QStringLiteral("sendMessageBtn"));
    m_send->setFixedSize(160, 34);
    m_send->setStyleSheet(QStringLiteral("QPushButton { background-color: #FF9800; color: white; border: none; border-radius: 4px; }"
                                         "QPushButton:pressed { background-color: #E68900; }"));
    connect(m_send, &QPushButton::clicked, this, [this] { sendMessage(); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 40, 20, 30);
    column->setSpacing(14);
    column->addWidget(m_avatar, 0, Qt::AlignHCenter);
    column->addWidget(m_name);
    column->addWidget(m_collection, 0, Qt::AlignHCenter);
    column->addWidget(m_send, 0, Qt::AlignHCenter);
    column->addStretch();

}

GroupDetailsViewController::~GroupDetailsViewController() { NotificationCenter::defaultCenter().removeObserver(this); }

// Integer division counts the full rows. 7 members give 1 * 70 + 80 = 150, where the 80 holds the
// started row and a margin of 10; 12 give 2 * 70 + 10 = 150, as no row is started. 23 still give
// 290; from 24 on the height stays at 305 and a longer list scrolls. No members give 80.
int GroupDetailsViewController::collectionHeight(int members)
{
    if (members > 23)
        return 305;
    if (members == 6 || members == 12 || members == 18)
        return members / kPerRow * kTileHeight + 10;
    return members / kPerRow * kTileHeight + 80;
}

QString GroupDetailsViewController::tileTitle(const MTUserEntity& user, const QVariantMap& nicknames)
{
    if (!user.remarkName().isEmpty())
        return user.remarkName();
    // A user without an entry yields an invalid QVariant, whose string is empty, so a missing and
    // an empty nickname both lead to the registered name.
    const QString nickname = nicknames.value(user.ID()).toString();
    return nickname.isEmpty() ? user.realName() : nickname;
}

// Nicknames and tiles of the group before are dropped first, because setDataToCollectionView only
// appends. A null group empties the grid and ends there.
void GroupDetailsViewController::setGroupData(const MTGroupEntityPtr& group)
{
    m_group = group;
    m_membersNicknameDic.clear();
    m_tiles.clear();
    if (!group) {
        reloadTiles();
        return;
    }
    // The nicknames are read on the store's queue; the tiles show the names until they come.
    QPointer<GroupDetailsViewController> self(this);
    MTDatabaseUtil::instance().getMemersNickWithGroup(group->ID(), [self, group](QVariantMap nicknames) {
        if (!self || self->m_group != group)
            return;
        // Stored as well as applied: tiles made after this answer take their titles from the map,
        // tiles made before it are retitled in the loop.
        self->m_membersNicknameDic = nicknames;
        for (auto& tile : self->m_tiles)
            if (tile.user && tile.user->user)
                tile.title = tileTitle(*tile.user->user, nicknames);
        self->m_model->titlesChanged();
    });
    m_avatar->setGroup(*group);

    // The two kinds of user are kept apart because a composed group name uses the first list only;
    // temporary users come last in the grid. An id found in neither module gets no tile and does
    // not count towards the height.
    QList<MTUserEntityPtr> roster;
    QList<MTUserEntityPtr> outside;
    for (const QString& id : group->groupUserIds()) {
        if (const auto user = VLUserModule::shareInstance().getOriginEntityWithOriginID(id))
            roster << user;
        else if (const auto temporary = VLTempUserModule::shareInstance().getTempUserByImId(id))
            outside << temporary;
    }
    const QString name = group->name() == gt::kDefaultGroupName ? GKGroupVCModule::creatGroupName(roster, group->ID())
                                                                 : group->name();
    peertext::setLabel(m_name, name);
    const QList<MTUserEntityPtr> all = roster + outside;
    setDataToCollectionView(all);
    m_collection->setFixedHeight(collectionHeight(int(all.size())));
}

void GroupDetailsViewController::setDataToCollectionView(const QList<MTUserEntityPtr>& users)
{
    const bool enterprise = m_group && m_group->vlGroupType() == 3;
    for (const auto& user : users) {
        GroupCardTile tile;
        tile.title = tileTitle(*user, m_membersNicknameDic);
        tile.image = user->avatar();
        // The wrapper also carries the entity: tileFace and late nicknames read it there, and a
        // click passes the wrapper on.
        tile.user = OutlineviewData::make(user->showName(), user->ID(), OutlineviewData::Colleague);
        tile.user->user = user;
        tile.isPrivacy = enterprise;
        m_tiles << tile;
    }
    reloadTiles();
    // Asked for only once the tiles exist, since openTiles changes the tiles present at that
    // moment. Until then a click in such a group is refused.
    if (enterprise)
        loadGroupManager();
}

void GroupDetailsViewController::reloadTiles() { m_model->reset(); }

QRect GroupDetailsViewController::tileRect(int index) const
{
    // visualRect gives an invalid rectangle for a bad index; unchecked, avatarRect would still
    // make one of 44 by 44 from it.
    const QRect cell = m_collection->visualRect(m_model->index(index));
    return cell.isValid() ? avatarRect(cell) : QRect();
}

AvatarFaces::Face GroupDetailsViewController::tileFace(int index)
{
    if (index < 0 || index >= m_tiles.size() || !m_tiles.at(index).user || !m_tiles.at(index).user->user)
        return {};
    return m_faces->face(*m_tiles.at(index).user->user);
}

// The administrators, then the preferences: a manager, or anyone in a group that is not
// private, may open the members' cards. Both answers also come when their requests fail.
void GroupDetailsViewController::loadGroupManager()
{
    // The weak pointer expires with the card's m_alive, so the callbacks test it before they touch
    // m_group, which belongs to the card. Their own copy of the group shows whether the card has
    // moved on to another one.
    const auto group = m_group;
    const auto alive = std::weak_ptr<bool>(m_alive);
    GKGroupHttp::loadGroupManagerByGroup(group, [this, alive, group](const QJsonObject&) {
        if (alive.expired() || group != m_group)
            return;
        // Sent from within the first answer, so selfIsManager is read only after both requests
        // have come back.
        GKGroupHttp::loadGroupPreByGroupId(gt::kGroupSessionPrefix + group->ID(), [this, alive, group](const QVariantMap& pre) {
            if (alive.expired() || group != m_group)
                return;
            if (group->selfIsManager() || pre.value(QStringLiteral("isPrivate")).toInt() == 0)
                openTiles();
        });
    });
}

// No repaint is needed: the flag is not drawn, userDetailInfo reads it at the click.
void GroupDetailsViewController::openTiles()
{
    for (GroupCardTile& tile : m_tiles)
        tile.isPrivacy = false;
}

void GroupDetailsViewController::userDetailInfo(int index)
{
    if (index < 0 || index >= m_tiles.size())
        return;
    const GroupCardTile& tile = m_tiles.at(index);
    if (tile.isPrivacy) {
        VLTextPopoverManager::instance().showHudWithText(pt::kNoPermission, m_collection);
        return;
    }
    NotificationCenter::defaultCenter().post(pt::kShowGroupUserInfo, nullptr, {{QStringLiteral("object"), QVariant::fromValue(tile.user)}});
}

void GroupDetailsViewController::sendMessage()
{
    // Calling an empty std::function throws, so the button does nothing until a callback and a
    // group are set.
    if (groupInfoPageSelectUserEntity && m_group)
        groupInfoPageSelectUserEntity(m_group);
}

} // namespace velune
