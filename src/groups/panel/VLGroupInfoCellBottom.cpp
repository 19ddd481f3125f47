/*
 * Builds the settings section of the panel as a column of named rows and shows the ones that fit
 * the group's type and the user's rights, or a reduced set for a single user. Rows and switches
 * are found by name in two maps that the constructor fills, so each name used elsewhere must have
 * been added there. Clicks either post a notification that carries the session id or send a
 * request and put the switch back if it is refused. Notifications from elsewhere refresh the
 * managers, the review mode and the type text. Replies and queued work test m_alive before they
 * touch the widget.
 */
#include "groups/panel/VLGroupInfoCellBottom.h"

#include "core/GKClientState.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "groups/GKGroupHttp.h"
#include "groups/GKGroupVCModule.h"
#include "groups/GroupChangeActions.h"
#include "groups/MTGroupModule.h"
#include "groups/panel/GroupPanelTexts.h"
#include "model/MTGroupEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "sessions/MTSessionModule.h"
#include "ui/VLTextPopoverManager.h"
#include "web/GKHttpModule.h"
#include "web/UserData.h"
#include "ui/SwitchButton.h"
#include "ui/PeerText.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velune {

namespace pt = paneltexts;

namespace {

// The names in the order in which the constructor adds the rows. visibleRows uses each entry
// without a null test, so a name listed here needs an addRow call.
const QStringList kRowOrder = {QStringLiteral("type"),    QStringLiteral("reminder"), QStringLiteral("top"),
                               QStringLiteral("shield"),  QStringLiteral("privacy"),  QStringLiteral("managers"),
                               QStringLiteral("review"),  QStringLiteral("invite"),   QStringLiteral("clear"),
                               QStringLiteral("managerQuit")};

} // namespace

