// The information panel, its settings section and the review-mode editor, offscreen, over the
// group store and the roster of the signed-in user 1001.

#include "core/GKClientState.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "contacts/OutlineviewData.h"
#include "contacts/StateMaintenanceManager.h"
#include "groups/panel/GKChattingContactListViewController.h"
#include "groups/panel/GKGroupDataWindow.h"
#include "groups/panel/GroupDetailsViewController.h"
#include "groups/MTGroupModule.h"
#include "core/DeploymentSettings.h"
#include "core/util/StringAddition.h"
#include "groups/panel/GroupInfoPanelHost.h"
#include "groups/panel/GroupPanelInstall.h"
#include "groups/panel/GroupPanelLayout.h"
#include "groups/GroupTexts.h"
#include "groups/panel/GroupPanelTexts.h"
#include "groups/panel/VLEditReviewModeVC.h"
#include "groups/panel/VLGroupInfoCellBottom.h"
#include "groups/panel/VLGroupInfosViewC.h"
#include "login/VLUserModule.h"
#include "model/MTGroupEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "ui/Alerts.h"
#include "ui/AvatarViews.h"
#include "ui/VLTextPopoverManager.h"
#include "support/CountingAvatars.h"
#include "support/ShownText.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QChildEvent>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

namespace velune::test {
namespace {

namespace pt = paneltexts;
namespace gt = grouptexts;

class GroupPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The panels' web calls fail at once on a closed local port, not after a name lookup
        // of the shipped host, which can take seconds on a busy machine.
        QJsonObject deployment = DeploymentSettings::instance().values();
        QJsonObject web = deployment.value(QStringLiteral("web")).toObject();
        web.insert(QStringLiteral("business"), QJsonObject{{QStringLiteral("url"), QStringLiteral("http://127.0.0.1:1/")}});
        deployment.insert(QStringLiteral("web"), web);
        DeploymentSettings::instance().setValues(deployment);
        GKClientState::shareInstance().setUserID(QStringLiteral("1001"));
        ModelServices::setGroups(&MTGroupModule::shareInsatnce());
        QList<MTUserEntityPtr> roster;
        for (const auto& [id, name] : QList<QPair<QString, QString>>{{"1001", "王晓明"}, {"1002", "李静"}, {"1003", "张伟"}, {"1004", "赵敏"}}) {
            auto u = MTUserEntity::create();
            u->setID(id);
            u->setRealName(name);
            roster << u;
        }
        VLUserModule::shareInstance().addMaintainOriginEntities(roster);
        Alerts::instance().setAnswerer([this](const AlertRequest& request) {
            alerts << request.text;
            return Alerts::kFirstButton + 1; // cancel
        });
    }
    void TearDown() override
    {
        Alerts::instance().setAnswerer({});
        MTGroupModule::shareInsatnce().clearGroup();
        drainMainQueue();
        DeploymentSettings::instance().load();
    }

    // A group in the store; kind 3 through the tax id of the web-managed groups.
    static MTGroupEntityPtr store(const QString& id, quint64 kind, const QStringList& members, const QStringList& managers,
                                  const QString& creator = QStringLiteral("1001"))
    {
        auto g = MTGroupEntity::initWithGroupID(id, kind == 1 ? 1 : 2, QStringLiteral("测试群"), QString(), creator, false, members, 1);
        if (kind == 3)
            g->setAvatar(QStringLiteral("{\"tax_gid\":\"3_%1\"}").arg(id));
        auto extend = std::make_shared<VLGroupExtend>();
        extend->setManagerIds(managers);
        g->setGroupExtend(extend);
        MTGroupModule::shareInsatnce().addMaintainOriginEntities({g});
        return MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(id);
    }
    static MTSessionEntityPtr sessionOf(const QString& originId, int type)
    {
        return MTSessionEntity::initWithOriginID(originId, type);
    }
    static QString hudText()
    {
        drainMainQueue();
        return VLTextPopoverManager::instance().popText()->text();
    }

    QStringList alerts;
};

TEST_F(GroupPanelTest, SettingsSectionShowsTheRowsOfTheKindAndRole)
{
    auto peer = MTUserEntity::create();
    peer->setID(QStringLiteral("1002"));
    struct Case {
        const char* name;
        std::function<void(VLGroupInfoCellBottom&)> fill;
        QStringList rows;
    };
    const QList<Case> cases = {
        {"one-to-one", [&](VLGroupInfoCellBottom& s) { s.setShowUser(peer); }, {"top", "shield", "clear"}},
        {"all-staff", [](VLGroupInfoCellBottom& s) { s.setGroupEntity(store("31", 1, {"1001", "1002"}, {"1001"})); },
         {"type", "reminder", "top", "shield", "clear"}},
        {"one of two managers of an ordinary group",
         [](VLGroupInfoCellBottom& s) { s.setGroupEntity(store("32", 2, {"1001", "1002"}, {"1001", "1002"})); },
         {"type", "top", "shield", "managers", "invite", "clear", "managerQuit"}},
        {"sole manager of an ordinary group",
         [](VLGroupInfoCellBottom& s) { s.setGroupEntity(store("33", 2, {"1001", "1002"}, {"1001"})); },
         {"type", "top", "shield", "managers", "invite", "clear"}},
        {"member of an enterprise group",
         [](VLGroupInfoCellBottom& s) { s.setGroupEntity(store("34", 3, {"1001", "1002"}, {"1002"})); },
         {"type", "top", "shield", "managers", "review", "clear"}},
    };
    for (const Case& c : cases) {
        VLGroupInfoCellBottom section;
        section.setPrivacyRow(false, false);
        c.fill(section);
        EXPECT_EQ(section.visibleRows(), c.rows) << c.name;
    }
}

