#pragma once

#include "model/ModelServices.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace velune {

class AvatorImageView;

class GKChattingHeadViewControllerDelegate {
public:
    virtual ~GKChattingHeadViewControllerDelegate() = default;
    virtual void actionButtonWithChatInfo() {}
    virtual void actionButtonWithNotice() {}
    virtual void actionButtonWithGroupFileBtn() {}
    // The chat's avatar: a group's members or the peer's card.
    virtual void clickTheUserIcon() {}
};

// A thin separator filled with one colour.
class GKChattingMyLine : public QWidget {
public:
    using QWidget::QWidget;
    void setBackgroundColor(const QColor& colour) { m_colour = colour; }
    const QColor& mBackgroundColor() const { return m_colour; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_colour;
};

// The strip at the top of a chat pane: the chat's name (with the member count of a group),
// the group-type badge, the peer's state and the members, notice and file buttons.
class GKChattingHeadViewController : public QWidget {
    Q_OBJECT
public:
    explicit GKChattingHeadViewController(QWidget* parent = nullptr);
    ~GKChattingHeadViewController() override;

    const QString& sessionID() const { return m_sessionID; }
    void setSessionID(const QString& id) { m_sessionID = id; }
    const QString& sessionName() const { return m_sessionName; }
    const MTUserEntityPtr& userEntity() const { return m_userEntity; }
    void setDelegate(GKChattingHeadViewControllerDelegate* delegate) { m_delegate = delegate; }

    void updateNameTextFieldString(const MTSessionEntityPtr& session);
    void setHeadGroupName(const MTGroupEntityPtr& group);
    // 0 one-to-one (adds people into a new group), 1 a group.
    void setAddParticipantType(int type) { m_addParticipantType = type; }
    int addParticipantType() const { return m_addParticipantType; }

    QLabel* nametextField() const { return m_name; }
    QLabel* allGroupImage() const { return m_badge; }
    QLabel* sessionStateField() const { return m_stateText; }
    QPushButton* addParticipantButton() const { return m_addButton; }
    // The chat is one the user may add people to (the button shows once something opens the panel).
    bool participantsAllowed() const { return m_participantsAllowed; }
    QPushButton* noticeBtn() const { return m_noticeButton; }
    QPushButton* groupFileBtn() const { return m_fileButton; }
    AvatorImageView* iconImage() const { return m_icon; }
    GKChattingMyLine* line() const { return m_line; }
    // The badge image name shown, empty when hidden.
    const QString& badgeImageName() const { return m_badgeName; }

    // The name a group gets once the user is out of it.
    static QString leftGroupName(const QString& sessionName);
    // The group-type badge of a group; empty for none.
    static QString badgeForGroup(const MTGroupEntity& group);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void showGroup(const MTGroupEntityPtr& group);
    void showGroupAsLeft(const MTSessionEntityPtr& session);
    void setBadge(const QString& imageName);
    void setShownName(const QString& name);

    QString m_sessionID;
    QString m_sessionName;
    MTUserEntityPtr m_userEntity;
    GKChattingHeadViewControllerDelegate* m_delegate = nullptr;
    int m_addParticipantType = 0;
    QString m_badgeName;
    QPoint m_pressPoint;

    QLabel* m_name = nullptr;
    QLabel* m_badge = nullptr;
    QLabel* m_stateText = nullptr;
    QPushButton* m_addButton = nullptr;
    bool m_participantsAllowed = false;
    QPushButton* m_noticeButton = nullptr;
    QPushButton* m_fileButton = nullptr;
    AvatorImageView* m_icon = nullptr;
    GKChattingMyLine* m_line = nullptr;
    // Late answers go to this bar only while it lives.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velune
