// The picker window over a small fixed set of candidates: limits per mode, greyed entries,
// nodes that only expand, the checks at OK and the managers mode.

#include "groups/GroupsFixture.h"

#include "groups/picker/GKAddChatGroupOperations.h"
#include "groups/picker/GKAddChatGroupWindowController.h"
#include "groups/panel/VLGroupManagersListVC.h"
#include "groups/picker/MemberPicker.h"
#include "groups/picker/PickerRows.h"
#include "ui/AvatarViews.h"
#include "groups/picker/PickerTexts.h"
#include "support/CountingAvatars.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace velune::test {
namespace {

namespace pt = pickertexts;
using M = PickerMode;

// Gives each test the user 1001, twelve friends with ids 2000 to 2011 and one company, and opens a
// picker window over them. Two places hold refusal texts: the window's own lastHud() for a refused
// click, and huds for what PickerShell shows over the main window.
class PickerWindowTest : public GroupStoreTest {
protected:
    void SetUp() override
    {
        GroupStoreTest::SetUp();
        // The hook captures the fixture, so TearDown resets the shell before the fixture goes.
        PickerShell::instance().hudOverMain = [this](const QString& text) { huds << text; };
        me = FakeUsers::user("1001", "我");
        for (int i = 0; i < 12; ++i)
            people << FakeUsers::user(QString::number(2000 + i), QStringLiteral("同事%1").arg(i));
    }
    void TearDown() override
    {
        // The window goes before the shell is reset and while the lists its sources read still
        // exist. A QPointer whose window has already been destroyed is null, and deleting null
        // does nothing.
        delete window.data();
        PickerShell::reset();
        GroupStoreTest::TearDown();
    }
    GKAddChatGroupWindowController* open(M mode, const MTGroupEntityPtr& group = {}, QList<MTUserEntityPtr> groupUsers = {},
                                         const MTUserEntityPtr& single = {})
    {
        PickerSources s;
        // The sources read the fixture's members at the time of the call, so the fixture has to
        // outlive the model.
        s.myUser = [this] { return me; };
        s.friends = [this] { return people; };
        s.companyList = [] { return QVariantList{QVariantMap{{"companyId", "900"}, {"companyName", "青澜"}}}; };
        auto model = std::make_shared<GKAddChatGroupModel>(s);
        model->dataType = pickerrules::dataTypeFor(mode);
        model->groupEntity = group;
        model->initialGroupUsersIDs = {"1001"};
        window = new GKAddChatGroupWindowController;
        window->groupType = mode;
        window->groupUsers = groupUsers;
        window->singleUser = single;
        window->setModel(model);
        window->beginSheet();
        return window;
    }
    // Clicks the first friends in list order and counts the clicks that returned true. It starts
    // at people[0] on each call, so a second call would click the same rows again.
    int pickFriends(int count)
    {
        int picked = 0;
        for (int i = 0; i < count; ++i)
            if (window->clickRowWithKey(people.at(i)->ID()))
                ++picked;
        return picked;
    }
    // Finds the icon by walking the tree to the first entity row with this key; nodes that are not
    // entities are passed over. The cast relies on entity rows carrying a GKAddChatGroupCell in
    // column 0. A key without a row gives an empty string.
    QString iconOf(const QString& key) const
    {
        for (QTreeWidgetItemIterator it(window->mainOutlineView()); *it; ++it)
            if (const PickerItem* item = window->itemOf(*it); item && item->isEntity() && item->selectionKey() == key)
                return static_cast<GKAddChatGroupCell*>(window->mainOutlineView()->itemWidget(*it, 0))->selectIconName();
        return QString();
    }
    void expandAll() { window->mainOutlineView()->expandAll(); }

