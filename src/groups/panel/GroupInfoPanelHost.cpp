/*
 * Shows the information panel of one session beside a chat pane. showPanel looks up the session's
 * group or peer, puts a click catcher and then the panel into the pane's window and slides the
 * panel in. closeGroupInfoView slides it out, and tearDown runs when that slide ends. m_panel
 * tells whether a panel exists and m_isShow which way it was last sent, so the two differ during
 * the slide out. Each host observes the same notifications and acts on those that name its
 * session; the picker opener and the privacy lookup are shared by all hosts.
 */
#include "groups/panel/GroupInfoPanelHost.h"

#include "chat/ChatServices.h"
#include "chat/head/GKChattingHeadViewController.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "groups/GroupTexts.h"
#include "groups/MTGroupModule.h"
#include "groups/panel/GKChattingContactListViewController.h"
#include "groups/panel/GroupPanelTexts.h"
#include "groups/panel/VLGroupInfosViewC.h"
#include "login/VLTempUserModule.h"
#include "login/VLUserModule.h"
#include "model/MTGroupEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "shell/main/GKMainWindowController.h"
#include "ui/Alerts.h"
#include "web/ServerSettings.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>

namespace velune {

namespace pt = paneltexts;
namespace gt = grouptexts;

namespace {

// A static inside the function exists from its first use on, whichever code asks first.
GroupPickerOpener& pickerOpener()
{
    static GroupPickerOpener opener;
    return opener;
}
std::function<qint64(const QString&)>& privacyLookup()
{
    static std::function<qint64(const QString&)> lookup;
    return lookup;
}

} // namespace

GroupInfoPanelHost::GroupInfoPanelHost(QWidget* pane) : QObject(pane), m_pane(pane)
{
    setObjectName(QStringLiteral("groupInfoPanelHost"));
    registerObservers();
}

// A new host becomes a child of the pane and gets its object name in the constructor, which is how
// existing() finds it next time. The pane must not be null here, while existing() accepts null.
GroupInfoPanelHost& GroupInfoPanelHost::forPane(QWidget* pane)
{
    if (auto* host = existing(pane))
        return *host;
    return *new GroupInfoPanelHost(pane);
}

GroupInfoPanelHost* GroupInfoPanelHost::existing(QWidget* pane)
{
    return pane ? pane->findChild<GroupInfoPanelHost*>(QStringLiteral("groupInfoPanelHost"), Qt::FindDirectChildrenOnly)
                : nullptr;
}

void GroupInfoPanelHost::setPickerOpener(GroupPickerOpener opener) { pickerOpener() = std::move(opener); }
bool GroupInfoPanelHost::hasPicker() { return bool(pickerOpener()); }
int GroupInfoPanelHost::memberLimit() { return int(ServerSettings::groupMemberLimit()); }
void GroupInfoPanelHost::setPrivacyLookup(std::function<qint64(const QString&)> lookup) { privacyLookup() = std::move(lookup); }

VLGroupInfosViewC* GroupInfoPanelHost::panel() const { return m_panel; }
QWidget* GroupInfoPanelHost::clickCatcher() const { return m_catcher; }

QString GroupInfoPanelHost::sessionId() const { return m_session ? m_session->sessionID() : QString(); }

// An empty id never matches, so a notification without the expected key is ignored. m_session is
// null before the first showPanel and outlives tearDown, so a match does not mean that a panel is
// open.
bool GroupInfoPanelHost::matches(const QString& id) const { return m_session && !id.isEmpty() && id == sessionId(); }

void GroupInfoPanelHost::registerObservers()
{
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, gt::kNotificationColseGroupInfoAndHiddenBtn, [this](const Notification& note) {
        if (!matches(note.userInfo.value(QStringLiteral("sessionID")).toString()))
            return;
        if (auto* head = m_pane->findChild<GKChattingHeadViewController*>()) {
            head->addParticipantButton()->hide();
            head->groupFileBtn()->hide();
            head->noticeBtn()->hide();
        }
        if (ChatServices::hooks().closeFileOrNoticeWindow)
            ChatServices::hooks().closeFileOrNoticeWindow();
        closeGroupInfoView();
    });
    center.addObserver(this, pt::kOperateUsersSucceed, [this](const Notification& note) {
        const QVariantMap& info = note.userInfo;
        // The change concerns this pane when either id names its session. The name in the head bar
        // is refreshed only for a type other than 0.
        if (!matches(info.value(QStringLiteral("sessionID")).toString()) &&
            !matches(info.value(QStringLiteral("singleUserId")).toString()))
            return;
        closeGroupInfoView();
        if (info.value(QStringLiteral("type")).toInt() != 0)
            if (auto* head = m_pane->findChild<GKChattingHeadViewController*>())
                head->updateNameTextFieldString(m_session);
    });
    center.addObserver(this, gt::kNotificationMessageGroupChange, [this](const Notification& note) {
        const auto changed = note.userInfo.value(gt::kObjectKey).value<MTSessionEntityPtr>();
        if (!changed || !matches(changed->sessionID()))
            return;
        const QString type = note.userInfo.value(gt::kTypeKey).toString();
        if (type == gt::kTypeDismissGroup || type == gt::kTypeOutGroup || type == gt::kTypeClose)
            closeGroupInfoView();
    });
    center.addObserver(this, pt::kClickGroupInfoUserIcon, [this](const Notification& note) {
        if (m_panel && matches(note.userInfo.value(QStringLiteral("sessionID")).toString()))
            handleTileClick(note.userInfo.value(QStringLiteral("object")).toList(), note.userInfo.value(QStringLiteral("tag")).toInt());
    });
    center.addObserver(this, pt::kClickShowManagersList, [this](const Notification& note) {
        if (!m_panel || !matches(note.userInfo.value(QStringLiteral("sessionID")).toString()))
            return;
        const auto group = m_panel->groupEntity();
        // The managers' picker is for managers only, in a group that is not of type 4 and whose
        // member list is not empty.
        if (!group || group->vlGroupType() == 4 || !group->selfIsManager() || m_panel->allMembersTemp().isEmpty())
            return;
        if (pickerOpener())
            pickerOpener()({7, m_pane, m_session, group, m_panel->allMembersTemp(), nullptr});
    });
}

