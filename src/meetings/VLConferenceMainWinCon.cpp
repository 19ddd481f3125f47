/*
 * Frames the running meeting's content with a title bar and controls how the window may close.
 * Refreshes and volumes pass straight through to the content widget. A close by the user is
 * refused and becomes a hang-up request, while closeWindow() raises a flag that lets the close
 * event through.
 */
#include "meetings/VLConferenceMainWinCon.h"

#include "meetings/MeetingTexts.h"
#include "groups/picker/GKAddChatGroupWindowController.h"
#include "meetings/VLConferenceMainController.h"
#include "ui/SmallViews.h"
#include "ui/EscapeCloses.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace velune {

VLConferenceMainWinCon::VLConferenceMainWinCon(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("VLConferenceMainWinCon"));
    setWindowTitle(meetingtexts::kInRoomTitle);
    // Closing this window leaves the meeting; Esc must not do that.
    EscapeCloses::keepOpen(this);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#VLConferenceMainWinCon { background-color: rgb(45, 45, 45); }"));
    resize(640, 460);
    setMinimumSize(480, 360);

    // Created before the title is read, because the meeting's name comes from the controller.
    m_controller = new VLConferenceMainController(this);
    m_titleText = m_controller->meetingName();

    auto* bar = new VLCustomViewCanMoveWindow(this);
    bar->setObjectName(QStringLiteral("titleBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#titleBar { background-color: rgb(61, 61, 61); }"));
    bar->setFixedHeight(kTitleBarHeight);
    m_titleBar = bar;
    m_title = new QLabel(m_titleText, bar);
    m_title->setObjectName(QStringLiteral("meetingTitle"));
    m_title->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    m_title->setStyleSheet(QStringLiteral("color: white; background: transparent; font-size: 14px;"));
    m_title->setTextInteractionFlags(Qt::NoTextInteraction);
    auto* barLayout = new QVBoxLayout(bar);
    // The bar is 22 pixels high, so the top margin of 5 leaves 17 for the title.
    barLayout->setContentsMargins(60, 5, 60, 0);
    barLayout->addWidget(m_title);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(m_controller, 1);
}

void VLConferenceMainWinCon::refreshData() { m_controller->refreshData(); }

void VLConferenceMainWinCon::refreshTableView() { m_controller->refreshTableView(); }

void VLConferenceMainWinCon::setRemoteVoiceProgress(const QString& kitUserId, int volume)
{
    m_controller->setRemoteVoiceProgress(kitUserId, volume);
}

void VLConferenceMainWinCon::closeWindow()
{
    // Must be set first: close() delivers the close event before it returns, and closeEvent()
    // would otherwise refuse it and ask to hang up.
    m_closing = true;
    close();
}

void VLConferenceMainWinCon::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open while clickHangUp() takes over.
    if (!m_closing) {
        // The meeting goes on unless the user leaves it in the sheet.
        event->ignore();
        m_controller->clickHangUp();
        return;
    }
    QWidget::closeEvent(event);
}

} // namespace velune
