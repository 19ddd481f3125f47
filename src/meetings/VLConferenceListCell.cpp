/*
 * Fills one row of the member list from a member entry and places its parts by hand. setModel()
 * first wipes the row, then looks up the name and avatar through the app's shell, picks the badge
 * and the remove button from the entry's state, and ends in layoutBadge(). The badge's width and
 * right margin are kept in fields, so a resize can place the parts again without the entry. A
 * click on the remove button leaves through the deleteClick callback with the member's uid.
 */
#include "meetings/VLConferenceListCell.h"

#include "meetings/MeetingImages.h"
#include "meetings/TRTCApp.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "ui/AvatarViews.h"
#include "ui/PeerText.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace velune {

QString VLConferenceListCell::rowName(const QString& name)
{
    // Eight characters stay whole, while "Alexander" with nine becomes "Alexande...". size()
    // counts UTF-16 units, so a character outside the basic plane counts as two.
    return name.size() >= 9 ? QStringLiteral("%1...").arg(name.left(8)) : name;
}

VLConferenceListCell::VLConferenceListCell(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VLConferenceListCell"));
    setFixedHeight(kHeight);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#VLConferenceListCell { background-color: rgb(45, 45, 45); }"));
    m_icon = new VLDefaultAvatorImageView(this);
    m_icon->setObjectName(QStringLiteral("iconImgV"));
    m_icon->setGeometry(12, 7, 30, 30);
    if (QLabel* initial = m_icon->defaultNameLabel()) {
        QFont f = initial->font();
        f.setPixelSize(12);
        initial->setFont(f);
    }
    m_nameLab = new QLabel(this);
    m_nameLab->setObjectName(QStringLiteral("nameLab"));
    m_nameLab->setStyleSheet(QStringLiteral("color: white; font-size: 13px;"));
    m_phone = new QLabel(this);
    m_phone->setObjectName(QStringLiteral("phoneImgV"));
    m_phone->setPixmap(meetingimages::pixmap(QStringLiteral("TRTCCellPhoneWhite"), 14));
    m_phone->setFixedSize(14, 14);
    m_waitLab = new QLabel(this);
    m_waitLab->setObjectName(QStringLiteral("waitLab"));
    m_waitLab->setAlignment(Qt::AlignCenter);
    m_waitLab->setStyleSheet(QStringLiteral("color: rgb(204, 204, 204); font-size: 10px; border: 1px solid rgb(120, 120, 120);"
                                            " border-radius: 3px;"));
    m_removeBtn = new QPushButton(QStringLiteral("移出"), this);
    m_removeBtn->setObjectName(QStringLiteral("removeBtn"));
    m_removeBtn->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: rgb(255, 152, 0);"
                                              " font-size: 12px; } QPushButton:disabled { color: rgb(140, 110, 60); }"));
    m_removeBtn->setFixedSize(36, 20);
    m_spinner = new QProgressBar(this);
    m_spinner->setObjectName(QStringLiteral("prIndicat"));
    // An equal minimum and maximum turn the bar into a busy indicator without a percentage.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(16, 4);
    m_spinner->hide();
    m_phone->hide();
    m_waitLab->hide();
    m_removeBtn->hide();
    connect(m_removeBtn, &QPushButton::clicked, this, &VLConferenceListCell::deleteUserClick);
}

