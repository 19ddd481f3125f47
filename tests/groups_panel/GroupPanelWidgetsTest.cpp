// The information panel, its settings section and the review-mode editor, offscreen, over the
// group store and the roster of the signed-in user 1001.

#include "core/GKClientState.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "groups/panel/GKGroupDataWindow.h"
#include "groups/MTGroupModule.h"
#include "groups/panel/GroupInfoPanelHost.h"
#include "groups/panel/GroupPanelTexts.h"
#include "groups/panel/VLChatUserCell.h"
#include "groups/panel/VLEditReviewModeVC.h"
#include "groups/panel/VLGroupInfoCellBottom.h"
#include "groups/panel/VLGroupInfosViewC.h"
#include "login/VLUserModule.h"
#include "model/MTGroupEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "ui/Alerts.h"
#include "ui/VLTextPopoverManager.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace velune::test {
namespace {

namespace pt = paneltexts;

class GroupPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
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
    for (int i = 0; i < panel.tableView()->rowCount(); ++i)
        heights << panel.tableView()->rowHeight(i);
    EXPECT_EQ(heights, (QList<int>{130, 90, 486 - 3 * 46}));
    EXPECT_EQ(panel.quitButton()->text(), pt::kDismissGroup);
    EXPECT_TRUE(panel.quitButton()->isEnabled());
    EXPECT_EQ(panel.memberCountLabel()->text(), QStringLiteral("群成员（3人）"));
    ASSERT_EQ(panel.gridRows().size(), 1);
    VLChatUserCell* tiles = panel.gridRows().first();
    EXPECT_EQ(tiles->textField(0)->text(), pt::kAdd);
    EXPECT_EQ(tiles->textField(1)->text(), pt::kDelete);
    EXPECT_EQ(tiles->textField(2)->text(), QStringLiteral("王晓明")); // the manager first
    EXPECT_TRUE(tiles->button(4)->isVisible());
    EXPECT_FALSE(tiles->button(5));

    // A tile click names the row's entries, the tile and the session.
    QVariantMap clicked;
    QObject owner;
    NotificationCenter::defaultCenter().addObserver(&owner, pt::kClickGroupInfoUserIcon,
                                                    [&](const Notification& note) { clicked = note.userInfo; });
    tiles->button(2)->click();
    EXPECT_EQ(clicked.value("tag").toInt(), 2);
    EXPECT_EQ(clicked.value("sessionID").toString(), QStringLiteral("group_70"));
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

TEST_F(GroupPanelTest, PrivateGroupShowsAMemberNoTilesAndTheQuitButton)
{
    const auto group = store("71", 3, {"1001", "1002", "1003"}, {"1002"}, QStringLiteral("1002"));
    VLGroupInfosViewC panel;
    panel.setSession(sessionOf("71", 2));
    panel.setIsMananer(false);
    panel.setIsPrivacyGroup(1);
    panel.setGroupEntity(group);
    panel.reloadMembers();
    EXPECT_EQ(panel.tableView()->rowCount(), 2);
    EXPECT_EQ(panel.tableView()->rowHeight(0), 80);
    EXPECT_TRUE(panel.gridRows().isEmpty());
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
