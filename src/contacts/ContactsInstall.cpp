/*
 * Wires the contacts feature into the application: installation registers the services and page
 * actions at once, while the pane is built when the main window's factory runs. The pane joins an
 * organisation tree, fed by functions that read the roster, the user data and the store on demand,
 * to a tab on the left and a card or group page on the right. Notifications and main window hooks
 * drive it, and logout empties it without destroying it. Group support is plugged in through two
 * setters, and until then groups are left out. The pane is reached through a guarded pointer, so
 * the accessors at the end give null without one.
 */
#include "contacts/ContactsInstall.h"

#include "chat/emotion/GKCustomEmotionsModule.h"
#include "contacts/ContactsTexts.h"
#include "contacts/GKUserInfoManager.h"
#include "contacts/OutLineViewController.h"
#include "contacts/RemarkSync.h"
#include "contacts/StateMaintenanceManager.h"
#include "contacts/VLDepartmentManager.h"
#include "contacts/VLSendFriendVerifyWinC.h"
#include "core/GKClientState.h"
#include "core/NotificationCenter.h"
#include "db/MTDatabaseUtil.h"
#include "login/GKLoginManager.h"
#include "login/VLTempUserModule.h"
#include "login/VLUserModule.h"
#include "model/MTUserEntity.h"
#include "model/ModelJson.h"
#include "msgview/ChatWebHost.h"
#include "shell/GKAppDelegate.h"
#include "shell/MainWindowHost.h"
#include "shell/VLLogoutCleanup.h"
#include "shell/main/GKMainWindowController.h"
#include "shell/main/ShellSessions.h"
#include "ui/VLTextPopoverManager.h"
#include "ui/VLWindowControllersManager.h"
#include "web/UserData.h"

#include <QEvent>
#include <QJsonDocument>
#include <QScreen>
#include <QPointer>
#include <QVBoxLayout>

