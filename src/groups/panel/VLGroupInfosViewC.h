#pragma once

#include "groups/panel/GroupPanelLayout.h"
#include "ui/AvatarFaces.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPropertyAnimation;
class QPushButton;
class QTableView;

namespace velune {

class GroupPanelRowsModel;
class GroupPanelTileDelegate;
class VLGroupInfoCellBottom;

// The information panel beside a chat: for a group its name, member grid with the add and
// delete tiles, settings section and the quit-or-dismiss button; for a one-to-one chat the
// own user and the peer with a tile that starts a group. Views slide in over it: the managers
// list, the review-mode editor and the internal-group editor. Made afresh for every showing.
// The member tiles are a model drawn by a delegate: only the tiles on show are drawn, an
// arriving avatar repaints the rows that show it (once for a burst, nothing while hidden), and
// a change of the members moves only the tile rows, so the scroll position and a name being
// typed stay; a group of n members costs O(n).
class VLGroupInfosViewC : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 336;
    static constexpr int kQuitHeight = 46;
    static constexpr int kSlideMs = 250;

    explicit VLGroupInfosViewC(QWidget* parent = nullptr);
    ~VLGroupInfosViewC() override;

    void setSession(const MTSessionEntityPtr& session) { m_session = session; }
    void setGroupEntity(const MTGroupEntityPtr& group) { m_groupEntity = group; }
    void setShowUser(const MTUserEntityPtr& user) { m_showUser = user; }
    void setIsMananer(bool manager) { m_isMananer = manager; }
    void setIsPrivacyGroup(qint64 isPrivate) { m_isPrivacyGroup = isPrivate; }
    void setPickerAvailable(bool available) { m_layout.setOperationsAvailable(available); }
    const MTSessionEntityPtr& session() const { return m_session; }
    const MTGroupEntityPtr& groupEntity() const { return m_groupEntity; }
    const MTUserEntityPtr& showUser() const { return m_showUser; }
    const QList<MTUserEntityPtr>& allMembersTemp() const { return m_layout.allMembersTemp(); }
    QString groupSessionId() const;

    // Builds the member lists and the table from the store.
    void reloadMembers();
    // Fills every row again: the names read afresh, the name row and settings section made anew.
    void reloadTable();
    // The members or the expanded flag changed: the tile rows follow, the other rows stay.
    void updateTiles();
    const GroupPanelLayout& layout() const { return m_layout; }

    // Slides the shown sub view out; nothing when none is shown.
    void closeGroupInfoView();
    void showManagersList();
    void showReviewModeEditor();
    void showInternalGroupEditor();
    QWidget* subView() const { return m_subView; }
    bool isShowSubView() const { return m_isShowSubView; }
    QPropertyAnimation* subViewAnimation() const { return m_animation; }

    void clickEditGroupName();
    void clickDeleteAndLeaveBtn();
    void clickManagerQuitGroup();
    // Ends the name editing with the field's text.
    void nameEditingEnded();
    // The removal of members chosen in the picker.
    void removeMembers(const QStringList& ids);

    QTableView* tableView() const { return m_table; }
    QLineEdit* nameField() const { return m_nameField; }
    QLabel* memberCountLabel() const { return m_memberCount; }
    QPushButton* pencilButton() const { return m_pencil; }
    QPushButton* quitButton() const { return m_quitBtn; }
    QWidget* quitView() const { return m_quitView; }
    VLGroupInfoCellBottom* settingsSection() const;
    QPushButton* moreButton() const { return m_more; }

    // The tiles on show, in grid order: the member or operation, the text under it, where it is
    // drawn in the table's viewport (empty while its row is not laid out) and what its avatar shows.
    int tileCount() const;
    PanelTile tileAt(int tile) const;
    QString tileText(int tile) const;
    QRect tileRect(int tile) const;
    AvatarFaces::Face tileFace(int tile);
    void scrollToTile(int tile);
    // A tile click: posts the tile's row entries with the tile's place in its row.
    void clickTile(int tile);
    // Avatar cache look-ups made so far.
    int avatarLookups() const { return m_faces->lookups(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void registerObservers();
    QWidget* makeNameRow();
    QWidget* makeRowWidget(const PanelRow& row);
    void fillRows(bool remake);
    struct TypedName {
        bool editing = false;
        QString text;
        int cursor = 0;
    };
    TypedName forgetRowWidgets();
    QString tileName(const PanelTile& tile);
    void showSubView(QWidget* view);
    void subViewSlidOut();
    bool isOwnGroupSession(const QVariantMap& info) const;
    GroupPanelRole role() const;
    void leaveGroup(bool dismiss);
    // Asks text with title; during a meeting a warning about it comes first.
    void confirmLeaving(const QString& title, const QString& text, std::function<void()> confirmed);
    void managerLeave();

    MTSessionEntityPtr m_session;
    MTGroupEntityPtr m_groupEntity;
    MTUserEntityPtr m_showUser;
    bool m_isMananer = false;
    qint64 m_isPrivacyGroup = 1;
    GroupPanelLayout m_layout;

    QTableView* m_table = nullptr;
    GroupPanelRowsModel* m_model = nullptr;
    GroupPanelTileDelegate* m_delegate = nullptr;
    AvatarFaces* m_faces = nullptr;
    QHash<QString, QString> m_names; // by member id, read once per filling
    QWidget* m_quitView = nullptr;
    QPushButton* m_quitBtn = nullptr;
    QLineEdit* m_nameField = nullptr;
    QLabel* m_memberCount = nullptr;
    QPushButton* m_pencil = nullptr;
    QPushButton* m_more = nullptr;
    QPointer<QWidget> m_nameRow;
    QPointer<QWidget> m_spacerRow;
    QPointer<QWidget> m_moreRow;
    QPointer<VLGroupInfoCellBottom> m_bottom;
    QPointer<QWidget> m_subView;
    QPropertyAnimation* m_animation = nullptr;
    bool m_isShowSubView = false;
    bool m_renaming = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velune