TEST_F(GroupPanelTest, SettingsSectionDropsManagersWhoLeftAndNamesTheKind)
{
    const auto group = store("40", 3, {"1001", "1002"}, {"1002", "1009"});
    group->groupExtend()->setGaudit(3); // unknown: the row keeps its text
    VLGroupInfoCellBottom section;
    section.setGroupEntity(group);
    EXPECT_EQ(section.managersCountLabel()->text(), QStringLiteral("群管理员 (1/20)"));
    EXPECT_EQ(MTGroupModule::shareInsatnce().getOriginEntityWithOriginID("40")->groupExtend()->managerIds(), QStringList{"1002"});
    EXPECT_EQ(section.typeLabel()->text(), pt::kTypeCompany);
    EXPECT_EQ(section.reviewLabel()->text(), pt::kNoReview);
    group->groupExtend()->setGaudit(2);
    NotificationCenter::defaultCenter().post(pt::kUpdateManagersReviewMode);
    EXPECT_EQ(section.reviewLabel()->text(), pt::kQuestionReview);

    // The internal-group editor's announcement renames the kind of this group only.
    NotificationCenter::defaultCenter().post(pt::kUpdateGroupTypeUI, nullptr, {{"gId", "41"}, {"type", pt::kTypeInternal}});
    NotificationCenter::defaultCenter().post(pt::kUpdateGroupTypeUI, nullptr, {{"gId", "40"}, {"type", pt::kTypeInternal}});
    drainMainQueue();
    EXPECT_EQ(section.typeLabel()->text(), pt::kTypeInternal);
}

TEST_F(GroupPanelTest, PrivacySwitchGoesBackWhenTheChangeDoesNotReachTheServer)
{
    // No business host is configured here: the request fails.
    VLGroupInfoCellBottom section;
    section.setSession(sessionOf("50", 2));
    section.setPrivacyRow(true, false);
    section.setGroupEntity(store("50", 3, {"1001", "1002"}, {"1001"}));
    section.resize(336, 500);
    section.show();
    QPushButton* privacy = section.switchButton("privacy");
    privacy->click();
    EXPECT_TRUE(privacy->isChecked());
    ASSERT_TRUE(waitUntil([&] { return !privacy->isChecked(); }, 10000));
    EXPECT_EQ(hudText(), pt::kNetworkRequestFailed);
}

TEST_F(GroupPanelTest, ReviewEditorChecksTheChoiceBeforeSending)
{
    const auto group = store("60", 3, {"1001", "1002"}, {"1001"});
    group->groupExtend()->setGaudit(1);
    VLEditReviewModeVC editor;
    editor.show();
    int closed = 0;
    editor.myBlock = [&] { ++closed; };
    editor.setGroup(group);
    EXPECT_TRUE(editor.checkBtn()->isChecked());
    EXPECT_FALSE(editor.questionBoxShown());

    // Nothing changed: closes without asking anybody.
    editor.clickSureBtn();
    EXPECT_EQ(closed, 1);

    // No mode chosen.
    editor.checkBtn()->click();
    ASSERT_FALSE(editor.checkBtn()->isChecked());
    editor.clickSureBtn();
    EXPECT_EQ(hudText(), pt::kChooseMode);

    // The question mode needs a question: red border and reminder until one is typed.
    editor.questionBtn()->click();
    EXPECT_TRUE(editor.questionBoxShown());
    EXPECT_FALSE(editor.checkBtn()->isChecked());
    EXPECT_EQ(editor.gaudit(), 2);
    EXPECT_TRUE(editor.borderIsRed());
    EXPECT_FALSE(editor.remineTF()->isHidden());
    editor.clickSureBtn();
    EXPECT_EQ(closed, 1);
    editor.textView()->insertPlainText(QStringLiteral("你"));
    EXPECT_FALSE(editor.borderIsRed());
    EXPECT_TRUE(editor.remineTF()->isHidden());

    // A long paste is held to 100 characters, an emoji counting once.
    editor.textView()->setPlainText(QString(99, u'问') + QStringLiteral("😀😀😀"));
    EXPECT_EQ(editor.textView()->toPlainText(), QString(99, u'问') + QStringLiteral("😀"));

    // Only managers change it.
    group->groupExtend()->setManagerIds({"1002"});
    editor.clickSureBtn();
    EXPECT_EQ(hudText(), pt::kNoRights);
    EXPECT_EQ(closed, 1);
}

TEST_F(GroupPanelTest, PanelOfAnOwnerShowsTilesRowsAndTheDismissButton)
{
    const auto group = store("70", 2, {"1001", "1002", "1003"}, {"1001"});
    VLGroupInfosViewC panel;
    panel.setSession(sessionOf("70", 2));
    panel.setIsMananer(true);
    panel.setIsPrivacyGroup(0);
    panel.setGroupEntity(group);
    panel.reloadMembers();
    panel.resize(VLGroupInfosViewC::kWidth, 700);
    panel.show();

    QList<int> heights;
    for (int i = 0; i < panel.tableView()->model()->rowCount(); ++i)
        heights << panel.tableView()->rowHeight(i);
    EXPECT_EQ(heights, (QList<int>{130, 90, 486 - 3 * 46}));
    EXPECT_EQ(panel.quitButton()->text(), pt::kDismissGroup);
    EXPECT_TRUE(panel.quitButton()->isEnabled());
    EXPECT_EQ(panel.memberCountLabel()->text(), QStringLiteral("群成员（3人）"));
    ASSERT_EQ(panel.tileCount(), 5);
    EXPECT_EQ(panel.tileText(0), pt::kAdd);
    EXPECT_EQ(panel.tileText(1), pt::kDelete);
    EXPECT_EQ(panel.tileText(2), QStringLiteral("王晓明")); // the manager first
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    for (int tile = 0; tile < 5; ++tile)
        EXPECT_EQ(panel.tileRect(tile).size(), QSize(44, 44)) << tile;
    EXPECT_TRUE(panel.tileRect(5).isNull());
    EXPECT_EQ(panel.tileRect(1).top(), panel.tileRect(4).top()) << "five tiles to a row";
    EXPECT_LT(panel.tileRect(1).right(), panel.tileRect(2).left());

    // A click on a tile names the row's entries, the tile and the session; a press that is let
    // go over another tile is no click.
    QVariantMap clicked;
    QObject owner;
    NotificationCenter::defaultCenter().addObserver(&owner, pt::kClickGroupInfoUserIcon,
                                                    [&](const Notification& note) { clicked = note.userInfo; });
    QWidget* viewport = panel.tableView()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, panel.tileRect(2).center());
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, panel.tileRect(3).center());
    EXPECT_TRUE(clicked.isEmpty());
    QTest::mouseClick(viewport, Qt::LeftButton, {}, panel.tileRect(2).center());
    EXPECT_EQ(clicked.value("tag").toInt(), 2);
    EXPECT_EQ(clicked.value("sessionID").toString(), QStringLiteral("group_70"));
    ASSERT_EQ(clicked.value("object").toList().size(), 5);
    EXPECT_EQ(clicked.value("object").toList().at(2).value<PanelTile>().user->ID(), QStringLiteral("1001"));

    // Spaces never stay in a name; an empty name puts the group's back.
    panel.nameField()->setFocus();
    QTest::keyClicks(panel.nameField(), QStringLiteral(" a b "));
    EXPECT_EQ(panel.nameField()->text(), QStringLiteral("测试群ab"));
    panel.nameField()->setText(QString());
    panel.nameEditingEnded();
    EXPECT_EQ(panel.nameField()->text(), QStringLiteral("测试群"));
    EXPECT_EQ(hudText(), pt::kEmptyName);

    // The dismissal asks first; cancelling changes nothing.
    panel.quitButton()->click();
    EXPECT_EQ(alerts, QStringList{pt::kSureDismiss});
    EXPECT_TRUE(MTGroupModule::shareInsatnce().getOriginEntityWithOriginID("70"));
}

