#pragma once

#include "model/ModelServices.h"

#include <QHash>
#include <QWidget>

#include <functional>
#include <memory>

class QMenu;
class QTableView;

namespace velune {

class AvatarFaces;
class GroupPanelRowsModel;
class GroupPanelTileDelegate;

// The members of a group for the chat pane's member list, ordered by presence: on line (1)
// first, then the third state (3), then off line (2; also any value the presence service does
// not give).
class GKChattingContactListModule {
public:
    using Presence = std::function<quint32(const QString& imId)>;

    // Members in member-id order: roster users, and for the others a record with the id that
    // takes its name once the user module has fetched it.
    void setGroupEntity(const MTGroupEntityPtr& group);
    // The roster users of the member ids only.
    void updateData();
    void sortGroupUserCompletion(const Presence& presence, const std::function<void()>& completion = {});
    const QList<MTUserEntityPtr>& getGroupUserList() const { return m_showUserMember; }
    const MTGroupEntityPtr& groupEntity() const { return m_groupEntity; }

    // Whether a member of presence a comes before one of presence b.
    static bool presenceBefore(quint32 a, quint32 b);

private:
    MTGroupEntityPtr m_groupEntity;
    QList<MTUserEntityPtr> m_groupUsers;
    QList<MTUserEntityPtr> m_showUserMember;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The chat pane's list of a group's members as tiles, five to a row, each an avatar with the
// member's name in the group below; the rows scroll. A click on a tile shows the member's card,
// a double click opens a one-to-one chat, the context menu sends a message, shows the card or
// (for the group's creator, not on the own tile) removes the member. Members are addressed by
// their index in the presence order. The tiles are drawn by a delegate: presence pushes and
// avatars repaint the rows that changed, once for a burst, and nothing while the list is hidden
// (it catches up when shown).
class GKChattingContactListViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 76;
    static constexpr int kRemoveItem = 3;

    explicit GKChattingContactListViewController(QWidget* parent = nullptr);
    ~GKChattingContactListViewController() override;

    void setGroupEntity(const MTGroupEntityPtr& group);
    void reloadContactListTableView();
    void setPresence(GKChattingContactListModule::Presence presence) { m_presence = std::move(presence); }

    void onParticipanListDoubleClicked(int member);
    void sendMsgToUsers(int member);
    void viewUserInfo(int member);
    void deleteGroupMember(int member);
    // The context menu for a member: its fourth item only for the creator on another's tile.
    QMenu* menuForMember(int member);

    GKChattingContactListModule& module() { return m_module; }
    QTableView* contactListTableView() const { return m_table; }
    int tileCount() const;
    // The member's name in the group as the tile has it, and as it is drawn (cut to fit).
    QString tileText(int member) const;
    QString shownTileText(int member) const;
    // The member's avatar and name in the viewport; null when the row is not laid out.
    QRect tileRect(int member) const;
    QRect nameRect(int member) const;
    // Brings the member's row into view.
    void scrollToMember(int member);

protected:
    void showEvent(QShowEvent* event) override;

private:
    MTUserEntityPtr memberAt(int member) const;
    void presenceChanged();
    void clickMember(int member);
    int memberAt(const QPoint& viewportPos) const;

    GKChattingContactListModule m_module;
    GKChattingContactListModule::Presence m_presence;
    QTableView* m_table = nullptr;
    GroupPanelRowsModel* m_model = nullptr;
    AvatarFaces* m_faces = nullptr;
    GroupPanelTileDelegate* m_delegate = nullptr;
    QMenu* m_menu = nullptr;
    int m_clickedMember = -1;
    bool m_refreshQueued = false;
    bool m_staleWhileHidden = false;
    QHash<QString, QString> m_names; // member id → name in the group, until the members change
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velune