void VLConferenceListCell::setModel(const GKMTUserModelPtr& entry)
{
    m_model = entry;
    // A reused row shows nothing of the member it showed before.
    m_icon->ClearProfileContent();
    m_icon->profileImageWithURLString(QString(), QString(), QString(), QStringLiteral("commonIconHead30"));
    m_nameLab->clear();
    // Undoes showRemoving(), which may have left the button disabled and the spinner visible for
    // the previous member.
    m_removeBtn->setEnabled(true);
    m_spinner->hide();
    // A null entry empties a pooled row; deleteUserClick() then finds no model and does nothing.
    if (!entry) {
        m_waitLab->hide();
        m_removeBtn->hide();
        m_phone->hide();
        return;
    }
    TRTCApp& app = TRTCApp::shareInstance();
    // The shell's lookups are optional functions, so each is tested before it is called.
    const auto& shell = app.shell();
    const RTCMeettingModelPtr& meeting = app.meettingModel();
    const QString imId = entry->imId();
    const QString ownId = RTCMeettingModel::ownImId();
    if (imId == ownId) {
        m_nameLab->setText(QStringLiteral("我"));
        if (const MTUserEntityPtr me = shell.ownUser ? shell.ownUser() : nullptr)
            m_icon->profileImageWithURLString(me->avatar(), me->realName(), me->simpPy(), QStringLiteral("commonIconHead30"));
    } else if (const MTUserEntityPtr user = shell.userById ? shell.userById(imId) : nullptr) {
        // The session id is passed to the name lookup; without a meeting it is empty.
        const QString sessionId = meeting && meeting->session ? meeting->session->sessionID() : QString();
        peertext::setLabel(m_nameLab, rowName(user->showNickNameBySessionId(sessionId)));
        m_icon->profileImageWithURLString(user->avatar(), user->realName(), user->simpPy(), QStringLiteral("commonIconHead30"));
    } else {
        // Nobody knows this member yet: the IM id stands in for the name.
        peertext::setLabel(m_nameLab, rowName(imId));
    }
    const QString initiator = meeting ? meeting->initiatorID : QString();
    // State 0 marks an invited member who has not joined. Any other state counts as joined, and
    // then only the initiator carries a badge.
    if (entry->state != 0) {
        m_removeBtn->hide();
        if (imId == initiator) {
            m_waitLab->setText(QStringLiteral("会议发起人"));
            m_waitLab->show();
            m_badgeWidth = 60;
            m_badgeTrailing = 20;
        } else {
            m_waitLab->hide();
            m_badgeWidth = 0;
        }
    } else {
        m_waitLab->setText(QStringLiteral("待加入"));
        m_waitLab->show();
        m_badgeWidth = 36;
        const bool ownIsInitiator = ownId == initiator;
        // The wider margin makes room for the remove button. In a row 220 wide the badge spans 134
        // to 170 and the button starts at 178; without the button the badge ends at 200.
        m_badgeTrailing = ownIsInitiator ? 50 : 20;
        m_removeBtn->setVisible(ownIsInitiator);
    }
    // The platform is read from the uid's text; the match is case-sensitive and may lie anywhere
    // in it.
    m_phone->setVisible(entry->uid.contains(QStringLiteral("android")) || entry->uid.contains(QStringLiteral("ios")));
    layoutBadge();
}

void VLConferenceListCell::deleteUserClick()
{
    if (deleteClick && m_model)
        deleteClick(m_model->uid);
}

void VLConferenceListCell::showRemoving()
{
    // A disabled button emits no clicked(), so a second click cannot ask for the same removal
    // again.
    m_removeBtn->setEnabled(false);
    m_spinner->show();
}

void VLConferenceListCell::resizeEvent(QResizeEvent*) { layoutBadge(); }

// The badge, button and spinner are placed from the right edge, the name and phone mark from the
// left. It must run after the badge fields and the visibility of the badge are set, since it reads
// both.
void VLConferenceListCell::layoutBadge()
{
    const int w = width();
    m_waitLab->setGeometry(w - m_badgeTrailing - m_badgeWidth, (kHeight - 16) / 2, m_badgeWidth, 16);
    m_removeBtn->move(w - 6 - m_removeBtn->width(), (kHeight - m_removeBtn->height()) / 2);
    // Centred under the button: 36 against 16 wide gives an offset of 10, and y = 36 lies below
    // the button's lower edge at 32.
    m_spinner->move(m_removeBtn->x() + (m_removeBtn->width() - m_spinner->width()) / 2, kHeight - 8);
    const int nameLeft = 50;
    const int nameRight = m_waitLab->isVisible() ? m_waitLab->x() - 4 : w - 8;
    m_nameLab->setGeometry(nameLeft, 0, std::max(0, nameRight - nameLeft - 18), kHeight);
    m_nameLab->adjustSize();
    // adjustSize() fits the label to its text; the full row height is then restored so that the
    // name stays vertically centred. The phone mark below needs the fitted width to sit 4 pixels
    // after the name.
    m_nameLab->setFixedHeight(kHeight);
    m_phone->move(nameLeft + m_nameLab->width() + 4, (kHeight - m_phone->height()) / 2);
}

} // namespace velune