// A group of n members besides the user, each with a photo still to come.
MTGroupEntityPtr bigGroup(const QString& id, int n)
{
    QStringList ids{QStringLiteral("1001")};
    QList<MTUserEntityPtr> roster;
    for (int i = 0; i < n; ++i) {
        auto u = MTUserEntity::create();
        u->setID(QString::number(20000 + i));
        u->setRealName(QStringLiteral("成员%1").arg(i));
        u->setAvatar(QStringLiteral("http://media/%1.png").arg(20000 + i));
        roster << u;
        ids << u->ID();
    }
    VLUserModule::shareInstance().addMaintainOriginEntities(roster);
    auto g = MTGroupEntity::initWithGroupID(id, 2, QStringLiteral("测试群"), QString(), QStringLiteral("1001"), false, ids, 1);
    auto extend = std::make_shared<VLGroupExtend>();
    extend->setManagerIds({QStringLiteral("1001")});
    g->setGroupExtend(extend);
    MTGroupModule::shareInsatnce().addMaintainOriginEntities({g});
    return MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(id);
}

void openPanel(VLGroupInfosViewC& panel, const MTGroupEntityPtr& group)
{
    panel.setSession(MTSessionEntity::initWithOriginID(group->ID(), 2));
    panel.setIsMananer(true);
    panel.setIsPrivacyGroup(0);
    panel.setGroupEntity(group);
    panel.reloadMembers();
    panel.resize(VLGroupInfosViewC::kWidth, 700);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    drainMainQueue();
}

// Every tile in turn comes into sight and is drawn.
void scrollThrough(QAbstractItemView* view)
{
    QScrollBar* bar = view->verticalScrollBar();
    for (int at = 0;; at += view->viewport()->height() / 2) {
        bar->setValue(at);
        QCoreApplication::sendPostedEvents();
        view->viewport()->repaint();
        if (at >= bar->maximum())
            break;
    }
    QCoreApplication::sendPostedEvents(); // the cache's answers for the last rows drawn
}

TEST_F(GroupPanelTest, ALargeGroupsAvatarsArriveWithoutRebuildingTilesOrLosingTheUsersPlace)
{
    constexpr int n = 500;
    CountingAvatars avatars;
    VLGroupInfosViewC panel;
    openPanel(panel, bigGroup("90", n));
    NotificationCenter::defaultCenter().post(pt::kLookMore, nullptr, {{"object", true}});
    drainMainQueue();
    auto* view = panel.tableView();
    scrollThrough(view);
    ASSERT_GE(avatars.asked.size(), n);

    // The user is halfway down the list and typing a new name.
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    panel.nameField()->setFocus();
    QTest::keyClicks(panel.nameField(), QStringLiteral("xy"));
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
    const int place = view->verticalScrollBar()->value();
    ASSERT_GT(place, 0);

    // The avatars arrive one by one, each with the client's reload notice: each is looked up
    // and asked for once, and no widget is made.
    const QPointer<VLGroupInfoCellBottom> settings = panel.settingsSection();
    avatars.cacheReads = 0;
    avatars.widgetsMade = 0;
    const int asked = int(avatars.asked.size());
    for (int i = 0; i < asked; ++i) {
        avatars.arrive(i, QImage(50, 50, QImage::Format_RGB32));
        drainMainQueue();
        ASSERT_LE(avatars.cacheReads, 2 * n) << "after " << i + 1 << " arrivals";
    }
    scrollThrough(view);
    EXPECT_EQ(int(avatars.asked.size()), asked) << "nothing is asked twice";
    EXPECT_EQ(avatars.widgetsMade, 0);

    // Where the user was stays: the place in the list and the name being typed, also when the
    // group's data is loaded again after a new sign-in; the settings section is not made again.
    const auto expectPlaceKept = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(view->verticalScrollBar()->value(), place);
        ASSERT_TRUE(panel.nameField());
        EXPECT_EQ(panel.nameField()->text(), QStringLiteral("测试群xy"));
        EXPECT_TRUE(panel.nameField()->hasFocus());
    };
    view->verticalScrollBar()->setValue(place);
    drainMainQueue();
    expectPlaceKept("after the avatars");
    EXPECT_EQ(panel.settingsSection(), settings.data());
    NotificationCenter::defaultCenter().post(gt::kReLoginReloadRemoteSessionData, nullptr, {{"object", "group_90"}});
    drainMainQueue();
    expectPlaceKept("after a reload");
}

// Each tile's initial and colour come from a few pattern checks; building the patterns again
// for every tile drawn was most of a large panel's paint.
TEST_F(GroupPanelTest, DrawingALargePanelBuildsEachPatternOnce)
{
    constexpr int n = 500;
    CountingAvatars avatars;
    const MTGroupEntityPtr group = bigGroup("93", n);
    // Without photos, half with Latin names: every tile draws an initial.
    for (int i = 0; i < n; ++i) {
        const MTUserEntityPtr u = VLUserModule::shareInstance().getOriginEntityWithOriginID(QString::number(20000 + i));
        ASSERT_TRUE(u);
        u->setAvatar(QString());
        if (i % 2)
            u->setRealName(QStringLiteral("Member %1").arg(i));
    }
    const int before = StringAddition::expressionsBuilt();
    VLGroupInfosViewC panel;
    openPanel(panel, group);
    NotificationCenter::defaultCenter().post(pt::kLookMore, nullptr, {{"object", true}});
    drainMainQueue();
    scrollThrough(panel.tableView());
    EXPECT_LE(StringAddition::expressionsBuilt() - before, 16);
    const int drawn = StringAddition::expressionsBuilt();
    scrollThrough(panel.tableView());
    EXPECT_EQ(StringAddition::expressionsBuilt(), drawn) << "drawn again";
}

