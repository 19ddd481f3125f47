// The chat pane's remote-assistance bar: its state, and the invitations and answers it sends.

#include "chat/pane/GKChattingViewController.h"

#include "chat/ChatServices.h"
#include "chat/ChatTexts.h"
#include "chat/pane/VLGroupAtWindow.h"
#include "im/requests/P2PRequests.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "ui/AvatarViews.h"
#include "ui/SmallViews.h"
#include "ui/VLTextPopoverManager.h"
#include "ui/PeerText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

namespace velune {

void GKChattingViewController::buildRemoteControlBar()
{
    m_remoteControlBgView->setAttribute(Qt::WA_StyledBackground);
    m_remoteControlBgView->setStyleSheet(QStringLiteral("#remoteControlBgView { background-color: rgb(255, 250, 242); }"));
    m_remoteControlTitle = new QLabel(m_remoteControlBgView);
    m_remoteControlTitle->setObjectName(QStringLiteral("remoteControlTitle"));
    m_remoteControlTrue = new QPushButton(ChatTexts::remoteAccept, m_remoteControlBgView);
    m_remoteControlTrue->setObjectName(QStringLiteral("remoteControlTrue"));
    m_remoteControlCancel = new QPushButton(ChatTexts::remoteRefuse, m_remoteControlBgView);
    m_remoteControlCancel->setObjectName(QStringLiteral("remoteControlCancel"));
    for (QPushButton* b : {m_remoteControlTrue, m_remoteControlCancel})
        b->setFocusPolicy(Qt::NoFocus);
    auto* row = new QHBoxLayout(m_remoteControlBgView);
    row->setContentsMargins(12, 6, 12, 6);
    row->addWidget(m_remoteControlTitle, 1);
    row->addWidget(m_remoteControlTrue);
    row->addWidget(m_remoteControlCancel);
    connect(m_remoteControlTrue, &QPushButton::clicked, this, [this] { remoteAcceptButtonAction(); });
    connect(m_remoteControlCancel, &QPushButton::clicked, this, [this] { remoteCancelButtonActionn(); });
}

void GKChattingViewController::updateRemoteControlView()
{
    const ChatAssistance& assistance = ChatServices::assistance();
    const auto s = session();
    if (!s || s->originID() != assistance.peerId())
        return;
    const QString name = m_head->nametextField()->text();
    auto set = [this](bool bar, bool accept, const QString& cancelTitle, const QString& title) {
        m_remoteControlBgView->setVisible(bar);
        m_remoteControlTrue->setVisible(accept);
        if (accept)
            m_remoteControlTrue->setText(ChatTexts::remoteAccept);
        m_remoteControlCancel->show();
        m_remoteControlCancel->setText(cancelTitle);
        peertext::setLabel(m_remoteControlTitle, title);
    };
    switch (assistance.controlType()) {
    case 0:
        m_remoteControlBgView->hide();
        break;
    case 1:
        set(true, false, ChatTexts::remoteCancel, ChatTexts::remoteInviting);
        break;
    case 2:
        set(true, false, ChatTexts::remoteCancel, ChatTexts::remoteRequesting);
        break;
    case 3:
        set(true, true, ChatTexts::remoteRefuse, ChatTexts::remoteInvited.arg(name));
        break;
    case 4:
        set(true, true, ChatTexts::remoteRefuse, ChatTexts::remoteRequested.arg(name));
        break;
    case 5:
        set(true, false, ChatTexts::remoteEnd, ChatTexts::remoteRunning);
        break;
    default:
        break;
    }
}

void GKChattingViewController::remoteControlAction()
{
    QPushButton* button = m_buttons.value(QStringLiteral("remoteControlButton"));
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("remoteControlMenu"));
    connect(menu->addAction(ChatTexts::inviteRemote), &QAction::triggered, this, [this] { inviteRemote(); });
    connect(menu->addAction(ChatTexts::reqControlPc), &QAction::triggered, this, [this] { reqControlPc(); });
    menu->popup(button->mapToGlobal(QPoint(-24, button->height() + 3)));
}

void GKChattingViewController::inviteRemote()
{
    // Screen pictures need no permission here, so the invitation goes at once.
    if (const auto s = session())
        ChatServices::assistance().inviteToControlWithImid(s->originID());
}

void GKChattingViewController::reqControlPc()
{
    if (const auto s = session())
        ChatServices::assistance().requestToControlWithImid(s->originID());
}

void GKChattingViewController::remoteAcceptButtonAction() { ChatServices::assistance().acceptInvitOrAssistance(); }

void GKChattingViewController::remoteCancelButtonActionn()
{
    m_remoteControlBgView->hide();
    ChatServices::assistance().cancleInviteOrRequest();
}

} // namespace velune
