#pragma once

#include "groups/panel/GroupPanelLayout.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPropertyAnimation;
class QPushButton;
class QTableWidget;

namespace velune {

class VLChatUserCell;
class VLGroupInfoCellBottom;

// The information panel beside a chat: for a group its name, member grid with the add and
// delete tiles, settings section and the quit-or-dismiss button; for a one-to-one chat the
// own user and the peer with a tile that starts a group. Views slide in over it: the managers
// list, the review-mode editor and the internal-group editor. Made afresh for every showing.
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
    void reloadTable();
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

    QTableWidget* tableView() const { return m_table; }
    QLineEdit* nameField() const { return m_nameField; }
    QLabel* memberCountLabel() const { return m_memberCount; }
    QPushButton* pencilButton() const { return m_pencil; }
    QPushButton* quitButton() const { return m_quitBtn; }
    QWidget* quitView() const { return m_quitView; }
    VLGroupInfoCellBottom* settingsSection() const { return m_bottom; }
    QList<VLChatUserCell*> gridRows() const;
    QPushButton* moreButton() const { return m_more; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void registerObservers();
    QWidget* makeNameRow();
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

    QTableWidget* m_table = nullptr;
    QWidget* m_quitView = nullptr;
    QPushButton* m_quitBtn = nullptr;
    QLineEdit* m_nameField = nullptr;
    QLabel* m_memberCount = nullptr;
    QPushButton* m_pencil = nullptr;
    QPushButton* m_more = nullptr;
    VLGroupInfoCellBottom* m_bottom = nullptr;
    QPointer<QWidget> m_subView;
    QPropertyAnimation* m_animation = nullptr;
    bool m_isShowSubView = false;
    bool m_renaming = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velune