TEST_F(GroupPanelTest, AHiddenPanelDoesNoWorkForAvatarsAndCatchesUpWhenShown)
{
    CountingAvatars avatars;
    VLGroupInfosViewC panel;
    openPanel(panel, bigGroup("91", 30));
    ASSERT_FALSE(avatars.asked.isEmpty());
    // One download fails; the picture then comes to the cache another way while the panel
    // is hidden.
    avatars.arrive(0, QImage());
    drainMainQueue();
    panel.hide();
    drainMainQueue();
    const int reads = avatars.cacheReads;
    const int asked = int(avatars.asked.size());
    avatars.widgetsMade = 0;
    QImage red(50, 50, QImage::Format_RGB32);
    red.fill(Qt::red);
    avatars.cache.insert(avatars.asked[0].first, red);
    for (int i = 0; i < 20; ++i)
        NotificationCenter::defaultCenter().post(pt::kNotifyReloadList);
    drainMainQueue();
    EXPECT_EQ(avatars.cacheReads, reads);
    EXPECT_EQ(int(avatars.asked.size()), asked);
    EXPECT_EQ(avatars.widgetsMade, 0);

    // Shown again, the tile looks once more and shows it.
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    drainMainQueue();
    EXPECT_LE(avatars.cacheReads, reads + 2);
    int showingRed = 0;
    for (int tile = 0; tile < panel.tileCount(); ++tile)
        showingRed += panel.tileFace(tile).image.pixelColor(25, 25) == QColor(Qt::red) ? 1 : 0;
    EXPECT_EQ(showingRed, 1);
    EXPECT_EQ(int(avatars.asked.size()), asked);
}

TEST_F(GroupPanelTest, PrivateGroupShowsAMemberNoTilesAndTheQuitButton)
{
    const auto group = store("71", 3, {"1001", "1002", "1003"}, {"1002"}, QStringLiteral("1002"));
    VLGroupInfosViewC panel;
    panel.setSession(sessionOf("71", 2));
    panel.setIsMananer(false);
    panel.setIsPrivacyGroup(1);
    panel.setGroupEntity(group);
    panel.reloadMembers();
    EXPECT_EQ(panel.tableView()->model()->rowCount(), 2);
    EXPECT_EQ(panel.tableView()->rowHeight(0), 80);
    EXPECT_EQ(panel.tileCount(), 0);
    EXPECT_EQ(panel.memberCountLabel()->text(), QStringLiteral("群成员（0人）"));
    EXPECT_EQ(panel.quitButton()->text(), pt::kQuitGroup);
    EXPECT_TRUE(panel.nameField()->isReadOnly());
}

