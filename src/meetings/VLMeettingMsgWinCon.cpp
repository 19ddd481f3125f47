/*
 * Builds the invitation window and turns its clicks and its timer into signals. setUser() fills
 * the labels and starts the wait; Answer, Ignore or the timer then ends it. Each of these stops
 * the timer and closes the window, and they differ in whether answered() or withdrawn() goes out
 * and on which side of closed(). The timer object exists only between startWaitTimer() and
 * stopWaittimer(), which isWaiting() relies on.
 */
#include "meetings/VLMeettingMsgWinCon.h"

#include "core/Clock.h"
#include "meetings/MeetingTexts.h"
#include "meetings/TRTCApp.h"
#include "model/MTUserEntity.h"
#include "ui/AvatarViews.h"
#include "ui/PeerText.h"

#include <QCloseEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace velune {

namespace mt = meetingtexts;

VLMeettingMsgWinCon::VLMeettingMsgWinCon(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("VLMeettingMsgWinCon"));
    // A QWidget subclass paints no style sheet background without this attribute. The selector by
    // object name keeps the white from spreading to the child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#VLMeettingMsgWinCon { background-color: white; }"));
    setFixedSize(300, 150);

    m_imageView = new VLDefaultAvatorImageView(this);
    m_imageView->setObjectName(QStringLiteral("imageView"));
    m_imageView->setFixedSize(44, 44);
    if (QLabel* label = m_imageView->defaultNameLabel()) {
        QFont font = label->font();
        font.setPixelSize(20);
        label->setFont(font);
    }
    // 22 is half the 44 px side, so the corners meet in a circle.
    m_imageView->setStyleSheet(QStringLiteral("border-radius: 22px;"));
    m_senderNameTextField = new QLabel(this);
    m_senderNameTextField->setObjectName(QStringLiteral("senderNameTextField"));
    m_senderNameTextField->setStyleSheet(QStringLiteral("color: rgb(51, 51, 51); font-size: 14px;"));
    m_meettingName = new QLabel(this);
    m_meettingName->setObjectName(QStringLiteral("meettingName"));
    m_meettingName->setStyleSheet(QStringLiteral("color: rgb(136, 136, 136); font-size: 12px;"));
    m_lineView = new QWidget(this);
    m_lineView->setObjectName(QStringLiteral("lineView"));
    m_lineView->setAttribute(Qt::WA_StyledBackground);
    m_lineView->setFixedHeight(1);
    m_lineView->setStyleSheet(QStringLiteral("background-color: rgb(237, 235, 233);"));
    m_hangupBtn = new QPushButton(mt::kIgnore, this);
    m_hangupBtn->setObjectName(QStringLiteral("hangupBtn"));
    m_hangupBtn->setFixedSize(110, 32);
    m_hangupBtn->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background-color: rgb(138, 137, 137); border-radius: 2px; border: none; }"));
    m_connectionBtn = new QPushButton(mt::kAnswer, this);
    m_connectionBtn->setObjectName(QStringLiteral("connectionBtn"));
    m_connectionBtn->setFixedSize(110, 32);
    m_connectionBtn->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background-color: rgb(33, 159, 31); border-radius: 2px; border: none; }"));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addStretch();
    texts->addWidget(m_senderNameTextField);
    texts->addWidget(m_meettingName);
    texts->addStretch();
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(m_imageView);
    head->addLayout(texts, 1);
    // The side margins leave 260 of the 300 px. The two buttons and the spacer between them need
    // 236, and the stretches at both ends share the rest.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_hangupBtn);
    buttons->addSpacing(16);
    buttons->addWidget(m_connectionBtn);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addLayout(head, 1);
    layout->addWidget(m_lineView);
    layout->addSpacing(10);
    layout->addLayout(buttons);

    connect(m_connectionBtn, &QPushButton::clicked, this, [this] { contectClick(); });
    connect(m_hangupBtn, &QPushButton::clicked, this, [this] { hangUpClick(); });
}

VLMeettingMsgWinCon::~VLMeettingMsgWinCon() = default;

void VLMeettingMsgWinCon::setUser(const QString& imId, const QString& meetingName)
{
    // An unset lookup function counts as an unknown user. That path closes without withdrawn(), so
    // a listener hears closed() alone, and no wait is started.
    const auto& lookup = TRTCApp::shareInstance().shell().userById;
    const MTUserEntityPtr user = lookup ? lookup(imId) : nullptr;
    if (!user) {
        close();
        return;
    }
    peertext::setLabel(m_senderNameTextField, mt::kInviterFormat.arg(user->showName()));
    peertext::setLabel(m_meettingName, meetingName);
    m_imageView->profileImageWithURLString(user->avatar(), user->realName(), user->simpPy());
    startWaitTimer();
}

void VLMeettingMsgWinCon::startWaitTimer()
{
    // A second setUser() restarts the full wait and doesn't leave two timers running.
    stopWaittimer();
    m_waitTimer = TRTCApp::clock().createTimer([this] { closeAction(); });
    m_waitTimer->start(mt::kInvitationWaitMs, true);
}

void VLMeettingMsgWinCon::stopWaittimer()
{
    if (m_waitTimer)
        m_waitTimer->stop();
    m_waitTimer.reset();
}

bool VLMeettingMsgWinCon::isWaiting() const { return m_waitTimer && m_waitTimer->isActive(); }

void VLMeettingMsgWinCon::closeAction()
{
    // Goes out before close(), so listeners get withdrawn() ahead of closed().
    emit withdrawn();
    stopWaittimer();
    close();
}

void VLMeettingMsgWinCon::contectClick()
{
    stopWaittimer();
    // Here the window closes first: listeners get closed() and then answered(), the reverse of the
    // order on Ignore. A handler of closed() can't take it as a sign that the offer was refused.
    close();
    emit answered();
}

void VLMeettingMsgWinCon::hangUpClick()
{
    stopWaittimer();
    emit withdrawn();
    close();
}

void VLMeettingMsgWinCon::closeEvent(QCloseEvent* event)
{
    // Covers a close that came through none of the buttons, such as one by the window system.
    // Otherwise the timer would fire later and send withdrawn() for a closed window.
    stopWaittimer();
    QWidget::closeEvent(event);
    emit closed();
}

void VLMeettingMsgWinCon::mousePressEvent(QMouseEvent* event)
{
    // A frameless window has no title bar to drag, so it moves itself by the offset kept here.
    // Pressed at (500, 400) with the corner at (450, 380), the offset is (50, 20), and a move to
    // (520, 410) puts the corner at (470, 390).
    if (event->button() == Qt::LeftButton)
        m_dragFrom = event->globalPosition().toPoint() - frameGeometry().topLeft();
    QWidget::mousePressEvent(event);
}

void VLMeettingMsgWinCon::mouseMoveEvent(QMouseEvent* event)
{
    // A move event reports no button of its own, so the held state in buttons() is asked.
    if (event->buttons() & Qt::LeftButton)
        move(event->globalPosition().toPoint() - m_dragFrom);
    QWidget::mouseMoveEvent(event);
}

} // namespace velune