// The order of the addRow calls is the order on screen, since addRow appends to the column. The
// column layout must therefore exist before the first call, and each addSwitch must follow the
// addRow of its name.
VLGroupInfoCellBottom::VLGroupInfoCellBottom(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VLGroupInfoCellBottom"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QWidget* type = addRow(QStringLiteral("type"), pt::kRowType);
    m_typeText = new QLabel(type);
    m_typeText->setObjectName(QStringLiteral("typeText"));
    m_typeArrow = new QPushButton(QStringLiteral("›"), type);
    m_typeArrow->setFlat(true);
    m_typeArrow->setFixedSize(20, 20);
    type->layout()->addWidget(m_typeText);
    type->layout()->addWidget(m_typeArrow);
    connect(m_typeArrow, &QPushButton::clicked, this, [this] { clickInternelGroup(); });

    QWidget* reminder = addRow(QStringLiteral("reminder"), pt::kRowReminder);
    // At this point the title is the row's only label, so the search by type finds it.
    reminder->findChild<QLabel*>()->setStyleSheet(QStringLiteral("color: #999999; font-size: 12px;"));

    addRow(QStringLiteral("top"), pt::kRowTop);
    addSwitch(QStringLiteral("top"));
    addRow(QStringLiteral("shield"), pt::kRowShield);
    addSwitch(QStringLiteral("shield"));
    addRow(QStringLiteral("privacy"), pt::kRowPrivacy);
    addSwitch(QStringLiteral("privacy"));

    // The empty title makes addRow leave out the label; the manager count takes its place at the
    // front.
    QWidget* managers = addRow(QStringLiteral("managers"), QString());
    managers->setFixedHeight(GroupPanelLayout::kRowStep);
    m_managersCount = new QLabel(managers);
    m_managersCount->setObjectName(QStringLiteral("managersCount"));
    m_managersNames = new QLabel(managers);
    m_managersNames->setObjectName(QStringLiteral("managersNames"));
    m_managersNames->setStyleSheet(QStringLiteral("color: #999999;"));
    // Slightly wider than the 160 pixels to which updateManagers cuts the names.
    m_managersNames->setMaximumWidth(170);
    auto* managersButton = new QPushButton(QStringLiteral("›"), managers);
    managersButton->setObjectName(QStringLiteral("managersButton"));
    managersButton->setFlat(true);
    managersButton->setFixedSize(20, 20);
    auto* managersLayout = static_cast<QHBoxLayout*>(managers->layout());
    managersLayout->insertWidget(0, m_managersCount);
    managersLayout->addWidget(m_managersNames);
    managersLayout->addWidget(managersButton);
    connect(managersButton, &QPushButton::clicked, this, [this] { clickShowManagersList(); });

    QWidget* review = addRow(QStringLiteral("review"), pt::kRowReview);
    m_reviewText = new QLabel(pt::kNoReview, review);
    m_reviewText->setObjectName(QStringLiteral("reviewText"));
    m_reviewArrow = new QPushButton(QStringLiteral("›"), review);
    m_reviewArrow->setObjectName(QStringLiteral("reviewButton"));
    m_reviewArrow->setFlat(true);
    m_reviewArrow->setFixedSize(20, 20);
    review->layout()->addWidget(m_reviewText);
    review->layout()->addWidget(m_reviewArrow);
    connect(m_reviewArrow, &QPushButton::clicked, this, [this] { clickShowReviewMode(); });

    addRow(QStringLiteral("invite"), pt::kRowInvite);
    addSwitch(QStringLiteral("invite"));

    QWidget* clear = addRow(QStringLiteral("clear"), QString());
    auto* clearButton = new QPushButton(pt::kRowClear, clear);
    clearButton->setObjectName(QStringLiteral("clearButton"));
    clearButton->setFlat(true);
    clear->layout()->addWidget(clearButton);
    connect(clearButton, &QPushButton::clicked, this, [this] { clickClearMessage(); });

    QWidget* quit = addRow(QStringLiteral("managerQuit"), QString());
    auto* quitButton = new QPushButton(pt::kRowManagerQuit, quit);
    quitButton->setObjectName(QStringLiteral("managerQuitButton"));
    quitButton->setFlat(true);
    quit->layout()->addWidget(quitButton);
    connect(quitButton, &QPushButton::clicked, this, [this] {
        if (clickManagerQuitGroup)
            clickManagerQuitGroup();
    });
    column->addStretch();

    // clicked fires for the user's clicks and not for setChecked, so setSwitch can set a state
    // from code without starting a request.
    connect(m_switches.value(QStringLiteral("top")), &QPushButton::clicked, this, [this] { clickSetTopBtn(); });
    connect(m_switches.value(QStringLiteral("shield")), &QPushButton::clicked, this, [this] { clickMessageNotRecept(); });
    connect(m_switches.value(QStringLiteral("privacy")), &QPushButton::clicked, this, [this] { clickPricacyBtn(); });
    connect(m_switches.value(QStringLiteral("invite")), &QPushButton::clicked, this, [this] { clickJustManagerAddMember(); });

    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, pt::kUpdateManagersUI, [this](const Notification&) { updateManagers(); });
    // A post of this notification means that a review mode was changed, so the refresh also
    // announces it.
    center.addObserver(this, pt::kUpdateManagersReviewMode, [this](const Notification&) { updateReviewMode(true); });
    center.addObserver(this, pt::kUpdateGroupTypeUI, [this](const Notification& note) {
        const QVariantMap object = note.userInfo.value(QStringLiteral("object")).toMap();
        // The values may come wrapped in an "object" map or directly in userInfo; both forms are
        // read.
        const QVariantMap info = object.isEmpty() ? note.userInfo : object;
        // Posts about other groups are ignored, and so are posts that arrive before a group is
        // set.
        if (!m_groupEntity || info.value(QStringLiteral("gId")).toString() != m_groupEntity->ID())
            return;
        const QString type = info.value(QStringLiteral("type")).toString();
        // The text is set later from the main queue, and the widget may be destroyed before that,
        // so the task tests the weak pointer when it runs.
        MainQueue::async([this, alive = std::weak_ptr<bool>(m_alive), type] {
            if (!alive.expired())
                m_typeText->setText(type);
        });
    });
}