TEST_F(GroupPanelTest, PanelSlidesInAndAClickBesideItTakesItAway)
{
    store("80", 2, {"1001", "1002"}, {"1001"});
    QWidget pane;
    pane.resize(800, 600);
    pane.show();
    auto& host = GroupInfoPanelHost::forPane(&pane);
    host.showPanel(sessionOf("80", 2));
    ASSERT_TRUE(host.panel());
    ASSERT_TRUE(host.animation());
    host.animation()->setCurrentTime(VLGroupInfosViewC::kSlideMs);
    EXPECT_TRUE(host.isShow());
    EXPECT_EQ(host.panel()->geometry(), QRect(800 - VLGroupInfosViewC::kWidth, 66, VLGroupInfosViewC::kWidth, 600 - 66));

    QTest::mouseClick(host.clickCatcher(), Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_FALSE(host.isShow());
    ASSERT_TRUE(host.animation());
    host.animation()->setCurrentTime(VLGroupInfosViewC::kSlideMs);
    drainMainQueue();
    EXPECT_FALSE(host.panel());
    EXPECT_FALSE(host.clickCatcher());

    // Another session's group change leaves a shown panel alone; the own session's closes it.
    host.showPanel(sessionOf("80", 2));
    host.animation()->setCurrentTime(VLGroupInfosViewC::kSlideMs);
    NotificationCenter::defaultCenter().post("kNotificationMessageGroupChange", nullptr,
                                             {{"object", QVariant::fromValue(sessionOf("81", 2))}, {"type", "close"}});
    EXPECT_TRUE(host.isShow());
    NotificationCenter::defaultCenter().post("kNotificationColseGroupInfoAndHiddenBtn", nullptr, {{"sessionID", "group_80"}});
    EXPECT_FALSE(host.isShow());
}

// In a window the catcher covers all of it, so a click on the recent list beside the pane takes
// the panel away too; the panel itself stays on top at the pane's right side.
TEST_F(GroupPanelTest, TheClickCatcherCoversTheWholeWindow)
{
    store("82", 2, {"1001", "1002"}, {"1001"});
    QWidget window;
    window.resize(1000, 600);
    auto* recent = new QWidget(&window);
    recent->setGeometry(0, 0, 250, 600);
    auto* pane = new QWidget(&window);
    pane->setGeometry(250, 0, 750, 600);
    window.show();
    auto& host = GroupInfoPanelHost::forPane(pane);
    host.showPanel(sessionOf("82", 2));
    ASSERT_TRUE(host.animation());
    host.animation()->setCurrentTime(VLGroupInfosViewC::kSlideMs);
    ASSERT_TRUE(host.isShow());
    ASSERT_TRUE(host.clickCatcher());
    const QRect shown(1000 - VLGroupInfosViewC::kWidth, 66, VLGroupInfosViewC::kWidth, 600 - 66);
    EXPECT_EQ(QRect(host.panel()->mapTo(&window, QPoint(0, 0)), host.panel()->size()), shown);
    EXPECT_EQ(window.childAt(100, 300), host.clickCatcher()) << "over the recent list";
    EXPECT_EQ(window.childAt(400, 300), host.clickCatcher()) << "over the pane beside the panel";
    QWidget* onPanel = window.childAt(shown.center());
    EXPECT_TRUE(onPanel == host.panel() || host.panel()->isAncestorOf(onPanel));

    // The window grows: the catcher and the panel follow.
    window.resize(1100, 700);
    pane->setGeometry(250, 0, 850, 700);
    drainMainQueue();
    EXPECT_EQ(host.clickCatcher()->geometry(), QRect(0, 0, 1100, 700));
    EXPECT_EQ(host.panel()->mapTo(&window, QPoint(0, 0)), QPoint(1100 - VLGroupInfosViewC::kWidth, 66));

    QTest::mouseClick(window.childAt(100, 300), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(host.isShow());
    host.animation()->setCurrentTime(VLGroupInfosViewC::kSlideMs);
    drainMainQueue();
    EXPECT_FALSE(host.panel());
    EXPECT_FALSE(host.clickCatcher());
    EXPECT_EQ(window.childAt(100, 300), recent);

    // A pane that goes away takes its panel with it.
    host.showPanel(sessionOf("82", 2));
    host.animation()->setCurrentTime(VLGroupInfosViewC::kSlideMs);
    QPointer<QWidget> panel = host.panel();
    QPointer<QWidget> catcher = host.clickCatcher();
    ASSERT_TRUE(panel && catcher);
    delete pane;
    drainMainQueue();
    EXPECT_FALSE(panel);
    EXPECT_FALSE(catcher);
}

// The tiles and the managers row open the member picker with the kind their role gives.
TEST_F(GroupPanelTest, TilesAndTheManagersRowOpenThePickerOfTheirKind)
{
    QList<GroupPickerRequest> opened;
    GroupInfoPanelHost::setPickerOpener([&](const GroupPickerRequest& request) { opened << request; });
    QWidget pane;
    pane.resize(800, 600);
    const auto click = [&](const QString& title) {
        VLGroupInfosViewC* panel = GroupInfoPanelHost::existing(&pane)->panel();
        for (int tile = 0; tile < panel->tileCount(); ++tile)
            if (panel->tileText(tile) == title) {
                panel->clickTile(tile);
                return true;
            }
        return false;
    };
    const auto reopen = [&](const MTSessionEntityPtr& session) {
        if (auto* host = GroupInfoPanelHost::existing(&pane)) {
            delete host->panel();
            delete host->clickCatcher();
            delete host;
        }
        GroupInfoPanelHost::forPane(&pane).showPanel(session);
        return GroupInfoPanelHost::existing(&pane)->panel() != nullptr;
    };

    store("60", 2, {"1001", "1002", "1003"}, {"1001"});
    ASSERT_TRUE(reopen(sessionOf("60", 2)));
    ASSERT_TRUE(click(pt::kAdd));
    ASSERT_TRUE(click(pt::kDelete));
    NotificationCenter::defaultCenter().post(pt::kClickShowManagersList, nullptr, {{"sessionID", "group_60"}});
    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened.at(0).kind, 1);
    EXPECT_EQ(opened.at(0).groupUsers.size(), 3);
    EXPECT_EQ(opened.at(0).group->ID(), QStringLiteral("60"));
    EXPECT_EQ(opened.at(1).kind, 2);
    EXPECT_EQ(opened.at(2).kind, 7);
    EXPECT_EQ(opened.at(2).pane, &pane);

    // A member of a group where only managers invite has no tiles and reads the managers list.
    opened.clear();
    auto invite = store("61", 2, {"1001", "1002", "1003"}, {"1002"}, QStringLiteral("1002"));
    invite->setAvatar(QStringLiteral("{\"ManagerInvite\":\"1\"}"));
    ASSERT_TRUE(reopen(sessionOf("61", 2)));
    EXPECT_FALSE(click(pt::kAdd));
    EXPECT_FALSE(click(pt::kDelete));
    NotificationCenter::defaultCenter().post(pt::kClickShowManagersList, nullptr, {{"sessionID", "group_61"}});
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(GroupInfoPanelHost::existing(&pane)->panel()->subView()->objectName(), QStringLiteral("VLGroupManagersListVC"));

    // A one-to-one chat's add tile starts a group with the peer.
    ASSERT_TRUE(reopen(sessionOf("1002", 1)));
    ASSERT_TRUE(click(pt::kAdd));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().kind, 0);
    ASSERT_TRUE(opened.first().singleUser);
    EXPECT_EQ(opened.first().singleUser->ID(), QStringLiteral("1002"));

    // At the member limit the add tile only tells so.
    opened.clear();
    QStringList many{"1001"};
    QList<MTUserEntityPtr> users;
    for (int i = 1; i < GroupInfoPanelHost::memberLimit(); ++i) {
        auto u = MTUserEntity::create();
        u->setID(QString::number(10000 + i));
        users << u;
        many << u->ID();
    }
    VLUserModule::shareInstance().addMaintainOriginEntities(users);
    store("62", 2, many, {"1001"});
    ASSERT_TRUE(reopen(sessionOf("62", 2)));
    ASSERT_TRUE(click(pt::kAdd));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(alerts.value(0), pt::kLimitFormat.arg(GroupInfoPanelHost::memberLimit()));
    GroupInfoPanelHost::setPickerOpener({});
}

TEST(GroupCardTest, GridHeightGrowsByRowsOfSixUpToItsCap)
{
    const QList<QPair<int, int>> cases{{0, 80},   {5, 80},   {6, 80},   {7, 150},  {12, 150}, {13, 220},
                                       {18, 220}, {19, 290}, {23, 290}, {24, 305}, {500, 305}};
    for (const auto& [members, height] : cases)
        EXPECT_EQ(GroupDetailsViewController::collectionHeight(members), height) << members << " members";
}