void GroupInfoPanelHost::handleTileClick(const QVariantList& entries, int tag)
{
    // The tag is a position in entries and comes from the notification, so it is checked before
    // use.
    if (tag < 0 || tag >= entries.size())
        return;
    const auto tile = entries.at(tag).value<PanelTile>();
    if (tile.kind == PanelTile::Member) {
        if (tile.user && GKMainWindowController::hasInstance())
            GKMainWindowController::instance().showUserInfoWindowInObj(m_pane, tile.user);
        // A member tile ends here even when no user window can be opened, so it does not fall
        // through to the picker.
        return;
    }
    if (!pickerOpener() || !m_panel)
        return;
    const auto group = m_panel->groupEntity();
    GroupPickerRequest request{0, m_pane, m_session, group, m_panel->allMembersTemp(), nullptr};
    // The order of the cases matters: removing members skips the limit, and having no group means
    // a one-to-one chat, whose peer goes along as singleUser. Members can be added while the group
    // is below the limit: with a limit of 500, 499 members open the picker and 500 bring the
    // alert.
    if (tile.kind == PanelTile::Delete) {
        request.kind = 2;
    } else if (!group) {
        request.kind = 0;
        request.singleUser = m_panel->showUser();
    } else if (request.groupUsers.size() < memberLimit()) {
        request.kind = 1;
    } else {
        Alerts::instance().showAlert(pt::kTipTitle, pt::kLimitFormat.arg(memberLimit()), pt::kKnowIt);
        return;
    }
    pickerOpener()(request);
}

QRect GroupInfoPanelHost::shownGeometry() const
{
    // 66 serves when the pane has no head bar. bottom() is the last line inside the bar, so a bar
    // from 0 with a height of 66 has its bottom at 65 and the panel starts at 66.
    int top = 66;
    if (auto* head = m_pane->findChild<GKChattingHeadViewController*>())
        top = head->geometry().bottom() + 1;
    // The panel lives in the pane's window, over the catcher, at the pane's right side.
    const QPoint origin = m_pane->mapTo(m_pane->window(), QPoint(0, 0));
    return QRect(m_pane->width() - VLGroupInfosViewC::kWidth, top, VLGroupInfosViewC::kWidth, m_pane->height() - top)
        .translated(origin);
}

