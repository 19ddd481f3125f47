/*
 * Draws one member's tile and turns clicks on it into callbacks. setModel() is the entry point: it
 * wipes the tile, then fills it from the entry, the shell's user lookups and the running meeting.
 * Microphone state lives in the entry, not in the tile, so setVolume(), refreshMuteBtnImage() and
 * muteClickAction() all read it from there. The veil and its label are switched together through
 * setScreenAvailable().
 */
#include "meetings/VLConferenceMainItem.h"

#include "meetings/MeetingImages.h"
#include "meetings/TRTCApp.h"
#include "model/MTUserEntity.h"
#include "ui/AvatarViews.h"
#include "ui/PeerText.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace velune {

namespace {

// The band behind the name: clear at the top, black at 0.3 at the bottom.
class NameBand : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The gradient runs over the widget's current height, so the fade fits whatever geometry the
    // band is given.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(0, 0, 0, 0));
        // Alpha counts to 255, so 77 gives about 0.3.
        g.setColorAt(1, QColor(0, 0, 0, 77));
        p.fillRect(rect(), g);
    }
};

// QColor::name() yields "#rrggbb" without alpha, so kScreenLabelColour (0, 255, 221) becomes
// "#00ffdd" and a translucent colour would come out opaque.
QString flatButton(const QColor& text, int px)
{
    return QStringLiteral("QPushButton { border: none; background: transparent; color: %1; font-size: %2px; }")
        .arg(text.name())
        .arg(px);
}

} // namespace

// The length is in UTF-16 units: "Anna" stays as it is, "Annie" becomes "Anni...".
QString VLConferenceMainItem::tileName(const QString& name)
{
    return name.size() >= 5 ? QStringLiteral("%1...").arg(name.left(4)) : name;
}

VLConferenceMainItem::VLConferenceMainItem(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ConferenceMainItemIdentifier"));
    setFixedSize(kSize, kSize);
    // A plain QWidget subclass paints a style sheet background only with this attribute. The rule
    // is bound to the object name so that the children don't inherit the grey.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#ConferenceMainItemIdentifier { background-color: rgb(45, 45, 45); }"));

    m_icon = new VLDefaultAvatorImageView(this);
    m_icon->setObjectName(QStringLiteral("iconImgV"));
    m_icon->setGeometry(0, 0, kSize, kSize);
    if (QLabel* initial = m_icon->defaultNameLabel()) {
        QFont f = initial->font();
        f.setPixelSize(34);
        initial->setFont(f);
    }
    m_nameBgView = new NameBand(this);
    m_nameBgView->setObjectName(QStringLiteral("nameBgView"));
    m_nameBgView->setGeometry(0, kSize - 24, kSize, 24);
    m_nameBtn = new QPushButton(this);
    m_nameBtn->setObjectName(QStringLiteral("nameBtn"));
    // With kSize 88 the name spans x 4 to 66 and the microphone mark 66 to 86, so the two meet
    // without overlapping. Both sit inside the 24 pixel band that starts at y 64.
    m_nameBtn->setGeometry(4, kSize - 22, kSize - 26, 20);
    m_nameBtn->setIconSize(QSize(12, 12));
    m_nameBtn->setStyleSheet(flatButton(kNameColour, 12) + QStringLiteral(" QPushButton { text-align: left; }"));
    m_muteBtn = new QPushButton(this);
    m_muteBtn->setObjectName(QStringLiteral("muteBtn"));
    m_muteBtn->setGeometry(kSize - 22, kSize - 22, 20, 20);
    m_muteBtn->setIconSize(QSize(18, 18));
    m_muteBtn->setStyleSheet(flatButton(kNameColour, 12));
    m_muteBtn->setCursor(Qt::PointingHandCursor);
    m_transportView = new QWidget(this);
    m_transportView->setObjectName(QStringLiteral("transportView"));
    m_transportView->setGeometry(0, 0, kSize, kSize);
    m_transportView->setAttribute(Qt::WA_StyledBackground);
    m_transportView->setStyleSheet(QStringLiteral("#transportView { background-color: rgba(0, 0, 0, 128); border-radius: 8px; }"));
    m_screenBtn = new QPushButton(this);
    m_screenBtn->setObjectName(QStringLiteral("screenBtn"));
    m_screenBtn->setGeometry(0, 0, kSize, kSize - 24);
    m_screenBtn->setStyleSheet(flatButton(kScreenLabelColour, 12));
    m_screenBtn->setCursor(Qt::PointingHandCursor);
    m_transportView->hide();
    m_screenBtn->hide();

    connect(m_muteBtn, &QPushButton::clicked, this, &VLConferenceMainItem::muteClickAction);
    connect(m_screenBtn, &QPushButton::clicked, this, &VLConferenceMainItem::screenClickAction);
    refreshMuteBtnImage();
}

