/*
 * Drives the left bar with real button clicks and checks its look, its badges and what it tells
 * its host. A recording host stands in for the main window, and the fixture's session fake
 * supplies unread counts and records read acknowledgements. Badge counts and roster notices take
 * effect through the main queue, so the tests drain it before they look. The flag behind the
 * new-settings dot lives in the user defaults, which outlast a single bar, so it is removed before
 * and after each test.
 */
#include "shell/main/GKLeftBarViewController.h"

#include "ShellFixture.h"
#include "ui/AvatarViews.h"
#include "model/MTUserEntity.h"
#include "login/VLUserModule.h"
#include "core/NotificationCenter.h"
#include "core/GKClientState.h"

#include <QTest>

namespace left_bar_test {

using namespace velune;
using namespace velune::test;

namespace {

// Keeps every index in the order reported, so a test can tell a repeated report from a missing
// one. Contacts clicks are counted apart because they come through a call of their own.
struct RecordingHost : GKLeftBarHost {
    QList<qint64> indexes;
    int contactsClicks = 0;
    void changeChatAndContactsUIByIndex(qint64 index) override { indexes << index; }
    void leftBarContactsClicked() override { ++contactsClicks; }
};

class LeftBarTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The bar reads this flag while it is built, so it has to be gone before the constructor
        // runs.
        UserDefaults::standard().remove(shelltexts::kShowSetNewIconKey);
        bar = std::make_unique<GKLeftBarViewController>();
        bar->setHost(&host);
        bar->resize(GKLeftBarViewController::kWidth, 600);
    }
    void TearDown() override
    {
        // The bar goes first, while the shared state that the base fixture tears down is still
        // there.
        bar.reset();
        UserDefaults::standard().remove(shelltexts::kShowSetNewIconKey);
        ShellTest::TearDown();
    }
    GKLeftBarItem* item(int i) { return bar->items().at(i); }

    RecordingHost host;
    std::unique_ptr<GKLeftBarViewController> bar;
};

} // namespace

TEST_F(LeftBarTest, ItemsAreStackedSquaresBelowTheTopWithNothingSelected)
{
    const int w = GKLeftBarViewController::kWidth;
    ASSERT_EQ(bar->items().size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(item(i)->tempTag(), i);
        // Each item is a square of the bar's width. The first one ends at 200 from the top, and
        // each further one starts where the one before it ends.
        EXPECT_EQ(item(i)->geometry(), QRect(0, 200 - w + i * w, w, w));
        EXPECT_FALSE(item(i)->isSelected());
    }
    EXPECT_EQ(bar->currentSelectedIndex(), -1);
}

TEST_F(LeftBarTest, BadgesFollowTheCount)
{
    // One count with the look expected for it. When the badge is hidden, the text and the shape
    // are not checked.
    struct Case {
        qint64 count;
        bool shown;
        QString text;
        bool round;
    };
    // The cases sit on both sides of each change: 0 hides the badge, 9 is the last count drawn as
    // a circle, 10 needs a wider badge, 99 is the last number shown as such, and 100 and up read
    // "99+".
    const Case cases[] = {{0, false, "0", true}, {9, true, "9", true},     {10, true, "10", false},
                          {99, true, "99", false}, {100, true, "99+", false}, {250, true, "99+", false}};
    for (const Case& c : cases) {
        bar->setMessageCount(c.count, 0);
        EXPECT_TRUE(item(0)->badge()->isHidden()) << "applied later, on the main queue";
        drainMainQueue();
        QLabel* badge = item(0)->badge();
        EXPECT_EQ(!badge->isHidden(), c.shown) << c.count;
        if (!c.shown)
            continue;
        EXPECT_EQ(badge->text(), c.text) << c.count;
        EXPECT_EQ(badge->height(), 16);
        if (c.round)
            EXPECT_EQ(badge->width(), 16) << c.count;
        else
            EXPECT_GT(badge->width(), 16) << c.count;
        EXPECT_EQ(badge->x(), GKLeftBarViewController::kWidth / 2 + 3);
        // Back to zero, so that the badge is hidden again when the next pass checks that nothing
        // shows before the queue runs.
        bar->setMessageCount(0, 0);
        drainMainQueue();
    }
}

TEST_F(LeftBarTest, CountsBeyondTheItemsAreIgnored)
{
    // The second argument is the item's tag. Tags run from 0 to 2, so 3 is the first one past the
    // end and 99 lies far beyond it; neither may touch a badge.
    bar->setMessageCount(5, 3);
    bar->setMessageCount(5, 99);
    drainMainQueue();
    for (GKLeftBarItem* i : bar->items())
        EXPECT_TRUE(i->badge()->isHidden());
    bar->setMessageCount(4, 1);
    drainMainQueue();
    EXPECT_EQ(item(1)->badge()->text(), "4");
}

TEST_F(LeftBarTest, ReselectingTheSelectedTagChangesNothing)
{
    bar->changeLeftBarItemUIByTag(1);
    EXPECT_TRUE(item(1)->isSelected());
    // The normal icon is put on the item behind the bar's back: the item no longer looks selected,
    // while the bar still holds tag 1 as the current one. Choosing tag 1 again must therefore not
    // repaint it.
    item(1)->showImageNamed(QStringLiteral("leftBarIconNormalContacts"));
    bar->changeLeftBarItemUIByTag(1);
    EXPECT_FALSE(item(1)->isSelected()) << "the look someone else set stays";
    EXPECT_TRUE(host.indexes.isEmpty()) << "only the look changes, never the panes";
}

