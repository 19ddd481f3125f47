/*
 * Shows the head bar of one chat and keeps its name, badge and buttons in line with the chat's
 * data. setSessionID() has to come first, because updates for another session are ignored.
 * updateNameTextFieldString() then fills in a person from the user store, or a group from the
 * group store or, if it is not there, from a remote look-up. Late answers return through the main
 * queue and test m_alive before they touch a widget. Rename and group-type notifications adjust
 * the bar in between, and clicks are passed to the delegate.
 */
#include "chat/head/GKChattingHeadViewController.h"

#include "chat/ChatServices.h"
#include "chat/ChatTexts.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "model/MTGroupEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "ui/AvatarViews.h"
#include "ui/ImageResources.h"
#include "ui/PeerText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace velune {

namespace {
// Height in pixels of the strip along the lower edge where a press can drag the window. In a bar
// 50 high, a press at y 13 is 37 from the bottom and drags; one at y 12 is 38 away and does not.
constexpr int kDragBandHeight = 38;
} // namespace

void GKChattingMyLine::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(rect(), m_colour);
}

GKChattingHeadViewController::GKChattingHeadViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chattingHead"));
    // A person without a photo shows the same initial and colour here as in the lists.
    m_icon = new VLDefaultAvatorImageView(this);
    m_icon->setFixedSize(32, 32);
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("nametextField"));
    m_badge = new QLabel(this);
    m_badge->hide();
    m_stateText = new QLabel(this);
    m_addButton = new QPushButton(this);
    m_addButton->setObjectName(QStringLiteral("addParticipantButton"));
    m_addButton->setIcon(controlIconNamed(QStringLiteral("adduserchat")));
    m_addButton->setIconSize(QSize(20, 20));
    m_addButton->setFlat(true);
    m_addButton->setFixedSize(28, 28);
    m_noticeButton = new QPushButton(this);
    // The object names of this button and the file button are also keys: showGroup() passes them
    // to toolbarFeature() to decide on visibility, so renaming one changes that look-up.
    m_noticeButton->setObjectName(QStringLiteral("noticeBtn"));
    m_noticeButton->setIcon(controlIconNamed(QStringLiteral("notice")));
    m_noticeButton->setIconSize(QSize(20, 20));
    m_noticeButton->setToolTip(QStringLiteral("群公告"));
    m_noticeButton->setFlat(true);
    m_noticeButton->setFixedSize(28, 28);
    m_fileButton = new QPushButton(this);
    m_fileButton->setObjectName(QStringLiteral("groupFileBtn"));
    m_fileButton->setIcon(style()->standardIcon(QStyle::SP_DirIcon));
    m_fileButton->setToolTip(QStringLiteral("群文件"));
    m_fileButton->setFlat(true);
    m_fileButton->setFixedSize(28, 28);
    m_line = new GKChattingMyLine(this);
    m_line->setFixedHeight(1);
    m_line->setBackgroundColor(QColor::fromRgbF(0.937, 0.937, 0.937, 1));

    auto* row = new QHBoxLayout;
    row->addWidget(m_icon);
    row->addWidget(m_name);
    row->addWidget(m_badge);
    row->addWidget(m_stateText);
    row->addStretch();
    row->addWidget(m_noticeButton);
    row->addWidget(m_fileButton);
    row->addWidget(m_addButton);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 0);
    column->addLayout(row);
    column->addWidget(m_line);

    // The delegate is looked up at click time, so it may be set after construction. It is a plain
    // pointer and must be reset before its object goes away.
    connect(m_addButton, &QPushButton::clicked, this, [this] {
        if (m_delegate)
            m_delegate->actionButtonWithChatInfo();
    });
    connect(m_noticeButton, &QPushButton::clicked, this, [this] {
        if (m_delegate)
            m_delegate->actionButtonWithNotice();
    });
    connect(m_fileButton, &QPushButton::clicked, this, [this] {
        if (m_delegate)
            m_delegate->actionButtonWithGroupFileBtn();
    });

    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, ChatTexts::kNotificationModifyGroupNameSuccessed, [this](const Notification& note) {
        const QVariant user = note.userInfo.value(QStringLiteral("user"));
        const QVariant session = note.userInfo.value(QStringLiteral("session"));
        // A user entity in the notification is tried first and changes the stored session name and
        // the label; a matching session entity instead runs the full refresh.
        if (const auto u = user.value<MTUserEntityPtr>(); u && u->ID() == m_sessionID) {
            ChatServices::hooks().updateSessionName(m_sessionID, u->showName());
            setShownName(u->showName());
        } else if (const auto s = session.value<MTSessionEntityPtr>(); s && s->sessionID() == m_sessionID) {
            updateNameTextFieldString(s);
        }
    });
    center.addObserver(this, ChatTexts::kNotificationUpdateGroupTypeUI, [this](const Notification& note) {
        const QString groupId = note.userInfo.value(QStringLiteral("gId")).toString();
        const QString type = note.userInfo.value(QStringLiteral("type")).toString();
        // Takes the part after the last "group_", whose length is the 6: "1_group_42" gives "42",
        // which is compared with the bare id in the notification.
        const QString own = m_sessionID.mid(m_sessionID.lastIndexOf(QStringLiteral("group_")) + 6);
        if (groupId.isEmpty() || groupId != own)
            return;
        MainQueue::async([this, alive = std::weak_ptr<bool>(m_alive), type] {
            if (alive.expired())
                return;
            // Any type other than the internal one passes an empty name, which hides the badge.
            setBadge(type == ChatTexts::internalGroup ? QStringLiteral("Group_typeInternel") : QString());
        });
    });
}