TEST_F(GroupPanelTest, GroupCardNamesTilesAndKeepsPrivateMembersClosed)
{
    auto remarked = VLUserModule::shareInstance().getOriginEntityWithOriginID("1003");
    remarked->setRemarkName(QStringLiteral("伟哥"));
    const QVariantMap nicknames{{"1002", "静静"}, {"1003", "小张"}};
    EXPECT_EQ(GroupDetailsViewController::tileTitle(*remarked, nicknames), QStringLiteral("伟哥"));
    EXPECT_EQ(GroupDetailsViewController::tileTitle(*VLUserModule::shareInstance().getOriginEntityWithOriginID("1002"), nicknames),
              QStringLiteral("静静"));
    EXPECT_EQ(GroupDetailsViewController::tileTitle(*VLUserModule::shareInstance().getOriginEntityWithOriginID("1004"), nicknames),
              QStringLiteral("赵敏"));
    remarked->setRemarkName(QString());

    // An unnamed group is named after its members; the same member twice shows twice.
    auto unnamed = store("95", 2, {"1001", "1002", "1002", "1009"}, {"1001"});
    unnamed->setName(QStringLiteral("default_group_name"));
    GroupDetailsViewController card;
    card.setGroupData(unnamed);
    EXPECT_EQ(card.tiles().size(), 3);
    EXPECT_EQ(card.collectionView()->model()->rowCount(), 3);
    EXPECT_FALSE(card.groupNameLabel()->text().isEmpty());
    EXPECT_NE(card.groupNameLabel()->text(), QStringLiteral("default_group_name"));
    EXPECT_EQ(card.collectionView()->height(), 80);

    // Any member opens the member's card; the send button opens the group's chat.
    QVariantList shown;
    QObject owner;
    NotificationCenter::defaultCenter().addObserver(&owner, pt::kShowGroupUserInfo, [&](const Notification& note) {
        shown << note.userInfo.value("object");
    });
    card.userDetailInfo(1);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first().value<OutlineviewDataPtr>()->user->ID(), QStringLiteral("1002"));
    MTGroupEntityPtr opened;
    card.groupInfoPageSelectUserEntity = [&](const MTGroupEntityPtr& g) { opened = g; };
    card.sendMessageBtn()->click();
    EXPECT_EQ(opened, unnamed);

    // In a private enterprise group the members stay closed to an ordinary member, even when
    // neither the managers nor the preferences can be read; a manager opens them.
    shown.clear();
    GroupDetailsViewController member;
    member.setGroupData(store("96", 3, {"1001", "1002"}, {"1002"}, QStringLiteral("1002")));
    member.userDetailInfo(0);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(hudText(), pt::kNoPermission);
    GroupDetailsViewController manager;
    manager.setGroupData(store("97", 3, {"1001", "1002"}, {"1001"}));
    ASSERT_TRUE(waitUntil([&] { return !manager.tiles().first().isPrivacy; }, 10000));
    manager.userDetailInfo(0);
    EXPECT_EQ(shown.size(), 1);
    EXPECT_TRUE(member.tiles().first().isPrivacy);
}

TEST_F(GroupPanelTest, TheGroupCardsTilesTakeTheirAvatarsWithoutBeingMadeAgain)
{
    constexpr int n = 300;
    CountingAvatars avatars;
    GroupDetailsViewController card;
    card.setGroupData(bigGroup("92", n));
    card.resize(600, 700);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    drainMainQueue();
    scrollThrough(card.collectionView());
    const int asked = int(avatars.asked.size());
    ASSERT_EQ(asked, n);

    // Each arrival, with the client's reload notice, costs its own tile, not the whole grid.
    avatars.cacheReads = 0;
    avatars.widgetsMade = 0;
    for (int i = 0; i < asked; ++i) {
        avatars.arrive(i, QImage(50, 50, QImage::Format_RGB32));
        drainMainQueue();
        ASSERT_LE(avatars.cacheReads, 2 * n) << "after " << i + 1 << " arrivals";
    }
    scrollThrough(card.collectionView());
    EXPECT_EQ(int(avatars.asked.size()), asked);
    EXPECT_EQ(avatars.widgetsMade, 0);

    // A click on an avatar opens that member.
    QVariantList shown;
    QObject owner;
    NotificationCenter::defaultCenter().addObserver(&owner, pt::kShowGroupUserInfo,
                                                    [&](const Notification& note) { shown << note.userInfo.value("object"); });
    card.collectionView()->scrollToTop();
    drainMainQueue();
    QTest::mouseClick(card.collectionView()->viewport(), Qt::LeftButton, {}, card.tileRect(7).center());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first().value<OutlineviewDataPtr>()->user->ID(), card.tiles().at(7).user->user->ID());
    EXPECT_FALSE(card.tileFace(7).image.isNull());

    // Hidden, it does nothing for a burst of notices.
    card.hide();
    const int reads = avatars.cacheReads;
    for (int i = 0; i < 20; ++i)
        NotificationCenter::defaultCenter().post(pt::kNotifyReloadList);
    drainMainQueue();
    EXPECT_EQ(avatars.cacheReads, reads);
    EXPECT_EQ(avatars.widgetsMade, 0);
}

TEST(ContactListTest, PresenceOrderPutsOnlineThenTheThirdStateThenOffline)
{
    // 1 on line, 3 the third state, 2 off line; anything else counts as off line.
    const QList<std::tuple<quint32, quint32, bool>> cases{
        {1, 2, true}, {1, 3, true}, {3, 2, true}, {2, 1, false}, {3, 1, false}, {2, 3, false},
        {1, 1, false}, {2, 2, false}, {0, 2, false}, {2, 0, false}, {3, 0, true}};
    for (const auto& [a, b, before] : cases)
        EXPECT_EQ(GKChattingContactListModule::presenceBefore(a, b), before) << a << " before " << b;
}

TEST_F(GroupPanelTest, MemberListOrdersByPresenceAndOnlyTheCreatorRemovesOthers)
{
    const QHash<QString, quint32> presence{{"1001", 2}, {"1002", 3}, {"1003", 1}, {"1004", 2}};
    GKChattingContactListViewController list;
    list.setPresence([&](const QString& id) { return presence.value(id, 2); });
    list.setGroupEntity(store("99", 2, {"1001", "1002", "1003", "1004", "1009"}, {"1001"}));
    QStringList order;
    for (const auto& user : list.module().getGroupUserList())
        order << user->ID();
    // The member the roster lacks is not listed.
    EXPECT_EQ(order, (QStringList{"1003", "1002", "1001", "1004"}));
    // Four members make one row of tiles, in that order.
    EXPECT_EQ(list.contactListTableView()->model()->rowCount(), 1);
    EXPECT_EQ(list.tileText(0), QStringLiteral("张伟"));
    EXPECT_EQ(list.tileText(3), QStringLiteral("赵敏"));

    // The user (1001) created the group: the removal is offered on others' tiles, not on the own.
    const auto removal = [&](int member) {
        return list.menuForMember(member)->actions().at(GKChattingContactListViewController::kRemoveItem);
    };
    EXPECT_EQ(removal(0)->text(), pt::kMemberRemove);
    EXPECT_TRUE(removal(0)->isVisible());
    EXPECT_FALSE(removal(2)->isVisible());
    list.setGroupEntity(store("98", 2, {"1001", "1002"}, {"1002"}, QStringLiteral("1002")));
    EXPECT_FALSE(removal(0)->isVisible());
    EXPECT_FALSE(removal(1)->isVisible());

    // No group: no members.
    list.setGroupEntity(nullptr);
    EXPECT_TRUE(list.module().getGroupUserList().isEmpty());
    EXPECT_EQ(list.contactListTableView()->model()->rowCount(), 0);
}