TEST_F(LeftBarTest, MessagesItemReadsTheOpenSessionOrScrollsWhenSelected)
{
    // The open session starts with two unread messages, so the first click has something to
    // acknowledge.
    sessionsFake.add(QStringLiteral("20003"), 100);
    sessionsFake.setCurrentChatingSessionID(QStringLiteral("20003"));
    sessionsFake.setUnread(QStringLiteral("20003"), 2);
    int scrolls = 0;
    QObject owner;
    NotificationCenter::defaultCenter().addObserver(&owner, shelltexts::kClickChatIconJustScroll,
                                                    [&](const Notification&) { ++scrolls; });

    item(0)->button()->click();
    EXPECT_EQ(sessionsFake.readAcks, QStringList{"20003"});
    EXPECT_EQ(sessionsFake.getUnreadMessageCountForSessionID("20003"), 0u);
    EXPECT_EQ(scrolls, 0);
    // The host hears of the click as well as the session list, which is how the panes get to
    // change.
    EXPECT_EQ(host.indexes, QList<qint64>{0});
    EXPECT_TRUE(item(0)->isSelected());

    // Selected already: only the scroll notice, the counts are left alone.
    sessionsFake.setUnread(QStringLiteral("20003"), 4);
    item(0)->button()->click();
    EXPECT_EQ(scrolls, 1);
    EXPECT_EQ(sessionsFake.readAcks.size(), 1);
    EXPECT_EQ(sessionsFake.getUnreadMessageCountForSessionID("20003"), 4u);

    // From another tab with a read session: nothing is sent.
    item(2)->button()->click();
    // With no unread count left, coming back to the messages must not acknowledge the session a
    // second time.
    sessionsFake.unread.clear();
    item(0)->button()->click();
    EXPECT_EQ(sessionsFake.readAcks.size(), 1);
    // The second 0 comes from the click on the item already selected: the host is told of that one
    // too, although nothing is acknowledged.
    EXPECT_EQ(host.indexes, (QList<qint64>{0, 0, 2, 0}));
}

TEST_F(LeftBarTest, ContactsItemRefreshesOnEveryClick)
{
    item(1)->button()->click();
    item(1)->button()->click();
    EXPECT_EQ(host.contactsClicks, 2);
    EXPECT_EQ(bar->currentSelectedIndex(), 1);
    EXPECT_FALSE(item(0)->isSelected());
}

TEST_F(LeftBarTest, EveryIconSaysWhatItIs)
{
    const QStringList tips{"会话", "通讯录", "收藏"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(item(i)->button()->toolTip(), tips[i]);
    EXPECT_EQ(bar->settionButton()->toolTip(), shelltexts::kSettingsNewTip);
}

TEST_F(LeftBarTest, NewDotShowsUntilTheSettingsAreOpenedOnce)
{
    EXPECT_FALSE(bar->aNewIcon()->isHidden());
    EXPECT_EQ(bar->aNewIcon()->toolTip(), shelltexts::kSettingsNewTip);
    // A single click does three things: it hides the dot, changes the tooltip and stores the flag
    // that keeps the dot away from later bars.
    bar->settionButton()->click();
    EXPECT_TRUE(bar->aNewIcon()->isHidden());
    EXPECT_EQ(bar->settionButton()->toolTip(), shelltexts::kSettingsTip);
    EXPECT_EQ(UserDefaults::standard().string(shelltexts::kShowSetNewIconKey), "1");

    // Any stored value hides it at load.
    UserDefaults::standard().setValue(shelltexts::kShowSetNewIconKey, QStringLiteral("whatever"));
    // A second bar is needed because the flag is looked at when a bar is built. The value itself
    // does not matter, only that one is stored.
    GKLeftBarViewController again;
    EXPECT_TRUE(again.aNewIcon()->isHidden());
}

TEST_F(LeftBarTest, TheOwnAvatarShowsWhenTheBarComesAfterTheSignInAndFollowsTheRoster)
{
    VLUserModule& users = VLUserModule::shareInstance();
    auto me = MTUserEntity::create();
    me->setID(QStringLiteral("20002"));
    me->setRealName(QStringLiteral("李静"));
    users.addMaintainOriginEntities({me});
    // The roster entry and the user id are both in place before the bar exists, so it has to look
    // them up itself and cannot count on hearing a notice.
    GKClientState::shareInstance().setUserID(QStringLiteral("20002"));

    // The main window's bar is made after the sign-in was announced.
    GKLeftBarViewController late;
    // With no picture set, the avatar shows the last character of the name on a coloured
    // placeholder.
    EXPECT_EQ(late.avatarImageView()->defaultNameLabel()->text(), QStringLiteral("静"));
    EXPECT_TRUE(late.avatarImageView()->shownName().startsWith(QStringLiteral("CommonDefaultAvatorColor")));

    // The roster's answer renames her; the bar follows.
    me->setRealName(QStringLiteral("李晶"));
    // The entity is renamed in place, and the notice is what makes the bar read it again, once the
    // queue has run.
    NotificationCenter::defaultCenter().post(VLUserModule::kLoginUsersLoaded);
    drainMainQueue();
    EXPECT_EQ(late.avatarImageView()->defaultNameLabel()->text(), QStringLiteral("晶"));

    // The roster belongs to the whole process, so the user added here is taken out before the next
    // test.
    users.clearAllUser();
}
} // namespace left_bar_test
