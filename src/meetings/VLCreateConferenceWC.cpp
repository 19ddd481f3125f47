/*
 * Collects a meeting's name and participants and starts it. The member picker answers through a
 * notification, from which reloadConferenceMembers() replaces the chosen users and rewrites the
 * label under the add button. The begin button checks users and name, then either opens the picker
 * again or starts the request, which first brings outsiders into the group if there is one. From
 * then on both buttons are disabled and a busy strip shows, until indicatorStopAnimate() releases
 * them.
 */
#include "meetings/VLCreateConferenceWC.h"

#include "core/NotificationCenter.h"
#include "groups/MTGroupModule.h"
#include "groups/picker/GKAddChatGroupOperations.h"
#include "groups/picker/GKAddChatGroupWindowController.h"
#include "groups/picker/MemberPicker.h"
#include "meetings/MeetingTexts.h"
#include "meetings/TRTCApp.h"
#include "model/MTGroupEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "ui/VLTextPopoverManager.h"
#include "web/UserData.h"
#include "ui/PeerText.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace velune {

namespace mt = meetingtexts;

VLCreateConferenceWC::VLCreateConferenceWC(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("VLCreateConferenceWC"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(360, 260);

    m_closeBtn = new QPushButton(QStringLiteral("×"), this);
    m_closeBtn->setObjectName(QStringLiteral("closeBtn"));
    m_closeBtn->setFlat(true);
    m_closeBtn->setFixedSize(24, 24);
    m_closeBtn->setStyleSheet(QStringLiteral("QPushButton { color: rgb(204, 204, 204); font-size: 18px; border: none; }"));

    m_conferenceNameTF = new QLineEdit(this);
    m_conferenceNameTF->setObjectName(QStringLiteral("conferenceNameTF"));
    m_conferenceNameTF->setAlignment(Qt::AlignCenter);
    m_conferenceNameTF->setStyleSheet(QStringLiteral(
        "QLineEdit { color: white; background: transparent; border: none; border-bottom: 1px solid rgb(60, 72, 84);"
        " font-size: 18px; selection-background-color: rgb(80, 92, 104); }"));
    // The name is filled in at once, so the user can begin without typing; clickBeginBtn()
    // restores it if the field is emptied.
    m_conferenceNameTF->setText(defaultName());
    m_conferenceNameTF->setCursorPosition(m_conferenceNameTF->text().size());

    m_usersNameTF = new QLabel(mt::kInviteParticipants, this);
    m_usersNameTF->setObjectName(QStringLiteral("usersNameTF"));
    m_usersNameTF->setAlignment(Qt::AlignCenter);
    m_usersNameTF->setWordWrap(true);
    m_usersNameTF->setStyleSheet(QStringLiteral("QLabel { color: rgb(204, 204, 204); font-size: 14px; }"));

    m_addUserBtn = new QPushButton(QStringLiteral("+"), this);
    m_addUserBtn->setObjectName(QStringLiteral("addUserBtn"));
    m_addUserBtn->setFixedSize(44, 44);
    m_addUserBtn->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; font-size: 24px; border: 1px dashed rgb(204, 204, 204); border-radius: 22px;"
        " background: transparent; } QPushButton:disabled { color: grey; }"));

    m_beginBtn = new QPushButton(mt::kBegin, this);
    m_beginBtn->setObjectName(QStringLiteral("beginBtn"));
    m_beginBtn->setFixedSize(200, 42);
    m_beginBtn->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; font-size: 15px; background-color: rgb(255, 152, 0); border-radius: 21px; border: none; }"
        " QPushButton:disabled { background-color: rgb(178, 106, 0); }"));

    m_beginIndicator = new QProgressBar(this);
    m_beginIndicator->setObjectName(QStringLiteral("beginIndicator"));
    // An equal minimum and maximum of 0 turns a QProgressBar into a busy indicator without a
    // percentage.
    m_beginIndicator->setRange(0, 0);
    m_beginIndicator->setTextVisible(false);
    m_beginIndicator->setFixedSize(60, 4);
    m_beginIndicator->hide();

    auto* top = new QHBoxLayout;
    top->addStretch();
    top->addWidget(m_closeBtn);
    auto* add = new QHBoxLayout;
    add->addStretch();
    add->addWidget(m_addUserBtn);
    add->addStretch();
    auto* begin = new QHBoxLayout;
    begin->addStretch();
    begin->addWidget(m_beginBtn);
    begin->addStretch();
    auto* spin = new QHBoxLayout;
    spin->addStretch();
    spin->addWidget(m_beginIndicator);
    spin->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 8, 8, 20);
    layout->addLayout(top);
    auto* body = new QVBoxLayout;
    // The outer layout leaves 24 on the left but only 8 on the right, which puts the close button
    // near the edge. These 16 bring the body to 24 on both sides and keep it centred.
    body->setContentsMargins(0, 0, 16, 0);
    body->setSpacing(12);
    body->addWidget(m_conferenceNameTF);
    body->addLayout(add);
    body->addWidget(m_usersNameTF);
    body->addStretch();
    body->addLayout(spin);
    body->addLayout(begin);
    layout->addLayout(body, 1);

    connect(m_closeBtn, &QPushButton::clicked, this, [this] { clickColseBtn(); });
    connect(m_addUserBtn, &QPushButton::clicked, this, [this] { clickAddUser(true); });
    connect(m_beginBtn, &QPushButton::clicked, this, [this] { clickBeginBtn(); });
    // The callback captures this, so the destructor has to remove the observer, or a later
    // notification would reach a destroyed window.
    NotificationCenter::defaultCenter().addObserver(this, mt::kBeginOperateUsers,
                                                    [this](const Notification& note) { reloadConferenceMembers(note); });
}