TEST_F(GroupPanelTest, PaneSlotListsAGroupsMembersWithTheTileGridAndNothingForOtherChats)
{
    QList<MTUserEntityPtr> more;
    for (const auto& [id, name] : QList<QPair<QString, QString>>{{"1005", "陈晨"}, {"1006", "刘洋"}, {"1007", "林峰"}}) {
        auto u = MTUserEntity::create();
        u->setID(id);
        u->setRealName(name);
        more << u;
    }
    VLUserModule::shareInstance().addMaintainOriginEntities(more);
    store("97", 2, {"1001", "1002", "1003", "1004", "1005", "1006", "1007"}, {"1001"});
    QWidget slot;
    new QVBoxLayout(&slot);

    GKChattingContactListViewController* list = showGroupMemberList(&slot, sessionOf("97", 2));
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(slot.isHidden());
    QTableView* table = list->contactListTableView();
    // Seven members make a full row of tiles and one of two; nothing else is in the list, and
    // no widget stands for a tile.
    ASSERT_EQ(table->model()->rowCount(), 2);
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(table->rowHeight(row), GKChattingContactListViewController::kRowHeight) << row;
    EXPECT_TRUE(list->findChildren<QPushButton*>().isEmpty());
    EXPECT_GE(slot.minimumWidth(), list->minimumWidth());
    ASSERT_EQ(list->tileCount(), 7);
    QList<int> shown{0, 0};
    for (int member = 0; member < list->tileCount(); ++member)
        ++shown[list->tileRect(member).top() == list->tileRect(0).top() ? 0 : 1];
    EXPECT_EQ(shown, (QList<int>{5, 2}));

    // A member change the store announces reaches the list; the list is made once per slot.
    store("97", 2, {"1001", "1002", "1003"}, {"1001"});
    NotificationCenter::defaultCenter().post(grouptexts::kNotificationMessageGroupChange, nullptr,
                                             {{grouptexts::kObjectKey, QVariant::fromValue(sessionOf("97", 2))}});
    EXPECT_EQ(table->model()->rowCount(), 1);
    EXPECT_EQ(showGroupMemberList(&slot, sessionOf("97", 2)), list);

    // A one-to-one chat, or a group the store does not know, lists nobody and hides the slot.
    for (const auto& other : {sessionOf("1002", 1), sessionOf("96", 2)}) {
        showGroupMemberList(&slot, sessionOf("97", 2));
        ASSERT_FALSE(slot.isHidden());
        EXPECT_EQ(showGroupMemberList(&slot, other), list);
        EXPECT_TRUE(slot.isHidden()) << other->sessionID().toStdString();
        EXPECT_EQ(table->model()->rowCount(), 0) << other->sessionID().toStdString();
    }
}

TEST_F(GroupPanelTest, FiveHundredMembersShowOnceEachInTilesThatNeitherOverlapNorLeaveTheList)
{
    // Five hundred different three-character names, short enough to show whole under a tile.
    const QString family = QStringLiteral("王李张刘陈杨赵黄周吴徐孙胡朱高林何郭马罗");
    const QString middle = QStringLiteral("子文思雨嘉");
    const QString last = QStringLiteral("一明华成安");
    QStringList ids;
    QList<MTUserEntityPtr> roster;
    for (int i = 0; i < 500; ++i) {
        auto u = MTUserEntity::create();
        u->setID(QString::number(5000 + i));
        u->setRealName(QString(family.at(i / 25)) + middle.at(i / 5 % 5) + last.at(i % 5));
        roster << u;
        ids << u->ID();
    }
    VLUserModule::shareInstance().addMaintainOriginEntities(roster);
    store("95", 2, ids, {"1001"});
    QWidget slot;
    new QVBoxLayout(&slot);
    slot.layout()->setContentsMargins(0, 0, 0, 0);
    GKChattingContactListViewController* list = showGroupMemberList(&slot, sessionOf("95", 2));
    ASSERT_NE(list, nullptr);
    // As narrow as the pane lets the list become.
    slot.resize(slot.minimumWidth(), 560);
    slot.show();
    QTableView* table = list->contactListTableView();
    ASSERT_EQ(table->model()->rowCount(), 100);
    drainMainQueue();
    // The rows scroll: their whole height is beyond the list, and the last one can be reached.
    EXPECT_EQ(table->verticalScrollBar()->maximum(), 100 * GKChattingContactListViewController::kRowHeight - table->viewport()->height());

    // Row by row in view: every tile (avatar and name) inside the list's width and apart from
    // every other; every name once, whole.
    QList<QRect> tiles;
    QStringList shown;
    for (int member = 0; member < list->tileCount(); ++member) {
        list->scrollToMember(member);
        drainMainQueue();
        const int top = table->verticalScrollBar()->value();
        QRect tile = list->tileRect(member).united(list->nameRect(member));
        ASSERT_TRUE(table->viewport()->rect().contains(tile)) << member;
        tile.translate(0, top);
        EXPECT_GE(tile.left(), 0) << member;
        EXPECT_LE(tile.right(), table->viewport()->width() - 1) << member;
        tiles << tile;
        shown << list->shownTileText(member);
        EXPECT_EQ(list->shownTileText(member), list->tileText(member)) << "cut: " << list->tileText(member).toStdString();
    }
    ASSERT_EQ(tiles.size(), 500);
    for (int a = 0; a < tiles.size(); ++a)
        for (int b = a + 1; b < tiles.size(); ++b)
            if (tiles.at(a).intersects(tiles.at(b)))
                ADD_FAILURE() << "tiles " << a << " and " << b << " overlap";
    QStringList expected;
    for (const auto& u : roster)
        expected << u->realName();
    QStringList sortedShown = shown;
    sortedShown.sort();
    expected.sort();
    EXPECT_EQ(sortedShown, expected);
    EXPECT_EQ(table->verticalScrollBar()->value(), table->verticalScrollBar()->maximum());
}