// The observers capture this, so they must be gone before the widget is; a later post would
// otherwise call into a destroyed object.
VLGroupInfoCellBottom::~VLGroupInfoCellBottom() { NotificationCenter::defaultCenter().removeObserver(this); }

// Appends a row and registers it under name; "top" gives the object name "topRow". The title takes
// the spare width, which pushes widgets added later to the right edge. With an empty title there
// is no label and the row starts out empty.
QWidget* VLGroupInfoCellBottom::addRow(const QString& name, const QString& title)
{
    auto* row = new QWidget(this);
    row->setObjectName(name + QStringLiteral("Row"));
    row->setFixedHeight(GroupPanelLayout::kRowStep);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 0, 16, 0);
    if (!title.isEmpty()) {
        auto* label = new QLabel(title, row);
        label->setWordWrap(true);
        layout->addWidget(label, 1);
    }
    static_cast<QVBoxLayout*>(this->layout())->addWidget(row);
    m_rows.insert(name, row);
    return row;
}

// Adds a switch at the end of an existing row and registers it under the row's name. The row is
// used without a null test, so it must have been added before.
QPushButton* VLGroupInfoCellBottom::addSwitch(const QString& rowName)
{
    QWidget* row = m_rows.value(rowName);
    auto* button = new SwitchButton(row);
    button->setObjectName(rowName + QStringLiteral("Switch"));
    button->setFixedSize(36, 20);
    button->setFocusPolicy(Qt::NoFocus);
    row->layout()->addWidget(button);
    m_switches.insert(rowName, button);
    return button;
}

QWidget* VLGroupInfoCellBottom::row(const QString& name) const { return m_rows.value(name); }

// Goes by each row's own hidden flag, so the result is right even before the panel is on screen.
QStringList VLGroupInfoCellBottom::visibleRows() const
{
    QStringList shown;
    for (const QString& name : kRowOrder)
        if (!m_rows.value(name)->isHidden())
            shown << name;
    return shown;
}

QPushButton* VLGroupInfoCellBottom::switchButton(const QString& name) const { return m_switches.value(name); }

// A name without a switch is ignored.
void VLGroupInfoCellBottom::setSwitch(const QString& name, bool on)
{
    if (auto* button = m_switches.value(name))
        button->setChecked(on);
}

QString VLGroupInfoCellBottom::sessionId() const { return m_session ? m_session->sessionID() : QString(); }

// False when there is no group, so a caller that tests this first may use m_groupEntity
// afterwards.
bool VLGroupInfoCellBottom::groupManager() const { return m_groupEntity && m_groupEntity->selfIsManager(); }

// A hidden row has its switch turned off, so no earlier state stays behind it.
void VLGroupInfoCellBottom::setPrivacyRow(bool shown, bool on)
{
    m_rows.value(QStringLiteral("privacy"))->setVisible(shown);
    setSwitch(QStringLiteral("privacy"), shown && on);
}

// Types outside 1 to 6 give an empty text, which setGroupEntity shows as it is.
QString VLGroupInfoCellBottom::typeText(quint64 type)
{
    switch (type) {
    case 1: return pt::kTypeAllStaff;
    case 2: return pt::kTypeOrdinary;
    case 3: return pt::kTypeCompany;
    case 4: return pt::kTypeTaxCompany;
    case 5: return pt::kTypeFinanceTax;
    case 6: return pt::kTypeInternal;
    default: return QString();
    }
}

// An unknown mode gives an empty text, which updateReviewMode takes as a sign to leave the label
// alone.
QString VLGroupInfoCellBottom::reviewModeText(qint64 gaudit)
{
    switch (gaudit) {
    case 0: return pt::kNoReview;
    case 1: return pt::kManagerReview;
    case 2: return pt::kQuestionReview;
    default: return QString();
    }
}

