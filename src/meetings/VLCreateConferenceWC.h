#pragma once

#include "groups/picker/GKAddChatGroupWindowController.h"
#include "model/ModelServices.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace velune {

class GKAddChatGroupOperations;
struct Notification;

// The create-meeting window of a group chat: the meeting's name, the chosen participants, the
// member picker and Begin. The meeting controller keeps it while it is open, stops its
// spinner when the start fails and closes it once the meeting runs.
class VLCreateConferenceWC : public QWidget {
    Q_OBJECT
public:
    explicit VLCreateConferenceWC(QWidget* parent = nullptr);
    ~VLCreateConferenceWC() override;

    void setGroupEntity(const MTGroupEntityPtr& group) { m_groupEntity = group; }
    const MTGroupEntityPtr& groupEntity() const { return m_groupEntity; }
    void setSession(const MTSessionEntityPtr& session) { m_session = session; }
    const MTSessionEntityPtr& session() const { return m_session; }
    const QList<MTUserEntityPtr>& allUsers() const { return m_allUsers; }

    // The add button (fromButton) or Begin with nobody chosen opens the picker.
    void clickAddUser(bool fromButton = true);
    void clickBeginBtn();
    void clickColseBtn();
    void indicatorStartAnimate();
    void indicatorStopAnimate();
    void reloadConferenceMembers(const Notification& note);
    void setUpDataToSubviews();
    void beginMeetingRequest();

    // The default name, with the signed-in user's full name.
    static QString defaultName();
    // The participant line: each one's name in the group, separated by full-width commas.
    static QString participantLine(const QList<MTUserEntityPtr>& users, const QString& groupSessionId);

    QLineEdit* conferenceNameTF() const { return m_conferenceNameTF; }
    QLabel* usersNameTF() const { return m_usersNameTF; }
    QPushButton* beginBtn() const { return m_beginBtn; }
    QPushButton* addUserBtn() const { return m_addUserBtn; }
    QProgressBar* beginIndicator() const { return m_beginIndicator; }
    GKAddChatGroupWindowController* addGroupWndController() const { return m_addGroupWndController.data(); }

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QList<MTUserEntityPtr> m_allUsers;
    MTGroupEntityPtr m_groupEntity;
    MTSessionEntityPtr m_session;
    QLineEdit* m_conferenceNameTF = nullptr;
    QLabel* m_usersNameTF = nullptr;
    QPushButton* m_beginBtn = nullptr;
    QPushButton* m_addUserBtn = nullptr;
    QPushButton* m_closeBtn = nullptr;
    QProgressBar* m_beginIndicator = nullptr;
    QPointer<GKAddChatGroupWindowController> m_addGroupWndController;
    std::shared_ptr<GKAddChatGroupOperations> m_addMembers;
    QPoint m_dragFrom;
    bool m_closing = false;
};

} // namespace velune