TEST_F(GroupPanelTest, PresencePushesCostOnePassABurstRepaintWhatMovedAndNothingWhileTheListIsHidden)
{
    constexpr int n = 500;
    CountingAvatars avatars;
    bigGroup("89", n);
    QWidget slot;
    new QVBoxLayout(&slot);
    slot.layout()->setContentsMargins(0, 0, 0, 0);
    GKChattingContactListViewController* list = showGroupMemberList(&slot, sessionOf("89", 2));
    ASSERT_NE(list, nullptr);
    // Everyone off line at first; each look at a member's presence is counted.
    QHash<QString, quint32> states;
    int looks = 0;
    list->setPresence([&](const QString& id) {
        ++looks;
        return states.value(id, 2);
    });
    slot.resize(slot.minimumWidth(), 560);
    slot.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&slot));
    drainMainQueue();
    QAbstractItemView* view = list->contactListTableView();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
    const int place = view->verticalScrollBar()->value();
    ASSERT_GT(place, 0);
    view->viewport()->repaint();
    drainMainQueue();
    int repainted = 0;
    QObject::connect(view->model(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex& to) { repainted += to.row() - from.row() + 1; });
    QObject::connect(view->model(), &QAbstractItemModel::modelReset, [&] { repainted += 1000; });
    const auto order = [&] {
        QStringList ids;
        for (const auto& user : list->module().getGroupUserList())
            ids << user->ID();
        return ids;
    };
    const QStringList members = order();
    ASSERT_EQ(members.size(), n + 1);
    // The pushes come as the server sends them, a hundred to a turn of the event loop.
    const auto push = [&](int count, const std::function<void(int)>& change) {
        looks = 0;
        repainted = 0;
        avatars.cacheReads = 0;
        avatars.widgetsMade = 0;
        for (int i = 0; i < count; ++i) {
            change(i);
            emit StateMaintenanceManager::instance().userStatesChanged();
            if (i % 100 == 99)
                drainMainQueue();
        }
        drainMainQueue();
    };

    // 2,000 colleagues outside the group come on line: one look at each member a burst, and
    // nothing moves or is drawn again.
    push(2000, [&](int i) { states.insert(QString::number(100001 + i), 1); });
    EXPECT_LE(looks, 20 * (n + 1));
    EXPECT_EQ(repainted, 0);
    EXPECT_EQ(avatars.cacheReads, 0);
    EXPECT_EQ(avatars.widgetsMade, 0);
    EXPECT_EQ(order(), members);

    // Five members near the top come on line in one burst: they lead, in the members' order;
    // only the rows down to where the last of them was are drawn again, the place stays.
    const QList<int> risers{40, 3, 30, 10, 20};
    push(int(risers.size()), [&](int i) { states.insert(members.at(risers.at(i)), 1); });
    EXPECT_LE(looks, n + 1);
    EXPECT_LE(repainted, 41 / GroupPanelLayout::kTilesPerRow + 1);
    EXPECT_EQ(order().mid(0, 5), (QStringList{members.at(3), members.at(10), members.at(20), members.at(30), members.at(40)}));
    EXPECT_EQ(view->verticalScrollBar()->value(), place);
    EXPECT_EQ(avatars.widgetsMade, 0);
    EXPECT_LE(avatars.cacheReads, 2 * GroupPanelLayout::kTilesPerRow);

    // The chat goes behind another: pushes for every member cost nothing until it is shown,
    // and then it shows the states as they are.
    slot.hide();
    drainMainQueue();
    push(2000, [&](int i) { states.insert(members.at(i % (n + 1)), i % 3 == 0 ? 2 : 3); });
    EXPECT_EQ(looks, 0);
    EXPECT_EQ(repainted, 0);
    EXPECT_EQ(avatars.cacheReads, 0);
    looks = 0;
    slot.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&slot));
    drainMainQueue();
    EXPECT_LE(looks, n + 1);
    QStringList expected;
    for (const quint32 state : {1u, 3u, 2u})
        for (const QString& id : members)
            if (states.value(id, 2) == state)
                expected << id;
    EXPECT_EQ(order(), expected);
    EXPECT_EQ(avatars.widgetsMade, 0);
}

TEST_F(GroupPanelTest, MemberWindowListsRosterMembersOnceSixToARow)
{
    QStringList members;
    for (int i = 0; i < 13; ++i)
        members << QStringLiteral("1001");
    members << QStringLiteral("1002") << QStringLiteral("1009") << QStringLiteral("1003");
    GKGroupDataModule module;
    EXPECT_TRUE(module.windowTitle().isNull());
    auto group = store("90", 2, members, {"1001"});
    group->setName(QStringLiteral("default_group_name"));
    module.setShowGroup(group);
    // The same member listed many times shows once; ids the roster lacks are skipped.
    EXPECT_EQ(module.groupUsers().size(), 3);
    EXPECT_EQ(module.rowNumber(), 1);
    EXPECT_EQ(module.windowTitle(), QStringLiteral("群聊"));

    QList<MTUserEntityPtr> many;
    QStringList ids;
    for (int i = 0; i < 13; ++i) {
        auto u = MTUserEntity::create();
        u->setID(QString::number(5000 + i));
        many << u;
        ids << u->ID();
    }
    VLUserModule::shareInstance().addMaintainOriginEntities(many);
    module.setShowGroup(store("91", 2, ids, {}));
    EXPECT_EQ(module.rowNumber(), 3);
    EXPECT_EQ(module.usersForRow(2).size(), 1);
    GKGroupDataWindow window;
    window.setModule(&module);
    EXPECT_EQ(window.usersDataTableView()->rowCount(), 3);
    EXPECT_EQ(window.titleTextField()->text(), QStringLiteral("测试群"));
}

} // namespace
} // namespace velune::test
