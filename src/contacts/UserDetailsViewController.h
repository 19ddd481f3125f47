#pragma once

#include "contacts/UserCardLayout.h"

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace velune {

class VLDefaultAvatorImageView;

// What the card's host does for it.
class UserDetailsDelegate {
public:
    virtual ~UserDetailsDelegate() = default;
    // Opens the one-to-one chat with the node's person.
    virtual void userInfoPageSelectUserEntity(const OutlineviewDataPtr& node) = 0;
    // Opens the friend-request window for the person.
    virtual void openFriendVerify(const MTUserEntityPtr& user) = 0;
    // After a friend was deleted: the session of a non-colleague goes with its chat view.
    virtual void removeSessionAndCloseView(const QString& sessionId) = 0;
    virtual void closeContactDetails() = 0;
};

// The user details card of one person or friend request, in the contacts pane or the
// person-card window: avatar, name and sex, friend buttons, send and verify buttons, the
// remark name and one block of rows per company.
class UserDetailsViewController : public QWidget {
    Q_OBJECT
public:
    explicit UserDetailsViewController(QWidget* parent = nullptr);

    static void setContextSource(std::function<CardContext()> source);
    static CardContext context();

    void setUserData(const OutlineviewDataPtr& node);
    OutlineviewDataPtr userData() const { return m_userData; }
    bool isPersonCard() const { return m_isPersonCard; }
    void setIsPersonCard(bool card) { m_isPersonCard = card; }
    void setDelegate(UserDetailsDelegate* delegate) { m_delegate = delegate; }
    const CardState& state() const { return m_state; }
    MTUserEntityPtr friendUser() const { return m_state.friendUser; }
    OBXFriendRqModelPtr friendVerifyModel() const { return m_friendVerifyModel; }

    // The actions.
    void deleteFriendAction();
    void confirmedDeleteFriend();
    void clickAddFriend();
    void actionVerifyButton();
    void actionSendButton();
    void requestApply(const OBXFriendRqModelPtr& request, const QString& state);
    void sendMessageToFriend(const QString& imId);
    // Ends editing of the remark field in use; sends the remark when it changed.
    void remarkEditingEnded();
    void getUserRemark(const QString& remark);

    // For tests and the remote control.
    QLineEdit* remarkField() const;
    QLabel* nameTextField() const { return m_name; }
    QPushButton* sendButton() const { return m_send; }
    QPushButton* verifyButton() const { return m_verify; }
    QPushButton* addFriendButton() const { return m_addFriend; }
    QPushButton* deleteFriendButton() const { return m_deleteFriend; }
    QTableWidget* companyTabelView() const { return m_table; }
    QWidget* backBgV() const { return m_back; }

signals:
    void remarkChanged();

private:
    void apply();
    void handleDeleteFriend();
    void showHud(const QString& text);

    OutlineviewDataPtr m_userData;
    OBXFriendRqModelPtr m_friendVerifyModel;
    CardState m_state;
    bool m_isPersonCard = false;
    UserDetailsDelegate* m_delegate = nullptr;

    QWidget* m_back;
    VLDefaultAvatorImageView* m_head;
    QLabel* m_name;
    QLabel* m_sex;
    QPushButton* m_deleteFriend;
    QPushButton* m_addFriend;
    QLabel* m_firstTitle;
    QLineEdit* m_mark;
    QLabel* m_secondTitle;
    QLabel* m_fName;
    QLabel* m_lines[6]; // SnameLabel, TnameLabel, FremarkLabel, SremarkLabel, TremarkLabel, spare
    QTableWidget* m_table;
    QLineEdit* m_companyTextField = nullptr;
    QPushButton* m_send;
    QPushButton* m_verify;
    QWidget* m_topSpacer;
};

} // namespace velune
