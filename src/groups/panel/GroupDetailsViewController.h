#pragma once

#include "model/ModelServices.h"
#include "ui/AvatarFaces.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QListView;
class QPushButton;

namespace velune {

class AvatorImageView;
class OutlineviewData;

// One member tile of the group card.
struct GroupCardTile {
    QString title;
    QString image;
    std::shared_ptr<OutlineviewData> user;
    // Closed to the user until the privacy check allows it (enterprise groups only).
    bool isPrivacy = false;
};

// The group card on the right side of the contacts pane: the group's avatar and name, a grid
// of its members and a button that opens its chat. In an enterprise group the members' cards
// stay closed to ordinary members while the group is private. Made afresh for every group.
// The tiles are a model drawn by a delegate: only the tiles on show are drawn, and an arriving
// avatar repaints its own tile.
class GroupDetailsViewController : public QWidget {
    Q_OBJECT
public:
    explicit GroupDetailsViewController(QWidget* parent = nullptr);
    ~GroupDetailsViewController() override;

    // Opens the group's chat; the main window's.
    std::function<void(const MTGroupEntityPtr& group)> groupInfoPageSelectUserEntity;

    void setGroupData(const MTGroupEntityPtr& group);
    void sendMessage();
    // A click on tile i: the member's card, or "暂无权限".
    void userDetailInfo(int index);

    // The grid's height for n members: rows of six, 70 points each.
    static int collectionHeight(int members);
    // The name under a tile: the remark, else the group nickname, else the registered name.
    static QString tileTitle(const MTUserEntity& user, const QVariantMap& nicknames);

    const MTGroupEntityPtr& groupEntity() const { return m_group; }
    const QList<GroupCardTile>& tiles() const { return m_tiles; }
    QLabel* groupNameLabel() const { return m_name; }
    QListView* collectionView() const { return m_collection; }
    // Where tile i is drawn in the grid's viewport, and what its avatar shows.
    QRect tileRect(int index) const;
    AvatarFaces::Face tileFace(int index);
    QPushButton* sendMessageBtn() const { return m_send; }

private:
    class Model;
    class Delegate;
    void setDataToCollectionView(const QList<MTUserEntityPtr>& users);
    void reloadTiles();
    void loadGroupManager();
    void openTiles();

    MTGroupEntityPtr m_group;
    QVariantMap m_membersNicknameDic;
    QList<GroupCardTile> m_tiles;
    AvatorImageView* m_avatar = nullptr;
    QLabel* m_name = nullptr;
    QListView* m_collection = nullptr;
    Model* m_model = nullptr;
    AvatarFaces* m_faces = nullptr;
    QPushButton* m_send = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velune