namespace velune {

namespace ct = contactstexts;
namespace mj = modeljson;

namespace {

// Builds a new context at each call. The two own ids are copied as they are now, while the
// functions ask the roster each time they are called.
CardContext cardContext()
{
    VLUserModule& roster = VLUserModule::shareInstance();
    CardContext c;
    c.ownImId = GKClientState::shareInstance().userID();
    c.ownUserId = UserData::instance().cUserId;
    c.friendOf = [&roster](const QString& imId) { return roster.getUserByImId(imId); };
    c.companiesOf = [&roster](const QString& imId) { return roster.getUserCompanyInfoWithUserId(imId); };
    c.inRoster = [&roster](const QString& imId) { return roster.getOriginEntityWithOriginID(imId); };
    c.rosterOrTemporary = [&roster](const QString& imId) { return roster.getOriginEntityWithOriginID(imId, false).user; };
    return c;
}

// The setter and the tree source share this one static slot. The source reads it at each call, so
// the function may be set before or after the pane exists.
std::function<QList<OutlineviewDataPtr>()>& groupNodes()
{
    static std::function<QList<OutlineviewDataPtr>()> nodes;
    return nodes;
}

// Works like groupNodes(); while it is empty, showGroupPage() leaves the right side as it is.
std::function<QWidget*(QWidget*, const MTGroupEntityPtr&)>& groupPageMaker()
{
    static std::function<QWidget*(QWidget*, const MTGroupEntityPtr&)> maker;
    return maker;
}

} // namespace

// The entries are functions rather than data, so each rebuild of the tree sees the state of that
// moment and nothing has to be pushed into the sources.
OrganisationSources contactsTreeSources()
{
    OrganisationSources s;
    s.groupNodes = [] { return groupNodes() ? groupNodes()() : QList<OutlineviewDataPtr>(); };
    s.friends = [] { return VLUserModule::shareInstance().getAllFriends(); };
    s.companies = [] { return UserData::instance().companyList; };
    s.defaultCompanyId = [] {
        const auto& r = UserData::instance();
        // Without a chosen default the first company in the list stands in; with no companies the
        // id is empty.
        if (!r.defCompanyId.isEmpty())
            return r.defCompanyId;
        return r.companyList.isEmpty() ? QString() : r.companyList.first().toMap().value(QStringLiteral("companyId")).toString();
    };
    s.cUserId = [] { return UserData::instance().cUserId; };
    s.colleagues = [](const QString& companyId, const QString& deptId) {
        // The roster takes the department first and the company second, the reverse of this
        // function's own parameters. No value is turned into an empty list.
        return VLUserModule::shareInstance().getWorkUsersWithDeptId(deptId, companyId).value_or(QList<MTUserEntityPtr>());
    };
    // The counts from the store are read on its queue (storedMembers); the roster counts until then.
    s.departmentColleagues = [](const QString& companyId) {
        // The company's roster is grouped once and shared by both functions below, so the people
        // and the counted ids agree with each other. Roster changes made later show up only after
        // departmentColleagues is called again.
        const auto roster = std::make_shared<const QHash<QString, QList<MTUserEntityPtr>>>(
            VLUserModule::shareInstance().getWorkUsersByDeptId(companyId));
        DepartmentColleagues d;
        d.colleagues = [roster](const QString& deptId) { return roster->value(deptId); };
        d.countedIds = [roster](const QString& deptId) {
            QStringList ids;
            for (const auto& user : roster->value(deptId))
                ids << user->ID();
            return ids;
        };
        return d;
    };
    s.storedMembers = [](const QString& companyId, std::function<void(OrganisationSources::StoredMembers)> done) {
        MTDatabaseUtil::instance().queryUserIdsByDepartmentInBackground(
            companyId, [done = std::move(done)](QHash<QString, QStringList> stored) {
                // The table is moved into shared storage because the lookup handed to done
                // outlives this callback's parameter, and copies of that lookup then share one
                // table.
                const auto byKey = std::make_shared<const QHash<QString, QStringList>>(std::move(stored));
                // The store's table is keyed by departmentKey(), so the plain department id has to
                // be converted before the lookup; an unknown department gives an empty list.
                done([byKey](const QString& deptId) { return byKey->value(MTDatabaseUtil::departmentKey(deptId)); });
            });
    };
    s.localUser = [](const QString& imId) { return VLUserModule::shareInstance().getLocalAllUserByOriginID(imId); };
    return s;
}

namespace {

// The contacts pane of the main window: the tab on the left, one reused card on the right,
// and the satellite windows.
class ContactsPane : public QObject, public OutLineViewControllerDelegate, public UserDetailsDelegate {
public:
    // The main window is the QObject parent, so the pane is deleted with it and the reference to
    // it stays usable. The tree is a member built before this body runs, which lets the tab take
    // it here.
    explicit ContactsPane(GKMainWindowController& main)
        : QObject(&main), m_main(main), m_tree(contactsTreeSources(), VLDepartmentManager::shareInstance(), this)
    {
        auto* left = main.contactSplitLeft();
        auto* layout = new QVBoxLayout(left);
        layout->setContentsMargins(0, 0, 0, 0);
        m_tab = new OutLineViewController(m_tree, left);
        m_tab->setDelegate(this);
        auto& presence = StateMaintenanceManager::instance();
        m_tab->setPresence([&presence](const QString& id) { return presence.getUserStateForUserID(id); });
        m_tab->setUnreadRequests([] { return ShellSessions::instance().getUnreadMessageCountForSessionID(ct::kFriendRequestSession); });
        m_tab->setRequestsSeen([] {
            ShellSessions& sessions = ShellSessions::instance();
            sessions.sendSessionReadACK(ct::kFriendRequestSession);
            sessions.clearUnreadMessagesForSessionID(ct::kFriendRequestSession);
        });
        layout->addWidget(m_tab);
        // The tree is rebuilt for the tab when the tab is on screen (see refreshWhenShown).
        m_tab->installEventFilter(this);
        // The marks are drawn from the presence table itself: a push repaints, never rebuilds.
        connect(&presence, &StateMaintenanceManager::userStatesChanged, m_tab, [this] { m_tab->presenceChanged(); });

        NotificationCenter& center = NotificationCenter::defaultCenter();
        center.addObserver(this, ct::kAddressBookRefresh, [this](const Notification&) { m_tree.refreshWhenShown(); });
        center.addObserver(this, VLUserModule::kLoginUsersLoaded, [this](const Notification&) { m_tree.refreshWhenShown(); });
        center.addObserver(this, ct::kReLoginReload, [this](const Notification&) {
            // With no root there is nothing to redraw, so the tree is requested; otherwise a new
            // login just reloads the rows of the existing one.
            if (!m_tree.root())
                m_tree.refreshWhenShown();
            else
                m_tab->justReloadData();
        });
        // A member of a group view: the card with its back bar.
        center.addObserver(this, ct::kShowGroupUserInfo, [this](const Notification& note) {
            // A missing or differently typed object gives a null node, which
            // userInfoPageViewController() ignores.
            const auto node = note.userInfo.value(QStringLiteral("object")).value<OutlineviewDataPtr>();
            userInfoPageViewController(node);
            // Must follow the call above, which hides the back bar each time it shows a person.
            if (m_card && node)
                m_card->backBgV()->show();
        });
        // Not on a picture landing: the avatar views take their own (ui/AvatarViews).
        center.addObserver(this, ct::kReloadContactData, [this](const Notification&) { m_tab->justReloadData(); });
        connect(&GKClientState::shareInstance(), &GKClientState::userIDChanged, this,
                [this](const QString& now, const QString& old) {
                    // An announcement that repeats the same id does not cause a rebuild.
                    if (now != old)
                        m_tree.refreshWhenShown();
                });

        MainWindowHooks& hooks = main.hooks();
        hooks.showUserInfo = [this](const MTUserEntityPtr& user) { showPersonCard(user); };
        hooks.contactsTabClicked = [this] { m_tree.refreshData(); };
        hooks.closeContactDetails = [this] { closeContactDetails(); };
        GKUserInfoManager::instance().setShowWindow([this](const MTUserEntityPtr& user) { m_main.showUserInfoWindowInObj(nullptr, user); });
    }