GKChattingHeadViewController::~GKChattingHeadViewController()
{
    // The observer callbacks capture this, so they must be gone before the object is.
    NotificationCenter::defaultCenter().removeObserver(this);
}

// The dissolved suffix is replaced, not added to: "Team" with the dissolved suffix becomes "Team"
// with the left suffix. A name that already has the left suffix is returned unchanged, so repeated
// calls do not stack it. An empty or default name gets the fixed text for unnamed groups.
QString GKChattingHeadViewController::leftGroupName(const QString& name)
{
    if (name.endsWith(ChatTexts::dissolvedSuffix))
        return name.left(name.size() - ChatTexts::dissolvedSuffix.size()) + ChatTexts::leftSuffix;
    if (name.endsWith(ChatTexts::leftSuffix))
        return name;
    if (name.isEmpty() || name == ChatTexts::defaultGroupName)
        return ChatTexts::unnamedGroupLeft;
    return name + ChatTexts::leftSuffix;
}

QString GKChattingHeadViewController::badgeForGroup(const MTGroupEntity& group)
{
    // A group type of 1 takes precedence over the kind tested below; a kind not listed gives no
    // badge.
    if (group.groupType() == 1)
        return QStringLiteral("quanyuanqun");
    switch (group.vlGroupType()) {
    case VLGroupKindFinanceTax:
        return QStringLiteral("Group_typeTax");
    case VLGroupKindCompany:
        return QStringLiteral("Group_typeEnterprise");
    case VLGroupKindTaxCompany:
        return QStringLiteral("Group_TaxEnterprise");
    case VLGroupKindInternal:
        return QStringLiteral("Group_typeInternel");
    default:
        return QString();
    }
}

void GKChattingHeadViewController::setBadge(const QString& imageName)
{
    m_badgeName = imageName;
    if (imageName.isEmpty()) {
        m_badge->hide();
        return;
    }
    m_badge->setPixmap(QPixmap::fromImage(applicationImageNamed(imageName)));
    m_badge->show();
}

void GKChattingHeadViewController::setShownName(const QString& name)
{
    peertext::setLabel(m_name, name);
}