VLCreateConferenceWC::~VLCreateConferenceWC() { NotificationCenter::defaultCenter().removeObserver(this); }

QString VLCreateConferenceWC::defaultName() { return mt::kDefaultNameFormat.arg(UserData::instance().cRealName); }

// Joins the users' names as they appear in the given session, skipping null entries. With an empty
// session id no group is named.
QString VLCreateConferenceWC::participantLine(const QList<MTUserEntityPtr>& users, const QString& groupSessionId)
{
    QString line;
    for (const auto& user : users)
        if (user)
            line += mt::kParticipantFormat.arg(user->showNickNameBySessionId(groupSessionId));
    // Drops the last character that the format put after the final name. With no users the line is
    // empty and chop() leaves it so.
    line.chop(1);
    return line;
}

void VLCreateConferenceWC::setUpDataToSubviews()
{
    // The session id is built from the group's id: group 12 gives "group_12". An empty line falls
    // back to the invitation text, which clickBeginBtn() later compares against.
    const QString line =
        participantLine(m_allUsers, m_groupEntity ? QStringLiteral("group_%1").arg(m_groupEntity->ID()) : QString());
    peertext::setLabel(m_usersNameTF, line.isEmpty() ? mt::kInviteParticipants : line);
}

void VLCreateConferenceWC::reloadConferenceMembers(const Notification& note)
{
    QList<MTUserEntityPtr> users;
    // The list may hold picker items or bare user pointers, so each value is tested for its type.
    // Null users are left out, because clickAddUser() and beginMeetingRequest() dereference every
    // chosen user unchecked.
    for (const QVariant& value : note.userInfo.value(mt::kObjectKey).toList()) {
        if (value.canConvert<PickerItem>()) {
            if (const auto user = value.value<PickerItem>().user)
                users << user;
        } else if (const auto user = value.value<MTUserEntityPtr>()) {
            users << user;
        }
    }
    m_allUsers = users;
    const quint64 mode = note.userInfo.value(QStringLiteral("type")).toULongLong();
    if (mode == quint64(PickerMode::CreateMeeting)) {
        setUpDataToSubviews();
    } else if (mode == quint64(PickerMode::GroupMeeting)) {
        setUpDataToSubviews();
        // This mode comes from the picker that the begin button opened, so the start is already
        // under way and the buttons are locked.
        indicatorStartAnimate();
    }
}

// The flag picks the picker's mode, which comes back in the notification and decides whether
// reloadConferenceMembers() only updates the label or also shows the busy state.
void VLCreateConferenceWC::clickAddUser(bool fromButton)
{
    // Only a picker that belongs to this window is cancelled before the next one opens; one opened
    // over another window is left alone.
    if (auto* earlier = MemberPicker::current(); earlier && earlier->parentWidget() == this)
        earlier->pressCancelBtnOnAddChatGroup();
    PickerRequest request;
    request.mode = fromButton ? PickerMode::CreateMeeting : PickerMode::GroupMeeting;
    // The group module's own entity is preferred, and the window's copy serves when the lookup
    // finds nothing. Without a group the request's group stays null.
    request.group = m_groupEntity ? MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(m_groupEntity->ID()) : nullptr;
    if (!request.group)
        request.group = m_groupEntity;
    request.conferenceName = m_conferenceNameTF->text();
    // Passing the current choice lets the picker open with these users already selected.
    for (const auto& user : m_allUsers)
        request.preselectedIds << user->ID();
    m_addGroupWndController = MemberPicker::open(this, request);
}