    OrganisationTree& tree() { return m_tree; }
    OutLineViewController* tab() const { return m_tab; }

    // Run by the logout step. The pane, its tab and its hooks stay in place for the next login;
    // the open windows are closed and the tree is emptied.
    void clear()
    {
        closeContactDetails();
        if (m_personCard)
            m_personCard->close();
        if (m_friendVerify)
            m_friendVerify->close();
        m_tree.removeDataAndReloadView();
    }

    // ---- OutLineViewControllerDelegate ----
    void userInfoPageViewController(const OutlineviewDataPtr& node) override
    {
        if (!node)
            return;
        // A node with a user or a model goes to the card. One with just a group goes to the group
        // page, and one with none of them changes nothing.
        if (!node->user && !node->model) {
            if (node->group)
                showGroupPage(node->group);
            return;
        }
        // Made on first use and then reused for every person; the QPointer turns null if the card
        // is deleted, and a new one is made.
        if (!m_card) {
            m_card = new UserDetailsViewController(m_main.contactSplitRight());
            m_card->setDelegate(this);
            m_main.setUserContentViewController(m_card);
        }
        // The geometry is set by hand here and followed in eventFilter(), since the card is not
        // put into a layout.
        m_card->setGeometry(m_main.contactSplitRight()->rect());
        m_card->backBgV()->hide();
        m_card->setUserData(node);
        m_card->show();
        // A group page may still exist on the right side, so the card is brought above it.
        m_card->raise();
        m_main.changeMainWindowByChattingWindowType(GKMainWindowController::UserDetails);
        // Repeating this call is harmless: Qt moves a filter that is already installed instead of
        // adding it twice, so a resize is handled once.
        m_main.contactSplitRight()->installEventFilter(this);
    }

    // ---- UserDetailsDelegate ----
    void userInfoPageSelectUserEntity(const OutlineviewDataPtr& node) override
    {
        const QString id = node ? usercard::imIdOf(*node) : QString();
        // A null node gives an empty id, and both an empty id and someone outside the roster end
        // in the message with no chat opened.
        if (id.isEmpty() || !VLUserModule::shareInstance().getOriginEntityWithOriginID(id)) {
            VLTextPopoverManager::instance().showHudWithText(ct::kNotContacts, &m_main);
            return;
        }
        // The request may come from the separate person card, so the main window is shown and
        // brought forward before the chat opens in it.
        m_main.show();
        m_main.raise();
        m_main.activateWindow();
        m_main.leftBarViewController()->changeLeftBarItemUIByTag(0);
        m_main.openUserChatWithUser(id);
    }

    void openFriendVerify(const MTUserEntityPtr& user) override
    {
        // The window deletes itself on close, which clears the QPointer, and the next request
        // builds and registers a new one. While it is open, the same window is given the new user
        // and brought forward.
        if (!m_friendVerify) {
            m_friendVerify = new VLSendFriendVerifyWinC();
            m_friendVerify->setAttribute(Qt::WA_DeleteOnClose);
            VLWindowControllersManager::instance().addWindow(m_friendVerify, QStringLiteral("VLSendFriendVerifyWinC"));
            connect(m_friendVerify, &VLSendFriendVerifyWinC::cancelled, this, [this] {
                if (m_friendVerify)
                    m_friendVerify->close();
            });
            m_main.satellites().set(SatelliteWindows::kFriendVerify, m_friendVerify);
        }
        m_friendVerify->setUser(user);
        // With no screen a 1280 by 800 area is assumed. Its centre is (639, 399), so a 400 by 300
        // window would go to (439, 249).
        const QRect screen = m_main.screen() ? m_main.screen()->availableGeometry() : QRect(0, 0, 1280, 800);
        m_friendVerify->move(screen.center() - QPoint(m_friendVerify->width() / 2, m_friendVerify->height() / 2));
        m_friendVerify->show();
        m_friendVerify->raise();
        m_friendVerify->activateWindow();
    }