    MTUserEntityPtr me;
    QList<MTUserEntityPtr> people;
    QStringList huds;
    QPointer<GKAddChatGroupWindowController> window;
};

TEST_F(PickerWindowTest, AForwardTakesNineTargetsAndATenthOnlyAfterARemoval)
{
    open(M::Forward, {}, {}, me);
    EXPECT_EQ(window->titleTF()->text(), pt::kTitleForward);
    EXPECT_FALSE(window->sureBtn()->isEnabled());
    expandAll();
    EXPECT_EQ(pickFriends(9), 9);
    EXPECT_EQ(window->selectedNumTF()->text(), "已选择9/9");
    // Friends 0 to 8 fill the nine places, so index 9 is the tenth target. The refusal must leave
    // both the model and the picked list at nine.
    window->clickRowWithKey(people.at(9)->ID());
    EXPECT_EQ(window->lastHud(), pt::kMaxChatsFormat.arg(9));
    EXPECT_EQ(window->model()->selectUsers.size(), 9);
    EXPECT_EQ(window->selectUserTableView()->count(), 9);
    // Removing one from the picked list makes room.
    auto* cell = static_cast<GKAddGroupSelectedCell*>(window->selectUserTableView()->itemWidget(window->selectUserTableView()->item(0)));
    cell->removeButton()->click();
    // The removal is waited for rather than expected to be done when click() returns.
    ASSERT_TRUE(waitUntil([&] { return window->model()->selectUsers.size() == 8; }));
    window->clickRowWithKey(people.at(9)->ID());
    EXPECT_EQ(window->model()->selectUsers.size(), 9);
    EXPECT_EQ(iconOf(people.at(9)->ID()), pt::kIconSelected);
    // The first row of the picked list was friend 0, the first one clicked. Removing it there must
    // also clear the mark in the tree.
    EXPECT_EQ(iconOf(people.at(0)->ID()), pt::kIconNotSelected);
}

// From a one-to-one chat the partner is greyed and stays so; a company node only opens.
TEST_F(PickerWindowTest, ThePartnerIsFixedAndNodesOnlyExpand)
{
    open(M::CreateGroup, {}, {}, people.at(3));
    expandAll();
    EXPECT_EQ(iconOf(people.at(3)->ID()), pt::kIconGraySelected);
    window->clickRowWithKey(people.at(3)->ID());
    EXPECT_TRUE(window->model()->selectUsers.isEmpty());
    // The company is the third top-level entry; the assertion on its name stops the test if that
    // order changes.
    QTreeWidgetItem* company = window->mainOutlineView()->topLevelItem(2);
    ASSERT_EQ(window->itemOf(company)->node->name, "青澜");
    window->clickTheOutlineView(company);
    EXPECT_TRUE(window->model()->selectUsers.isEmpty());
    // 499 fits a cap of 500 with one place kept for the user. The greyed partner adds nothing to
    // the picked count and takes nothing off the limit.
    EXPECT_EQ(window->selectedNumTF()->text(), "已选择0/499");
}

TEST_F(PickerWindowTest, RemovalAndManagersWithNobodyElseShowNoTree)
{
    for (M mode : {M::RemoveMembers, M::Managers}) {
        open(mode, group("501", "g", 1), {me});
        EXPECT_TRUE(window->mainOutlineView()->isHidden()) << int(mode);
        // open() overwrites the pointer, so the window of this pass has to be deleted before the
        // next one.
        delete window.data();
    }
}

// Refusals at OK show over the main window once the sheet has gone.
TEST_F(PickerWindowTest, OkChecksTheGroupAgain)
{
    // Unlike the groups below, this one is never passed to hold(), and the check at OK answers
    // with kGroupGone.
    const auto gone = group("502", "已解散", 1);
    open(M::AddMembers, gone, {me});
    expandAll();
    window->clickRowWithKey(people.at(0)->ID());
    QList<bool> ended;
    QObject::connect(window.data(), &GKAddChatGroupWindowController::sheetEnded, [&](bool accepted) { ended << accepted; });
    window->pressOKBtnOnAddChatGroup();
    EXPECT_EQ(huds, QStringList{pt::kGroupGone});
    // Comparing the whole list shows that the signal came exactly once, and with false.
    EXPECT_EQ(ended, QList<bool>{false});

    // Only managers invite into this group.
    auto closed = group("503", "邀请制", 1, {"1001", "1009"});
    // The ManagerInvite flag travels as JSON in the group's avatar field. The user is a member
    // here but is set neither as creator nor as manager.
    closed->setAvatar(json({{"ManagerInvite", true}}));
    hold(closed);
    open(M::AddMembers, closed, {me});
    expandAll();
    window->clickRowWithKey(people.at(0)->ID());
    window->pressOKBtnOnAddChatGroup();
    EXPECT_EQ(huds.last(), pt::kManagersInviteOnly);
    // Settling first gives a request that was sent after all time to reach the peer; without it
    // the empty result would prove little.
    ASSERT_TRUE(settle());
    EXPECT_TRUE(peer.received(4, 1031).isEmpty());
}

// The managers other than the user are picked at opening; OK without a change sends nothing.
TEST_F(PickerWindowTest, ManagersOpenPickedAndAnUnchangedListIsNotSent)
{
    auto g = group("504", "管理", 1, {"1001", "2000", "2001"});
    g->setGroupCreatorId("1001");
    auto extend = std::make_shared<VLGroupExtend>();
    extend->setManagerIds({"1001", "2001"});
    g->setGroupExtend(extend);
    hold(g);
    open(M::Managers, g, {me, people.at(0), people.at(1)});
    // The manager ids are 1001 and 2001, but the user's own id is left out of the picks. Member
    // 2000 is no manager and stays unpicked.
    EXPECT_EQ(window->model()->selectUserIds, QStringList{"2001"});
    EXPECT_TRUE(window->sureBtn()->isEnabled());
    // The log has to exist before OK is pressed, or a notification posted during the press would
    // be missed.
    NoteLog saved(pt::kUpdateManagersUI);
    window->pressOKBtnOnAddChatGroup();
    EXPECT_TRUE(huds.isEmpty());
    ASSERT_TRUE(settle());
    EXPECT_EQ(saved.count(), 0);
}

// A removal is left to the panel of the group it was opened for: the announcement names it.
TEST_F(PickerWindowTest, ARemovalAnnouncesTheChosenIdsWithTheGroupsSession)
{
    auto g = group("505", "移除", 1, {"1001", "2000", "2001"});
    g->setGroupCreatorId("1001");
    auto extend = std::make_shared<VLGroupExtend>();
    extend->setManagerIds({"1001"});
    g->setGroupExtend(extend);
    hold(g);
    open(M::RemoveMembers, g, {me, people.at(0), people.at(1)});
    ASSERT_TRUE(window->clickRowWithKey("2001"));
    NoteLog begun(pt::kBeginOperateUsers);
    window->pressOKBtnOnAddChatGroup();
    EXPECT_TRUE(huds.isEmpty());
    // An assertion, because infos.first() below needs at least one entry.
    ASSERT_EQ(begun.count(), 1);
    EXPECT_EQ(begun.infos.first().value("sessionID").toString(), "group_505");
    EXPECT_EQ(begun.infos.first().value("ids").toStringList(), QStringList{"2001"});
    EXPECT_EQ(begun.infos.first().value(pt::kTypeKey).toInt(), 2);
}

// Avatars arriving while a large group's removal list is open: each row takes its own picture,
// no row is made again, and what the user picked and where the list stands stay.
TEST_F(PickerWindowTest, ArrivingAvatarsMakeNoRowAgainAndKeepThePlace)
{
    constexpr int n = 300;
    QList<MTUserEntityPtr> members{me};
    QStringList ids{"1001"};
    for (int i = 0; i < n; ++i) {
        auto u = FakeUsers::user(QString::number(30000 + i), QStringLiteral("成员%1").arg(i));
        // Each member gets a different address, so every row has a picture of its own to ask for.
        u->setAvatar(QStringLiteral("http://media/%1.png").arg(30000 + i));
        members << u;
        ids << u->ID();
    }
    auto g = group("506", "大群", 1, ids);
    g->setGroupCreatorId("1001");
    hold(g);
    CountingAvatars avatars;
    open(M::RemoveMembers, g, members);
    QTreeWidget* tree = window->mainOutlineView();
    // Collects the row widgets in tree order. Comparing these pointers before and after shows
    // whether any row was replaced, which comparing texts could not.
    const auto cells = [&] {
        QList<QWidget*> out;
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            out << tree->itemWidget(*it, 0);
        return out;
    };
    const QList<QWidget*> before = cells();
    // The group has 301 members, but the user gets no row in their own removal list, which leaves
    // 300.
    ASSERT_EQ(before.size(), n);
    drainMainQueue(); // the cache answers first
    ASSERT_EQ(avatars.asked.size(), n);
    ASSERT_TRUE(window->clickRowWithKey("30007"));
    // Halfway down, a jump to the top or to the end would both show up as a changed value.
    tree->verticalScrollBar()->setValue(tree->verticalScrollBar()->maximum() / 2);
    const int place = tree->verticalScrollBar()->value();
    drainMainQueue();
    const qsizetype asked = avatars.asked.size(); // the picked list's row asks too

    // The counters restart here so that they cover the arrivals alone and not the building of the
    // rows.
    avatars.widgetsMade = 0;
    avatars.cacheReads = 0;
    for (int i = 0; i < asked; ++i) {
        avatars.arrive(i, QImage(50, 50, QImage::Format_RGB32));
        // Draining after each picture handles the arrivals one by one instead of as a single
        // batch.
        drainMainQueue();
    }
    EXPECT_EQ(avatars.widgetsMade, 0);
    // At most one cache read per row over the whole run. Rereading all rows at each arrival would
    // come to 300 times 300, or 90000 reads.
    EXPECT_LE(avatars.cacheReads, n);
    EXPECT_EQ(avatars.asked.size(), asked) << "nothing is asked again";
    // This has to stop the test on a difference, since before.last() is used next and would dangle
    // if the rows had been rebuilt.
    ASSERT_EQ(cells(), before);
    EXPECT_EQ(static_cast<GKAddChatGroupCell*>(before.last())->avatar()->shownName(), avatars.asked.at(n - 1).first);
    EXPECT_EQ(window->model()->selectUsers.size(), 1);
    EXPECT_EQ(iconOf("30007"), pt::kIconSelected);
    EXPECT_EQ(tree->verticalScrollBar()->value(), place);
}

// The managers list of the information panel, read-only: each manager in the chosen-entry row,
// with the avatar and the name the member has in the group, and nothing to remove.
TEST(ManagersList, RowsAreChosenEntryRowsWithoutRemoval)
{
    installManagerRows();
    VLGroupManagersListVC list;
    list.setGroupId(QStringLiteral("7"));
    // The second user has a further name, 老张, which the row must show in place of 张伟. The first
    // has none and shows 李静.
    list.setUsersList({FakeUsers::user("2001", "李静"), FakeUsers::user("2002", "张伟", "老张")});
    list.show();
    ASSERT_EQ(list.tableView()->count(), 2);
    QStringList names;
    for (int row = 0; row < 2; ++row) {
        // A checked cast, because the row's type is itself under test; a different widget gives
        // null and ends the test before it is used.
        auto* cell = dynamic_cast<GKAddGroupSelectedCell*>(list.tableView()->itemWidget(list.tableView()->item(row)));
        ASSERT_TRUE(cell) << row;
        EXPECT_EQ(list.tableView()->item(row)->sizeHint().height(), 50);
        EXPECT_EQ(cell->groupId, QStringLiteral("7"));
        // isVisibleTo asks whether the button would show once the cell does, so the answer does
        // not depend on the list being on screen.
        EXPECT_FALSE(cell->removeButton()->isVisibleTo(cell));
        EXPECT_TRUE(cell->avatar()->isVisibleTo(cell));
        // Either a picture name or a default name text is enough; this fails only when both are
        // empty.
        EXPECT_FALSE(cell->avatar()->shownName().isEmpty() && cell->avatar()->defaultNameLabel()->text().isEmpty());
        names << cell->name()->text();
    }
    EXPECT_EQ(names, (QStringList{"李静", "老张"}));
    // An empty list must also clear the rows left by the previous one.
    list.setUsersList({});
    EXPECT_EQ(list.tableView()->count(), 0);
}

} // namespace
} // namespace velune::test
