// The meeting bar of a group chat (the announced meeting and its join button) and the
// meeting-room button; the meeting controller does the rest through the chat hooks.

#include "chat/pane/GKChattingViewController.h"

#include "chat/ChatTexts.h"
#include "core/GKClientState.h"
#include "model/MTGroupEntity.h"
#include "model/MTSessionEntity.h"
#include "model/ModelJson.h"
#include "ui/VLTextPopoverManager.h"
#include "ui/PeerText.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>

namespace velune {

namespace mj = modeljson;

namespace {

// Clicks anywhere on the bar join, as the button does.
class BarClick : public QObject {
public:
    BarClick(QObject* parent, std::function<void()> clicked) : QObject(parent), m_clicked(std::move(clicked)) {}
    // Watches the bar, not its children. A click on the title still counts, because a QLabel
    // ignores mouse events and Qt then passes them on to the parent. Returning true ends the event
    // here; other buttons and events go on as usual.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            m_clicked();
            return true;
        }
        return false;
    }

private:
    std::function<void()> m_clicked;
};

} // namespace

void GKChattingViewController::buildConferenceBar()
{
    // A plain QWidget paints a style sheet background when this attribute is set. The rule names
    // the bar's object name, so the colour does not spread to its children.
    m_conferenceBgView->setAttribute(Qt::WA_StyledBackground);
    m_conferenceBgView->setStyleSheet(QStringLiteral("#conferenceBgView { background-color: rgb(255, 250, 242); }"));
    m_conferenceBgView->setFixedHeight(36);
    m_meettingTitle = new QLabel(m_conferenceBgView);
    m_meettingTitle->setObjectName(QStringLiteral("meettingTitle"));
    m_meettingTitle->setStyleSheet(QStringLiteral("color: rgb(51, 51, 51);"));
    m_joinConferenceBtn = new QPushButton(ChatTexts::joinMeeting, m_conferenceBgView);
    m_joinConferenceBtn->setObjectName(QStringLiteral("joinConferenceBtn"));
    m_joinConferenceBtn->setFixedSize(52, 22);
    m_joinConferenceBtn->setStyleSheet(QStringLiteral(
        "QPushButton { color: rgb(255, 152, 0); border: 0.8px solid rgb(255, 152, 0); border-radius: 2px;"
        " background: transparent; } QPushButton:disabled { color: rgb(255, 200, 128); }"));
    m_prIndicator = new QProgressBar(m_conferenceBgView);
    m_prIndicator->setObjectName(QStringLiteral("prIndicator"));
    m_prIndicator->setRange(0, 0); // busy
    m_prIndicator->setTextVisible(false);
    m_prIndicator->setFixedSize(40, 6);
    m_prIndicator->hide();
    auto* bar = new QHBoxLayout(m_conferenceBgView);
    bar->setContentsMargins(14, 4, 14, 4);
    // The stretch of 1 gives the title the width that the busy mark and the button leave over.
    bar->addWidget(m_meettingTitle, 1);
    bar->addWidget(m_prIndicator);
    bar->addWidget(m_joinConferenceBtn);
    connect(m_joinConferenceBtn, &QPushButton::clicked, this, [this] { clickJoinConference(); });
    // The bar is the filter's parent, so the filter goes with it and needs no other owner.
    m_conferenceBgView->installEventFilter(new BarClick(m_conferenceBgView, [this] { clickJoinConference(); }));
}

void GKChattingViewController::checkConferenceStatus() { requestRoomInfoMethod(); }

// Asks for the group's meeting and sets the bar by the answer: a failure hides the bar and forgets
// the meeting, a fitting room is stored and shown, and another room leaves everything as it was.
void GKChattingViewController::requestRoomInfoMethod()
{
    const auto s = session();
    if (!s || !ChatServices::hooks().requestRoomInfo)
        return;
    // The hook takes the prefixed form of the ID: an origin ID of 345 is asked for as "group_345".
    const QString sessionId = QStringLiteral("group_%1").arg(s->originID());
    // The count of hides is copied with the question. If it was 3 then and hideConferenceBar has
    // since made it 4, the answer is thrown away, so a late reply cannot bring back the bar of an
    // ended meeting.
    ChatServices::hooks().requestRoomInfo(sessionId, [this, alive = std::weak_ptr<bool>(m_alive),
                                                      hides = m_barHides](std::optional<QJsonObject> reply) {
        // The bar was hidden (the meeting ended) while this was asked: the answer is stale.
        if (alive.expired() || hides != m_barHides)
            return;
        if (!reply || mj::text(*reply, QStringLiteral("result")) != QLatin1String("true")) {
            // Hiding raises the count, so other questions still under way become stale as well.
            hideConferenceBar();
            setMeettingMTemp(std::nullopt);
            return;
        }
        const QJsonObject data = reply->value(QStringLiteral("data")).toObject();
        // A room without other members, or of a type other than "1", is not announced. The bar and
        // the stored meeting are not touched.
        if (data.value(QStringLiteral("otherids")).toArray().isEmpty() ||
            mj::text(data, QStringLiteral("roomType")) != QLatin1String("1"))
            return;
        // Stored before the bar shows, since a click on the bar does nothing without a stored
        // meeting.
        setMeettingMTemp(data);
        peertext::setLabel(m_meettingTitle, mj::text(data, QStringLiteral("meetingName")));
        m_conferenceBgView->show();
    });
}

void GKChattingViewController::hideConferenceBar()
{
    // Counted even when the bar is already hidden, as an answer may still be on its way.
    ++m_barHides;
    m_conferenceBgView->hide();
}

// No value means that no meeting is announced. The join click then does nothing, and the meeting
// hook is told so.
void GKChattingViewController::setMeettingMTemp(const std::optional<QJsonObject>& roomInfo) { m_meettingMTemp = roomInfo; }

// Takes back the busy state that clickJoinConference sets; until then the join button stays
// disabled.
void GKChattingViewController::stopIndicator()
{
    m_prIndicator->hide();
    m_joinConferenceBtn->setEnabled(true);
}

void GKChattingViewController::clickJoinConference()
{
    if (!m_meettingMTemp || checkGroupIsBlock())
        return;
    // The hook is tested before the bar turns busy, as without it nobody would end the busy state.
    const auto& join = ChatServices::hooks().joinAnnouncedMeeting;
    if (!join)
        return;
    m_prIndicator->show();
    m_joinConferenceBtn->setEnabled(false);
    join(this, session(), *m_meettingMTemp);
}

void GKChattingViewController::clickConferenceRoomBtn()
{
    if (!canSendMessage())
        return;
    closeGroupAtWindow();
    if (GKClientState::shareInstance().isOffline()) {
        VLTextPopoverManager::instance().showHudWithText(ChatTexts::offlineTip, this);
        return;
    }
    const auto s = session();
    // The origin ID is looked up among the groups, so without a session or a known group no
    // meeting room opens.
    const auto group = s ? ModelServices::groups().getOriginEntityWithOriginID(s->originID()) : nullptr;
    if (!group)
        return;
    // The last argument tells the hook whether a meeting is already announced in this group.
    if (const auto& open = ChatServices::hooks().openMeetingRoom)
        open(this, group, s, m_meettingMTemp.has_value());
}

} // namespace velune
