#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace velune {

class Timer;
class VLDefaultAvatorImageView;

// The always-on-top invitation to a meeting: the inviter, the meeting's name, Answer and
// Ignore. Without an answer the offer is withdrawn after a minute.
class VLMeettingMsgWinCon : public QWidget {
    Q_OBJECT
public:
    explicit VLMeettingMsgWinCon(QWidget* parent = nullptr);
    ~VLMeettingMsgWinCon() override;

    // Fills the window for the inviter and starts the wait; an inviter nobody knows closes it.
    void setUser(const QString& imId, const QString& meetingName);
    // Withdraws the offer and closes.
    void closeAction();
    void contectClick();
    void hangUpClick();
    void startWaitTimer();
    void stopWaittimer();
    bool isWaiting() const;

    QLabel* senderNameTextField() const { return m_senderNameTextField; }
    QLabel* meettingName() const { return m_meettingName; }
    QPushButton* connectionBtn() const { return m_connectionBtn; }
    QPushButton* hangupBtn() const { return m_hangupBtn; }

signals:
    // Answer: join the offered meeting.
    void answered();
    // The offer is dropped (Ignore, the wait ran out, or withdrawn by the controller).
    void withdrawn();
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    VLDefaultAvatorImageView* m_imageView = nullptr;
    QLabel* m_senderNameTextField = nullptr;
    QLabel* m_meettingName = nullptr;
    QWidget* m_lineView = nullptr;
    QPushButton* m_connectionBtn = nullptr;
    QPushButton* m_hangupBtn = nullptr;
    std::unique_ptr<Timer> m_waitTimer;
    QPoint m_dragFrom;
};

} // namespace velune