// Resets the tile first and then fills it, so a null entry simply leaves it blank. m_model is set
// before anything else because refreshMuteBtnImage() reads the state from it.
void VLConferenceMainItem::setModel(const GKMTUserModelPtr& entry)
{
    m_model = entry;
    // A reused tile shows nothing of the member it showed before.
    m_icon->ClearProfileContent();
    m_icon->profileImageWithURLString(QString(), QString(), QString(), QStringLiteral("commonIconHeadRect88"));
    m_icon->setStyleSheet(QString());
    m_nameBtn->setText(QString());
    m_nameBtn->setIcon(QIcon());
    m_nameImage.clear();
    setScreenAvailable(false);
    m_volume = 0;
    if (!entry) {
        refreshMuteBtnImage();
        return;
    }
    TRTCApp& app = TRTCApp::shareInstance();
    const auto& shell = app.shell();
    const RTCMeettingModelPtr& meeting = app.meettingModel();
    const QString imId = entry->imId();
    // Ownership goes by the IM id, not the uid. The uid is searched separately for device marks
    // such as "mac", "android" and "ios".
    const bool own = imId == RTCMeettingModel::ownImId();
    if (own) {
        m_nameBtn->setText(QStringLiteral("我"));
        // The shell's lookups are optional callbacks, and calling an empty std::function throws.
        // An unset one is treated like a user that was not found, which keeps the blank avatar
        // from the reset.
        const MTUserEntityPtr me = shell.ownUser ? shell.ownUser() : nullptr;
        if (me)
            m_icon->profileImageWithURLString(me->avatar(), me->realName(), me->simpPy(), QStringLiteral("commonIconHeadRect88"));
        m_screenBtn->setText(QStringLiteral("屏幕分享中"));
        // Only the avatar view: a bare rule would frame its initial's label as well.
        m_icon->setStyleSheet(QStringLiteral("#iconImgV { border: 2px solid rgb(255, 152, 0); border-radius: 8px; }"));
        // Has to follow the avatar call, since setScreenAvailable() decides on the initial from
        // the label's text at that moment. An own entry whose uid lacks "mac" gets no veil even
        // while the meeting has a source.
        setScreenAvailable(entry->uid.contains(QStringLiteral("mac")) && meeting && meeting->source.has_value());
    } else {
        const MTUserEntityPtr user = shell.userById ? shell.userById(imId) : nullptr;
        if (user) {
            peertext::setButtonText(m_nameBtn, tileName(user->showName()));
            m_icon->profileImageWithURLString(user->avatar(), user->realName(), user->simpPy(), QStringLiteral("commonIconHeadRect88"));
        } else {
            // Nobody knows this member yet: the IM id stands in for the name.
            peertext::setButtonText(m_nameBtn, tileName(imId));
        }
        m_screenBtn->setText(QStringLiteral("屏幕分享中\n点击观看"));
        // An empty presenting uid means that nobody shares. Without that test an entry with an
        // empty uid would match it.
        setScreenAvailable(meeting && !meeting->presentingScreenCaptureUid.isEmpty() &&
                           entry->uid == meeting->presentingScreenCaptureUid);
    }
    refreshMuteBtnImage();
    if (entry->uid.contains(QStringLiteral("android")) || entry->uid.contains(QStringLiteral("ios"))) {
        m_nameImage = QStringLiteral("TRTCCellPhoneWhite");
        m_nameBtn->setIcon(meetingimages::icon(m_nameImage, 12));
    }
}

void VLConferenceMainItem::setMuteImage(const QString& name)
{
    m_muteImage = name;
    m_muteBtn->setIcon(meetingimages::icon(name, 18));
}

// Only state 2 counts as muted; any other state, or no entry, shows the open microphone. A
// speaking picture is replaced too, until the next setVolume() brings it back.
void VLConferenceMainItem::refreshMuteBtnImage()
{
    const bool muted = m_model && m_model->state == 2;
    setMuteImage(muted ? QStringLiteral("TRTCCellMuteSelected") : QStringLiteral("TRTCCellNotMuteNormal"));
    m_muteBtn->setToolTip(muted ? QStringLiteral("取消静音") : QStringLiteral("静音"));
}

// Volumes for a muted member are dropped, so the mute picture stays and volume() keeps its earlier
// value. In state 1 a volume of 30 shows the speaking picture and 0 the normal one.
void VLConferenceMainItem::setVolume(int volume)
{
    if (m_model && m_model->state == 2)
        return;
    m_volume = volume;
    setMuteImage(volume != 0 ? QStringLiteral("TRTCCellSpeaking") : QStringLiteral("TRTCCellNotMuteNormal"));
}

void VLConferenceMainItem::setScreenAvailable(bool available)
{
    m_transportView->setVisible(available);
    m_screenBtn->setVisible(available);
    // The label takes the tile's middle: the avatar's initial, which the veil only dims, would
    // show through it. A photo stays under the veil.
    if (QLabel* initial = m_icon->defaultNameLabel())
        initial->setVisible(!available && !initial->text().isEmpty());
    // The order matters: the veil goes up first and the label after it, otherwise the veil would
    // cover the label and take its clicks.
    if (available) {
        m_transportView->raise();
        m_screenBtn->raise();
    }
}

// The new state is written into the entry before the callback runs, so a click in state 1 hands
// over an entry that already says 2. A tile without an entry passes null on.
void VLConferenceMainItem::muteClickAction()
{
    if (m_model) {
        if (m_model->state == 1)
            m_model->state = 2;
        else if (m_model->state == 2)
            m_model->state = 1;
    }
    refreshMuteBtnImage();
    if (muteClick)
        muteClick(m_model);
}

void VLConferenceMainItem::screenClickAction()
{
    if (screenClick)
        screenClick(m_model);
}

} // namespace velune
