#pragma once

#include "model/ModelServices.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QTextEdit;

namespace velune {

class VLDefaultAvatorImageView;

namespace greeting {
inline constexpr int kLimit = 30;
// The greeting a request starts with: "我是" and the signed-in user's name.
QString defaultGreeting(const QString& ownRealName);
// The text after a change: cut to 30 UTF-16 units unless an input method is composing.
QString limited(const QString& text, bool composing);
} // namespace greeting

// The window in which a friend request is written and sent.
class VLSendFriendVerifyWinC : public QWidget {
    Q_OBJECT
public:
    explicit VLSendFriendVerifyWinC(QWidget* parent = nullptr);

    void setUser(const MTUserEntityPtr& user);
    MTUserEntityPtr user() const { return m_user; }
    QTextEdit* contentTextView() const { return m_content; }
    QLabel* userNameTF() const { return m_name; }
    QPushButton* sendButton() const { return m_send; }

    void clickSendBtn();
    void clickCancelBtn();

signals:
    void cancelled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyLimit();

    MTUserEntityPtr m_user;
    VLDefaultAvatorImageView* m_icon;
    QLabel* m_name;
    QTextEdit* m_content;
    QPushButton* m_send;
    QPushButton* m_cancel;
    bool m_cutting = false;
};

} // namespace velune