    void removeSessionAndCloseView(const QString& sessionId) override { m_main.removeSessionAndCloseViewBySessionId(sessionId); }

    // The card is hidden and kept for reuse, while the group page is deleted because each group
    // gets its own; deleting a null pointer does nothing.
    void closeContactDetails() override
    {
        if (m_card)
            m_card->hide();
        delete m_groupPage.data();
    }

    // A new group page for each group: the old one goes with its requests.
    void showGroupPage(const MTGroupEntityPtr& group)
    {
        // Tested before anything is removed, so without a maker the current card or page stays.
        if (!groupPageMaker())
            return;
        delete m_groupPage.data();
        if (m_card)
            m_card->hide();
        m_groupPage = groupPageMaker()(m_main.contactSplitRight(), group);
        // The maker may return null; the old page is already gone and the card hidden by then, so
        // the right side is left without either.
        if (!m_groupPage)
            return;
        m_groupPage->setGeometry(m_main.contactSplitRight()->rect());
        m_groupPage->show();
        m_groupPage->raise();
        m_main.changeMainWindowByChattingWindowType(GKMainWindowController::GroupDetails);
        m_main.contactSplitRight()->installEventFilter(this);
    }
    QWidget* groupPage() const { return m_groupPage; }

    void showPersonCard(const MTUserEntityPtr& user)
    {
        if (!user)
            return;
        // Uses the same life cycle as the verification window: one window at a time, deleted on
        // close, made again on demand. An open one is refilled with the new user and a height
        // worked out for that user.
        if (!m_personCard) {
            m_personCard = new VLPersonalInfoWindowC();
            m_personCard->setAttribute(Qt::WA_DeleteOnClose);
            VLWindowControllersManager::instance().addWindow(m_personCard, VLPersonalInfoWindowC::kWindowKey);
            m_main.satellites().set(SatelliteWindows::kPersonInfo, m_personCard);
        }
        m_personCard->showCard(user, personCardHeight(user), this);
    }