void GroupInfoPanelHost::showPanel(const MTSessionEntityPtr& session)
{
    // A panel still sliding out counts as well, so the next one can be shown only after tearDown.
    if (!session || m_panel)
        return;
    m_session = session;
    MTGroupEntityPtr group;
    MTUserEntityPtr peer;
    if (session->sessionType() == 2) {
        group = MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(session->originID());
        if (!group)
            return;
    } else {
        peer = VLUserModule::shareInstance().getOriginEntityWithOriginID(session->originID());
        if (!peer)
            peer = VLTempUserModule::shareInstance().getTempUserByImId(session->originID());
        if (!peer)
            return;
    }
    // The catcher covers the whole window, so a click on the session list takes the panel away too.
    QWidget* window = m_pane->window();
    m_catcher = new QWidget(window);
    m_catcher->setObjectName(QStringLiteral("viewAllBacground"));
    m_catcher->setGeometry(window->rect());
    m_catcher->installEventFilter(this);
    m_catcher->show();
    // Raised before the panel is, so the panel ends up above the catcher and takes its own clicks.
    m_catcher->raise();
    m_panel = new VLGroupInfosViewC(window);
    m_panel->setSession(session);
    m_panel->setPickerAvailable(hasPicker());
    if (group) {
        m_panel->setIsMananer(group->selfIsManager());
        m_panel->setIsPrivacyGroup(privacyLookup() ? privacyLookup()(session->sessionID()) : 1);
        m_panel->setGroupEntity(group);
    } else {
        m_panel->setShowUser(peer);
        // A one-to-one chat lists no group's members.
        for (auto* list : m_pane->findChildren<GKChattingContactListViewController*>())
            list->setGroupEntity(nullptr);
    }
    m_panel->reloadMembers();
    // The filter follows moves and size changes of pane and window, and the hiding of the pane;
    // tearDown takes it off again.
    m_pane->installEventFilter(this);
    if (window != m_pane)
        window->installEventFilter(this);
    const QRect shown = shownGeometry();
    // Placed one panel width to the right, where the slide in begins.
    m_panel->setGeometry(shown.translated(VLGroupInfosViewC::kWidth, 0));
    m_panel->show();
    m_panel->raise();
    slide(true);
}

void GroupInfoPanelHost::slide(bool in)
{
    const QRect shown = shownGeometry();
    const QPoint out = shown.topLeft() + QPoint(VLGroupInfosViewC::kWidth, 0);
    // Set before the animation starts, because the finished handler reads it to decide on
    // tearDown. Sliding out begins at the panel's present position, so closing it halfway through
    // the slide in causes no jump.
    m_isShow = in;
    auto* animation = new QPropertyAnimation(m_panel, "pos", this);
    animation->setDuration(VLGroupInfosViewC::kSlideMs);
    animation->setStartValue(in ? out : m_panel->pos());
    animation->setEndValue(in ? shown.topLeft() : out);
    connect(animation, &QPropertyAnimation::finished, this, [this, animation] {
        animation->deleteLater();
        // A later slide may have taken the member over, so an animation clears it only while it is
        // still the current one.
        if (m_animation == animation)
            m_animation = nullptr;
        if (!m_isShow)
            tearDown();
    });
    m_animation = animation;
    animation->start();
}

void GroupInfoPanelHost::closeGroupInfoView()
{
    // With m_isShow false the panel is already on its way out, and a second call must not start
    // the slide again.
    if (!m_panel || !m_isShow)
        return;
    slide(false);
}

// Hides both widgets at once but deletes them later, since this can run inside an event or an
// animation signal. The pointers are cleared right away: a QPointer becomes null only at the real
// deletion, and until then showPanel would refuse a new panel.
void GroupInfoPanelHost::tearDown()
{
    if (m_panel) {
        m_panel->hide();
        m_panel->deleteLater();
    }
    if (m_catcher) {
        m_catcher->hide();
        m_catcher->deleteLater();
    }
    m_panel = nullptr;
    m_catcher = nullptr;
    m_pane->removeEventFilter(this);
    m_pane->window()->removeEventFilter(this);
    // The head bar shows what the panel may have changed.
    if (auto* head = m_pane->findChild<GKChattingHeadViewController*>(); head && m_session)
        head->updateNameTextFieldString(m_session);
}

// Besides clicks on the catcher it handles geometry changes and the hiding of the pane. Hide
// events from the window system, as when the window is minimised, are spontaneous and leave the
// panel in place.
bool GroupInfoPanelHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_catcher && event->type() == QEvent::MouseButtonPress) {
        closeGroupInfoView();
        return true;
    }
    const bool moved = event->type() == QEvent::Resize || event->type() == QEvent::Move;
    if ((watched == m_pane || watched == m_pane->window()) && moved && m_panel) {
        if (m_catcher)
            m_catcher->setGeometry(m_pane->window()->rect());
        // During a slide the animation sets the position, so the geometry is left alone.
        if (m_isShow && !m_animation)
            m_panel->setGeometry(shownGeometry());
    }
    // The panel sits in the window, not in the pane: it goes when its pane is put away.
    if (watched == m_pane && event->type() == QEvent::Hide && !event->spontaneous() && m_panel)
        tearDown();
    return QObject::eventFilter(watched, event);
}

// Panel and catcher are children of the window, not of this host, and would outlive the pane. If
// the window deleted them first, the QPointers are null and delete does nothing.
GroupInfoPanelHost::~GroupInfoPanelHost()
{
    delete m_panel.data();
    delete m_catcher.data();
}

} // namespace velune