// Fills the section for a group; a null group changes nothing. For a manager, type 2 shows the
// invite row, the type arrow and the managers row but no review row, while type 4 shows the
// managers and review rows without either arrow. Type 1 shows the reminder and hides the managers,
// review and invite rows. The privacy row is left to setPrivacyRow.
void VLGroupInfoCellBottom::setGroupEntity(const MTGroupEntityPtr& group)
{
    if (!group)
        return;
    // Must come first, because groupManager and updateManagers read this field.
    m_groupEntity = group;
    const quint64 type = group->vlGroupType();
    const bool manager = groupManager();
    setSwitch(QStringLiteral("invite"), group->managerInviteStatus());
    updateManagers();
    m_reviewArrow->setVisible(manager && type != 4);
    // clickInternelGroup repeats this rule, so the two must be changed together.
    const bool typeEditable = manager && (type == 2 || type == 6);
    m_rows.value(QStringLiteral("invite"))->setVisible(typeEditable);
    m_typeArrow->setVisible(typeEditable);
    m_typeArrow->setEnabled(typeEditable);
    m_rows.value(QStringLiteral("type"))->setVisible(true);
    m_rows.value(QStringLiteral("managers"))->setVisible(type >= 2 && type <= 6);
    m_rows.value(QStringLiteral("review"))->setVisible(type >= 3 && type <= 5);
    // Called without an announcement, since loading a group is not a change of its mode.
    if (type >= 3 && type <= 5)
        updateReviewMode(false);
    m_typeText->setText(typeText(type));
    m_rows.value(QStringLiteral("reminder"))->setVisible(type == 1);
    fillTopAndShield();
}

// Hides the rows that concern a group, which leaves top, shield and clear. A null user changes
// nothing.
void VLGroupInfoCellBottom::setShowUser(const MTUserEntityPtr& user)
{
    if (!user)
        return;
    m_showUser = user;
    for (const QString& name : {QStringLiteral("type"), QStringLiteral("reminder"), QStringLiteral("managers"),
                                QStringLiteral("review"), QStringLiteral("managerQuit"), QStringLiteral("invite"),
                                QStringLiteral("privacy")})
        m_rows.value(name)->hide();
    fillTopAndShield();
}

// Reads both states afresh from the session module. The two fields are the base that the next
// click flips, so they are set together with the switches. Without a session both go off.
void VLGroupInfoCellBottom::fillTopAndShield()
{
    const QString id = sessionId();
    auto& sessions = MTSessionModule::shareInstance();
    m_isSetTop = !id.isEmpty() && sessions.getTopSessionIDs().contains(id);
    m_isNotReceptMessage = !id.isEmpty() && sessions.getShieldSessionIDs().contains(id);
    setSwitch(QStringLiteral("top"), m_isSetTop);
    setSwitch(QStringLiteral("shield"), m_isNotReceptMessage);
}

// Refreshes the manager count, the names and the quit row, and on the way removes managers who are
// no longer members. With managers a, b, c and members a, c, the list becomes a, c and the count
// shows 2.
void VLGroupInfoCellBottom::updateManagers()
{
    if (!m_groupEntity)
        return;
    const auto stored = MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(m_groupEntity->ID());
    auto extend = m_groupEntity->groupExtend();
    QStringList managers = extend ? extend->managerIds() : QStringList();
    if (stored) {
        // A manager who left the group is no manager of it any more.
        const QStringList members = stored->groupUserIds();
        QStringList kept;
        for (const QString& id : managers)
            if (members.contains(id))
                kept << id;
        // kept is a part of managers in the same order, so equal sizes mean that nobody was
        // dropped and nothing needs saving.
        if (kept.size() != managers.size()) {
            managers = kept;
            // The panel's entity and the stored one may be separate objects, so both receive the
            // shorter list.
            if (extend)
                extend->setManagerIds(kept);
            if (stored->groupExtend())
                stored->groupExtend()->setManagerIds(kept);
            MTGroupModule::shareInsatnce().addMaintainOriginEntities({stored});
        }
    }
    m_managersCount->setText(pt::kManagersCountFormat.arg(managers.size()));
    peertext::setLabel(m_managersNames, m_managersNames->fontMetrics().elidedText(
        GKGroupVCModule::usersNameByUserIds(managers, m_groupEntity->ID(), true), Qt::ElideRight, 160));
    const quint64 type = m_groupEntity->vlGroupType();
    // The quit row needs at least two managers, so a sole manager is not offered it. The count is
    // taken after the list has been cleaned up.
    m_rows.value(QStringLiteral("managerQuit"))->setVisible(groupManager() && type != 4 && managers.size() >= 2);
}

