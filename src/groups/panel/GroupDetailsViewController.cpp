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

#include <QPointer>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace velune {

namespace pt = paneltexts;
namespace gt = grouptexts;

namespace {

constexpr int kTileWidth = 64;
constexpr int kTileHeight = 70;
constexpr int kPerRow = 6;

} // namespace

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

    m_collection = new QListWidget(this);
    m_collection->setObjectName(QStringLiteral("GKGroupCollectionView"));
    m_collection->setViewMode(QListView::IconMode);
    m_collection->setFlow(QListView::LeftToRight);
    m_collection->setWrapping(true);
    m_collection->setResizeMode(QListView::Adjust);
    m_collection->setMovement(QListView::Static);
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

    // An avatar arrived: the tiles draw it.
    NotificationCenter::defaultCenter().addObserver(this, pt::kNotifyReloadList, [this](const Notification&) {
        MainQueue::async([alive = std::weak_ptr<bool>(m_alive), this] {
            if (!alive.expired())
                reloadTiles();
        });
    });
}

GroupDetailsViewController::~GroupDetailsViewController() { NotificationCenter::defaultCenter().removeObserver(this); }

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
    const QString nickname = nicknames.value(user.ID()).toString();
    return nickname.isEmpty() ? user.realName() : nickname;
}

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
        self->m_membersNicknameDic = nicknames;
        for (auto& tile : self->m_tiles)
            if (tile.user && tile.user->user)
                tile.title = tileTitle(*tile.user->user, nicknames);
        self->reloadTiles();
    });
    m_avatar->setGroup(*group);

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
        tile.user = OutlineviewData::make(user->showName(), user->ID(), OutlineviewData::Colleague);
        tile.user->user = user;
        tile.isPrivacy = enterprise;
        m_tiles << tile;
    }
    reloadTiles();
    if (enterprise)
        loadGroupManager();
}

void GroupDetailsViewController::reloadTiles()
{
    m_collection->clear();
    for (int i = 0; i < m_tiles.size(); ++i) {
        const GroupCardTile& tile = m_tiles.at(i);
        auto* item = new QListWidgetItem(m_collection);
        item->setSizeHint(QSize(kTileWidth, kTileHeight));
        auto* cell = new QWidget;
        cell->setObjectName(QStringLiteral("GKGroupViewItem"));
        auto* button = new QPushButton(cell);
        button->setObjectName(QStringLiteral("ImageButton"));
        button->setFixedSize(44, 44);
        button->setFlat(true);
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0px; }"));
        // The avatar is drawn over the button, which still takes the clicks.
        auto* avatar = new VLDefaultAvatorImageView(button);
        avatar->setGeometry(0, 0, 44, 44);
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (tile.user && tile.user->user)
            avatar->setUser(*tile.user->user);
        auto* title = new QLabel(cell);
        title->setObjectName(QStringLiteral("titleLabel"));
        title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        title->setFixedWidth(kTileWidth - 4);
        title->setStyleSheet(QStringLiteral("font-size: 12px; color: #333333;"));
        peertext::setLabel(title, title->fontMetrics().elidedText(tile.title, Qt::ElideRight, title->width()));
        peertext::setToolTip(title, tile.title);
        auto* layout = new QVBoxLayout(cell);
        layout->setContentsMargins(0, 4, 0, 0);
        layout->setSpacing(4);
        layout->addWidget(button, 0, Qt::AlignHCenter);
        layout->addWidget(title, 0, Qt::AlignHCenter);
        connect(button, &QPushButton::clicked, this, [this, i] { userDetailInfo(i); });
        m_collection->setItemWidget(item, cell);
    }
}

// The administrators, then the preferences: a manager, or anyone in a group that is not
// private, may open the members' cards. Both answers also come when their requests fail.
void GroupDetailsViewController::loadGroupManager()
{
    const auto group = m_group;
    const auto alive = std::weak_ptr<bool>(m_alive);
    GKGroupHttp::loadGroupManagerByGroup(group, [this, alive, group](const QJsonObject&) {
        if (alive.expired() || group != m_group)
            return;
        GKGroupHttp::loadGroupPreByGroupId(gt::kGroupSessionPrefix + group->ID(), [this, alive, group](const QVariantMap& pre) {
            if (alive.expired() || group != m_group)
                return;
            if (group->selfIsManager() || pre.value(QStringLiteral("isPrivate")).toInt() == 0)
                openTiles();
        });
    });
}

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
    if (groupInfoPageSelectUserEntity && m_group)
        groupInfoPageSelectUserEntity(m_group);
}

} // namespace velune