// Session type 1 is a person and 2 a group; for any other type the bar stays as it is. The buttons
// and badge are set before the name, so they change even if no person is found.
void GKChattingHeadViewController::updateNameTextFieldString(const MTSessionEntityPtr& session)
{
    if (!session || session->sessionID() != m_sessionID)
        return;
    if (session->sessionType() == 1) {
        m_noticeButton->hide();
        m_fileButton->hide();
        setBadge(QString());
        MTUserEntityPtr peer = ModelServices::users().getOriginEntityWithOriginID(session->originID());
        if (peer) {
            m_participantsAllowed = peer->cType() != 1;
            m_addButton->setVisible(m_participantsAllowed && ChatServices::hooks().showChatInfoPanel);
        } else {
            // A person missing from the user store cannot be added to a group from here. The
            // temporary user's real name is written into the session passed in, so its other
            // holders see it too.
            m_participantsAllowed = false;
            m_addButton->hide();
            peer = ModelServices::users().getTempUserByImId(session->originID());
            if (!peer)
                return; // found nowhere: the name stays
            session->setName(peer->realName());
        }
        m_userEntity = peer;
        QString name = peer->showName();
        if (name.isEmpty())
            name = session->storedName();
        m_sessionName = name;
        setShownName(name);
        return;
    }
    if (session->sessionType() != 2)
        return;
    if (const auto group = ModelServices::groups().getOriginEntityWithOriginID(session->originID())) {
        showGroup(group);
        return;
    }
    ChatServices::hooks().fetchGroupsFromRemote(
        {session->originID()},
        [this, alive = std::weak_ptr<bool>(m_alive), session](std::optional<QList<MTGroupEntityPtr>> groups) {
            // The look-up may answer on another thread or after the bar is gone, so the work moves
            // to the main queue and m_alive is tested there, just before the widgets are used.
            MainQueue::async([this, alive, session, groups] {
                if (alive.expired())
                    return;
                // A failed look-up says nothing about membership: the bar stays as it is.
                if (!groups)
                    return;
                // An answer that came back without the group is taken to mean that the user is out
                // of it.
                if (groups->isEmpty() || !groups->first())
                    showGroupAsLeft(session);
                else
                    showGroup(groups->first());
            });
        });
}

// The group must not be null, as it is dereferenced at once; both callers test it first.
void GKChattingHeadViewController::showGroup(const MTGroupEntityPtr& group)
{
    setBadge(badgeForGroup(*group));
    m_participantsAllowed = true;
    m_addButton->setVisible(bool(ChatServices::hooks().showChatInfoPanel));
    // Notices and group files show once something opens them.
    m_noticeButton->setVisible(ChatServices::hooks().toolbarFeature(m_noticeButton->objectName()));
    m_fileButton->setVisible(ChatServices::hooks().toolbarFeature(m_fileButton->objectName()));
    setHeadGroupName(group);
}

void GKChattingHeadViewController::showGroupAsLeft(const MTSessionEntityPtr& session)
{
    setBadge(QString());
    m_participantsAllowed = false;
    m_addButton->hide();
    m_noticeButton->hide();
    m_fileButton->hide();
    ChatServices::hooks().closeFileOrNoticeWindow();
    const QString id = session->sessionID();
    // Keeps what follows the last underscore, "42" for "1_group_42". Without an underscore
    // lastIndexOf() gives -1, so the whole id is passed.
    ChatServices::hooks().closeConferenceWindow(id.mid(id.lastIndexOf(u'_') + 1));
    m_sessionName = leftGroupName(session->storedName());
    setShownName(m_sessionName);
}

void GKChattingHeadViewController::setHeadGroupName(const MTGroupEntityPtr& group)
{
    if (!group)
        return;
    const QString name = ModelServices::groups().groupDisplayName(group);
    m_sessionName = name;
    setShownName(name);
    // The plain name is shown at once and the count follows when the members are resolved: "Team"
    // turns into "Team(5)". Only the label gets the count; m_sessionName stays "Team".
    ChatServices::hooks().resolveGroupMembers(
        group, [this, alive = std::weak_ptr<bool>(m_alive), name](QList<MTUserEntityPtr> users) {
            MainQueue::async([this, alive, name, count = users.size()] {
                if (alive.expired())
                    return;
                setShownName(QStringLiteral("%1(%2)").arg(name).arg(count));
            });
        });
}

void GKChattingHeadViewController::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    // A press on the bar takes the keyboard focus away from whichever widget in the window has it.
    if (QWidget* focused = window()->focusWidget())
        focused->clearFocus();
    m_pressPoint = event->position().toPoint();
    // The icon is a direct child, so its geometry uses the same coordinates as the press point.
    if (m_delegate && m_icon->geometry().contains(m_pressPoint))
        m_delegate->clickTheUserIcon();
}

void GKChattingHeadViewController::mouseMoveEvent(QMouseEvent* event)
{
    // Only a press near the bar's lower edge drags the window.
    if (height() - m_pressPoint.y() >= kDragBandHeight)
        return;
    QWidget* win = window();
    // Positions are relative to the bar, which moves with the window, so the difference from the
    // press point is the distance still to go. With the window at (100, 100), a press at (50, 40)
    // and a move to (53, 42) put it at (103, 102), and the pressed spot is under the cursor again.
    win->move(win->pos() + event->position().toPoint() - m_pressPoint);
}

} // namespace velune