void VLGroupInfoCellBottom::updateReviewMode(bool announce)
{
    if (!m_groupEntity)
        return;
    const auto stored = MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(m_groupEntity->ID());
    // The stored group is preferred, because the review editor saves an accepted mode there before
    // it posts. Without extended data the mode counts as 0.
    const auto extend = (stored ? stored : m_groupEntity)->groupExtend();
    const QString text = reviewModeText(extend ? extend->gaudit() : 0);
    if (!text.isEmpty())
        m_reviewText->setText(text);
    // A section that is not on screen updates its text but shows no message.
    if (announce && isVisible())
        VLTextPopoverManager::instance().showHudWithText(pt::kDone, window());
}

// Flips the field and makes the switch follow it. The change itself is not stored here; it is
// passed on as "top" or "cancelTop" for the observers of the notification to act on.
void VLGroupInfoCellBottom::clickSetTopBtn()
{
    m_isSetTop = !m_isSetTop;
    setSwitch(QStringLiteral("top"), m_isSetTop);
    NotificationCenter::defaultCenter().post(pt::kTopOrShieldSession, nullptr,
                                             {{QStringLiteral("object"), sessionId()},
                                              {QStringLiteral("type"), m_isSetTop ? QStringLiteral("top")
                                                                                  : QStringLiteral("cancelTop")}});
}

// Flips the field at once and settles it when the answer comes. If it was off and the request
// fails, field and switch both return to off.
void VLGroupInfoCellBottom::clickMessageNotRecept()
{
    const bool was = m_isNotReceptMessage;
    const bool wanted = !was;
    m_isNotReceptMessage = wanted;
    const QString id = sessionId();
    MTSessionModule::shareInstance().shieldSessionID(id, wanted, [this, alive = std::weak_ptr<bool>(m_alive), id, was,
                                                                  wanted](bool ok) {
        if (alive.expired())
            return;
        m_isNotReceptMessage = ok ? wanted : was;
        setSwitch(QStringLiteral("shield"), m_isNotReceptMessage);
        // Posted after success only, and with the type "shield" for turning it on as well as off,
        // so the type does not tell the direction.
        if (ok)
            NotificationCenter::defaultCenter().post(pt::kTopOrShieldSession, nullptr,
                                                     {{QStringLiteral("object"), id},
                                                      {QStringLiteral("type"), QStringLiteral("shield")}});
    });
}

void VLGroupInfoCellBottom::clickPricacyBtn()
{
    if (!m_groupEntity)
        return;
    QPushButton* button = m_switches.value(QStringLiteral("privacy"));
    // The button has already toggled itself when clicked arrives, so its state is the one the user
    // wants.
    const bool wanted = button->isChecked();
    const QJsonObject params{
        {QStringLiteral("groupId"), QStringLiteral("group_") + m_groupEntity->ID()},
        {QStringLiteral("userimid"), GKClientState::shareInstance().userID()},
        {QStringLiteral("userid"), UserData::instance().cUserId},
        {QStringLiteral("flist"),
         QJsonArray{QJsonObject{{QStringLiteral("field"), QStringLiteral("privateGroup")}, {QStringLiteral("value"), wanted ? 1 : 0}}}}};
    // Copied into both callbacks through revert, so a reply that comes after the widget's end does
    // nothing.
    const auto alive = std::weak_ptr<bool>(m_alive);
    const auto revert = [this, alive, wanted](const QString& text) {
        if (alive.expired())
            return;
        // Back to the state before the click: if the user turned it on, wanted is true and the
        // switch goes off again.
        setSwitch(QStringLiteral("privacy"), !wanted);
        VLTextPopoverManager::instance().showHudWithText(text, this);
    };
    GKHttpModule::httpsPostWithUrl(
        GKGroupHttp::url(QStringLiteral("group/info/updateField.do")), GKHttpModule::envelope(params),
        [revert](const QJsonObject& reply) {
            if (!GKGroupHttp::accepted(reply))
                revert(reply.value(QStringLiteral("message")).toString());
        },
        // The change did not happen, so the switch shows the state the group still has.
        [revert](const WebError&) { revert(pt::kNetworkRequestFailed); });
}