    VLPersonalInfoWindowC* personCard() const { return m_personCard; }
    VLSendFriendVerifyWinC* friendVerify() const { return m_friendVerify; }
    UserDetailsViewController* card() const { return m_card; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The tab's visibility is passed on here, which is how a refresh asked for while the tab
        // is hidden can wait until it is shown.
        if (watched == m_tab && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
            m_tree.setShown(event->type() == QEvent::Show);
        if (watched == m_main.contactSplitRight() && event->type() == QEvent::Resize) {
            if (m_card)
                m_card->setGeometry(m_main.contactSplitRight()->rect());
            if (m_groupPage)
                m_groupPage->setGeometry(m_main.contactSplitRight()->rect());
        }
        // The filter only watches: every event goes on to its receiver.
        return QObject::eventFilter(watched, event);
    }

private:
    GKMainWindowController& m_main;
    OrganisationTree m_tree;
    OutLineViewController* m_tab = nullptr;
    // These four can be deleted apart from the pane, by a parent widget, by closing or by hand, so
    // each is a QPointer and is tested before use.
    QPointer<UserDetailsViewController> m_card;
    QPointer<QWidget> m_groupPage;
    QPointer<VLPersonalInfoWindowC> m_personCard;
    QPointer<VLSendFriendVerifyWinC> m_friendVerify;
};

// Turns null when the main window takes the pane with it, after which the window factory makes a
// new pane.
QPointer<ContactsPane>& pane()
{
    static QPointer<ContactsPane> p;
    return p;
}

// The roster comes first, so a temporary user is returned only for someone the roster does not
// know; null means neither has the id.
MTUserEntityPtr userByImid(const QString& imId)
{
    if (auto user = VLUserModule::shareInstance().getOriginEntityWithOriginID(imId))
        return user;
    return VLTempUserModule::shareInstance().getTempUserByImId(imId);
}

void installPageActions()
{
    MsgViewServices::setPageActionHandler(QStringLiteral("chatWithUid"), [](VLChatWebController&, const QVariant& data) {
        GKMainWindowController::instance().openUserChatWithUser(data.toString());
    });
    MsgViewServices::setPageActionHandler(QStringLiteral("viewInfoWithUid"), [](VLChatWebController&, const QVariant& data) {
        if (auto user = userByImid(data.toString())) {
            GKUserInfoManager::instance().showUser(user);
            return;
        }
        VLTextPopoverManager::instance().showHudWithText(ct::kNobodyFound, &GKMainWindowController::instance());
    });
    MsgViewServices::setPageActionHandler(QStringLiteral("clickLookUserCard"), [](VLChatWebController&, const QVariant& data) {
        // The page may send the card as a map or as JSON text. Text that does not parse gives an
        // empty object, and the code goes on with that.
        const QJsonObject card = data.typeId() == QMetaType::QVariantMap
                                     ? QJsonObject::fromVariantMap(data.toMap())
                                     : QJsonDocument::fromJson(data.toString().toUtf8()).object();
        const QString imId = mj::text(card, QStringLiteral("cardimid"));
        MTUserEntityPtr user = imId.isEmpty() ? nullptr : userByImid(imId);
        // For an unknown person, or a card without an id, a user is put together from the card's
        // own fields so that it can still be shown. It is not added to the roster here.
        if (!user) {
            const QString name = mj::text(card, QStringLiteral("cardname"));
            user = MTUserEntity::create();
            user->setEmpname(name);
            user->setRealName(name);
            user->setPyRealName(name);
            user->setAvatar(mj::text(card, QStringLiteral("cardimgurl")));
            user->setTel(mj::text(card, QStringLiteral("cardmobile")));
            user->setGender(2);
            user->setStatus(1);
        }
        GKUserInfoManager::instance().showUser(user);
    });
}

} // namespace

void installContacts(GKAppDelegate& delegate)
{
    static bool installed = false;
    // A second call returns here; otherwise the window factory would be wrapped again.
    if (installed)
        return;
    installed = true;

    // The presence table lives from the start so the tab can show it.
    StateMaintenanceManager::instance();
    VLUserModule::shareInstance().setRemarkSync([] { remarksync::getUserRemark(); });
    GKLoginManager::setSeam(LoginSeam::UserCenterSignedIn, [] {
        remarksync::getUserRemark();
        GKCustomEmotionsModule::loadEmoticonListData();
    });
    // The function itself is passed, not its result, so a context is built when one is asked for
    // and carries the ids of that time.
    UserDetailsViewController::setContextSource(cardContext);
    installPageActions();

    // The pane joins the main window when the window is made, after the first login.
    auto makeWindow = delegate.mainWindowFactory();
    delegate.setMainWindowFactory([makeWindow] {
        // The window is made first and the pane attached afterwards, since the pane's constructor
        // needs the window's split views and hooks. If the factory runs again while the pane
        // lives, the pane is kept.
        auto host = makeWindow();
        if (!pane()) {
            pane() = new ContactsPane(GKMainWindowController::instance());
            pane()->tree().refreshWhenShown();
        }
        return host;
    });
    // The departments go first and the pane is emptied after them; without a main window there is
    // no pane and just the departments are removed.
    VLLogoutCleanup::instance().setStep(VLLogoutCleanup::Step::Departments, [] {
        VLDepartmentManager::shareInstance().removeDepartments();
        if (pane())
            pane()->clear();
    });
}

// Replaces the earlier function but does not refresh an existing tree; the new nodes appear when
// the tree next asks for them.
void setContactsGroupNodes(std::function<QList<OutlineviewDataPtr>()> nodes)
{
    groupNodes() = std::move(nodes);
}

void setContactsGroupPage(std::function<QWidget*(QWidget*, const MTGroupEntityPtr&)> maker)
{
    groupPageMaker() = std::move(maker);
}

// True only when both setters have been given a function: the nodes alone would list groups that
// open no page.
bool contactsGroupsInstalled()
{
    return bool(groupNodes()) && bool(groupPageMaker());
}

// Null without a pane, and also while no group page is open.
QWidget* contactsGroupPage()
{
    return pane() ? pane()->groupPage() : nullptr;
}

OutLineViewController* contactsTab()
{
    return pane() ? pane()->tab() : nullptr;
}

// Points to a member of the pane, so the pointer must not be kept beyond the pane's life.
OrganisationTree* organisationTree()
{
    return pane() ? &pane()->tree() : nullptr;
}

// Null until the first person has been shown; after that the card may exist while hidden.
UserDetailsViewController* contactsCard()
{
    return pane() ? pane()->card() : nullptr;
}

VLPersonalInfoWindowC* personCardWindow()
{
    return pane() ? pane()->personCard() : nullptr;
}

// Null again once the window has been closed and deleted.
VLSendFriendVerifyWinC* friendVerifyWindow()
{
    return pane() ? pane()->friendVerify() : nullptr;
}

} // namespace velune
