#include "meetings/VLConferenceMainWinCon.h"

#include "meetings/MeetingTexts.h"
#include "meetings/TRTCApp.h"
#include "model/MTUserEntity.h"

#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace velune {

namespace mt = meetingtexts;

namespace {
QString nameOf(const QString& imId)
{
    const auto& lookup = TRTCApp::shareInstance().shell().userById;
    const MTUserEntityPtr user = lookup ? lookup(imId) : nullptr;
    return user && !user->showName().isEmpty() ? user->showName() : imId;
}
} // namespace

VLConferenceMainWinCon::VLConferenceMainWinCon(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("VLConferenceMainWinCon"));
    setWindowTitle(mt::kInRoomTitle);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#VLConferenceMainWinCon { background-color: rgb(16, 28, 40); } QLabel { color: white; }"
                                 " QListWidget { background: transparent; color: rgb(204, 204, 204); border: none; }"));
    resize(360, 480);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("meetingTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setStyleSheet(QStringLiteral("font-size: 16px;"));
    m_online = new QListWidget(this);
    m_online->setObjectName(QStringLiteral("onlineList"));
    m_offline = new QListWidget(this);
    m_offline->setObjectName(QStringLiteral("offlineList"));
    m_hangUp = new QPushButton(mt::kHangUp, this);
    m_hangUp->setObjectName(QStringLiteral("hangUpButton"));
    m_hangUp->setFixedHeight(36);
    m_hangUp->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background-color: rgb(230, 67, 64); border-radius: 18px; border: none; }"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    layout->addWidget(new QLabel(mt::kOnlineHeader, this));
    layout->addWidget(m_online, 1);
    layout->addWidget(new QLabel(mt::kOfflineHeader, this));
    layout->addWidget(m_offline, 1);
    layout->addWidget(m_hangUp);
    connect(m_hangUp, &QPushButton::clicked, this, [this] {
        const auto& model = TRTCApp::shareInstance().meettingModel();
        emit hangUp(model && model->initiatorID == RTCMeettingModel::ownImId());
    });
}

void VLConferenceMainWinCon::refreshData()
{
    const auto& model = TRTCApp::shareInstance().meettingModel();
    m_title->setText(model ? model->meetingName : QString());
    const bool initiator = model && model->initiatorID == RTCMeettingModel::ownImId();
    m_hangUp->setText(initiator ? mt::kEndForAll : mt::kHangUp);
    refreshTableView();
}

void VLConferenceMainWinCon::refreshTableView()
{
    const auto& model = TRTCApp::shareInstance().meettingModel();
    m_online->clear();
    m_offline->clear();
    if (!model)
        return;
    for (const auto& entry : model->onLineUserArray)
        m_online->addItem(nameOf(entry->imId()));
    for (const auto& entry : model->offLineUserArray)
        m_offline->addItem(nameOf(entry->imId()));
}

void VLConferenceMainWinCon::setRemoteVoiceProgress(const QString& kitUserId, int volume) { m_volumes.insert(kitUserId, volume); }

void VLConferenceMainWinCon::closeWindow()
{
    m_closing = true;
    close();
}

void VLConferenceMainWinCon::closeEvent(QCloseEvent* event)
{
    if (!m_closing) {
        // The meeting goes on; the window comes back from the chat or the dock.
        event->ignore();
        hide();
        return;
    }
    QWidget::closeEvent(event);
}

} // namespace velune