// Changes the setting in two requests: the group's information is fetched first, and the edit is
// sent only if a group comes back. A failure of either puts the switch back with a message of its
// own.
void VLGroupInfoCellBottom::clickJustManagerAddMember()
{
    if (!m_groupEntity)
        return;
    const bool wanted = m_switches.value(QStringLiteral("invite"))->isChecked();
    const QString groupId = m_groupEntity->ID();
    const auto alive = std::weak_ptr<bool>(m_alive);
    const auto revert = [this, alive, wanted](const QString& text) {
        // The task is queued, and the widget may go away in the meantime, so the test for it
        // stands inside the task and not before it.
        MainQueue::async([this, alive, wanted, text] {
            if (alive.expired())
                return;
            setSwitch(QStringLiteral("invite"), !wanted);
            VLTextPopoverManager::instance().showHudWithText(text, this);
        });
    };
    MTGroupModule::shareInsatnce().getGroupInfogroupID(groupId, [groupId, wanted, revert](QList<MTGroupEntityPtr> groups,
                                                                                          std::optional<ImError>) {
        // An empty list alone decides this; the error argument is not read.
        if (groups.isEmpty()) {
            revert(pt::kNotInGroup);
            return;
        }
        const QString flag = wanted ? QStringLiteral("1") : QStringLiteral("0");
        GroupChangeActions::sendEdit(
            groupId, {}, QJsonObject{{QStringLiteral("command"), QStringLiteral("set_manager_invite")}, {QStringLiteral("ManagerInvite"), flag}},
            [groupId, flag, revert](const GroupEditResult& result) {
                // A refusal is no more a change than a lost request.
                if (!result.accepted()) {
                    revert(pt::kRightsFailed);
                    return;
                }
                auto& store = MTGroupModule::shareInsatnce();
                // The group is looked up again by its id when the reply arrives. This step uses
                // captured values and the store but not the widget, so it also runs after the
                // panel has closed.
                if (const auto stored = store.getOriginEntityWithOriginID(groupId)) {
                    // The flag is kept as a switch inside the avatar value, so that value is
                    // rewritten with "1" or "0" and the group saved.
                    stored->setAvatar(avatarWithSwitch(stored->avatar(), QStringLiteral("ManagerInvite"), flag));
                    store.addMaintainOriginEntities({stored});
                }
            });
    });
}

// Reports a click on a row; what opens is up to the observers. The session id is empty when no
// session is set.
void VLGroupInfoCellBottom::postRowClick(const QString& notification)
{
    NotificationCenter::defaultCenter().post(notification, nullptr, {{QStringLiteral("sessionID"), sessionId()}});
}

void VLGroupInfoCellBottom::clickShowManagersList() { postRowClick(pt::kClickShowManagersList); }

// Keeps to the rule that shows the review arrow, so a direct call by someone who is no manager, or
// for type 4, does nothing. groupManager is tested first because it also guards against a missing
// group.
void VLGroupInfoCellBottom::clickShowReviewMode()
{
    if (groupManager() && m_groupEntity->vlGroupType() != 4)
        postRowClick(pt::kClickShowReviewModeView);
}

void VLGroupInfoCellBottom::clickInternelGroup()
{
    if (!groupManager())
        return;
    const quint64 type = m_groupEntity->vlGroupType();
    if (type == 2 || type == 6)
        postRowClick(pt::kClickInternelGroupView);
}

// Unlike the two handlers above, this one asks for no rights, as the clear row is also there for a
// single user. The messages are not removed here.
void VLGroupInfoCellBottom::clickClearMessage() { postRowClick(pt::kClickClearMessage); }

} // namespace velune