// The checks run in a fixed order: participants, an empty name, the name's length, then the label.
// Each failing check returns before the buttons are locked, so the user can correct the input and
// press again.
void VLCreateConferenceWC::clickBeginBtn()
{
    // The title the user typed stays for the next try.
    if (m_allUsers.isEmpty()) {
        VLTextPopoverManager::instance().showOrangeHudWithText(mt::kChooseParticipants, this);
        return;
    }
    const QString fallback = defaultName();
    if (m_conferenceNameTF->text().isEmpty()) {
        m_conferenceNameTF->setText(fallback);
        m_conferenceNameTF->setCursorPosition(fallback.size());
    }
    const QString name = m_conferenceNameTF->text();
    // size() counts UTF-16 units, so an emoji outside the basic plane takes two. The default name
    // is exempt, since a long real name could push it over the limit through no typing of the
    // user.
    if (name != fallback && name.size() > mt::kMaxNameUnits) {
        VLTextPopoverManager::instance().showOrangeHudWithText(mt::kNameTooLong, this);
        return;
    }
    // Users are chosen here, yet the label still shows the invitation, so the list was never
    // displayed. The picker opens for confirmation instead of starting straight away.
    if (m_usersNameTF->text() == mt::kInviteParticipants) {
        clickAddUser(false);
        return;
    }
    // Locks the buttons before the request goes out, so a second click can't start another one.
    indicatorStartAnimate();
    beginMeetingRequest();
}

void VLCreateConferenceWC::beginMeetingRequest()
{
    // Without a group this list is empty and every chosen user counts as an outsider; the group
    // test below then sends that case straight to the room request.
    const QStringList members = m_groupEntity ? m_groupEntity->groupUserIds() : QStringList();
    QStringList outsiders;
    for (const auto& user : m_allUsers)
        if (!members.contains(user->ID()))
            outsiders << user->ID();
    // With group members a and b and the choice a and c, only c is an outsider. The operation gets
    // c to add and the whole choice, a and c, alongside.
    if (!outsiders.isEmpty() && m_groupEntity) {
        // People outside the group join it first; the meeting starts once they are in.
        auto model = std::make_shared<GKAddChatGroupModel>();
        model->groupEntity = m_groupEntity;
        for (const auto& user : m_allUsers)
            model->addUserToSelectUsersList(PickerItem::of(user));
        // Held in a member, because a local pointer would give up its reference when this function
        // returns, before the joining has to be finished.
        m_addMembers = std::make_shared<GKAddChatGroupOperations>(PickerMode::GroupMeeting, model);
        m_addMembers->conferenceName = m_conferenceNameTF->text();
        m_addMembers->addMemberToGroup(outsiders, m_allUsers);
        return;
    }
    TRTCApp::shareInstance().requestRoomIdBySession(m_session, m_allUsers, m_conferenceNameTF->text(), true);
}

void VLCreateConferenceWC::indicatorStartAnimate()
{
    m_addUserBtn->setEnabled(false);
    m_beginBtn->setEnabled(false);
    m_beginIndicator->show();
}

// Undoes all three changes of indicatorStartAnimate(); leaving one out would keep the window from
// adding people or beginning again.
void VLCreateConferenceWC::indicatorStopAnimate()
{
    m_addUserBtn->setEnabled(true);
    m_beginBtn->setEnabled(true);
    m_beginIndicator->hide();
}

// close() runs closeEvent() first, so closed() is emitted while the app may still point to this
// window. The pointer is cleared only if it is this one, so a newer window stays registered.
void VLCreateConferenceWC::clickColseBtn()
{
    close();
    if (TRTCApp::hasInstance() && TRTCApp::shareInstance().createConferenceWC() == this)
        TRTCApp::shareInstance().setCreateConferenceWC(nullptr);
}

// The window is frameless and translucent, so it paints its own body. What lies outside the
// rounded corners stays transparent.
void VLCreateConferenceWC::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(path, QColor(16, 28, 40));
}

void VLCreateConferenceWC::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // closed() is emitted once per window, however often it is closed, because the flag is never
    // reset here.
    if (!m_closing) {
        m_closing = true;
        emit closed();
    }
}

// Stores the grab point relative to the frame, which stands in for the missing title bar. A press
// at (500, 300) on a frame at (400, 250) stores (100, 50), and moving to (520, 310) puts the
// window at (420, 260).
void VLCreateConferenceWC::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragFrom = event->globalPosition().toPoint() - frameGeometry().topLeft();
    QWidget::mousePressEvent(event);
}

void VLCreateConferenceWC::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        move(event->globalPosition().toPoint() - m_dragFrom);
    QWidget::mouseMoveEvent(event);
}

} // namespace velune
