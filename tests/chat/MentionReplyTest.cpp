/*
 * Covers mentions, replies, re-editing recalled messages and resending failed ones in the chat
 * pane, together with the member picker used for mentions. Keys typed into the input open and
 * filter the picker. A chosen member is written into the text and recorded in atUserDic, and that
 * map and the reply data leave with the next message. Lookups are answered through the main queue,
 * so many tests must drain it before they look at the result. The picker is also tested alone, for
 * its member order, its search, and how few avatar lookups and repaints a large group may cost.
 */
#include "ChatPaneFixture.h"
#include "support/CountingAvatars.h"

#include "chat/ChatTexts.h"
#include "chat/pane/VLGroupAtWindow.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "core/cloud/CloudTools.h"
#include "ui/AvatarViews.h"
#include "ui/VLTextPopoverManager.h"

#include <QListView>
#include <QTest>

namespace mention_reply_test {

using namespace velune;
using namespace velune::test;

namespace {

class MentionTest : public ChatPaneTest {
protected:
    GKChattingViewController& openGroup()
    {
        // The group and its members are registered before the session opens, so the pane can find
        // them when "@" is typed.
        group = addGroup(QStringLiteral("30002"), QStringLiteral("客户端攻坚组"));
        return open(MTSessionEntity::initWithOriginID(QStringLiteral("30002"), 2));
    }
    // The raw text shows an emotion as U+FFFC, so a comparison notices objects as well as letters.
    QString text() { return input().document()->toRawText(); }
    // Typed one character at a time, as the keyboard delivers "@" and Chinese text.
    void typeText(const QString& t)
    {
        // Only "@" gets a real key code. Other characters travel as the text of the event, which
        // is what the editor inserts.
        for (const QChar c : t)
            QTest::sendKeyEvent(QTest::Click, &input(), c == u'@' ? Qt::Key_At : Qt::Key_unknown, QString(c),
                                Qt::NoModifier);
    }
    QStringList rows()
    {
        QStringList names;
        auto* picker = pane->groupAtWindow();
        for (int i = 0; i < picker->rowCount(); ++i)
            names << picker->rowName(i);
        return names;
    }
    void key(Qt::Key k) { QTest::keyClick(&input(), k); }
    // Puts a message into the hub under its server id, where replies and re-edits look it up.
    // Sender "7" is the user's own id.
    MTMessageEntityPtr store(quint64 serverId, const QString& sender, const QString& json, quint64 contentType = 0)
    {
        auto m = MTMessageEntity::initWithServerMessageIDType(serverId, 1, contentType, 0, QStringLiteral("group_30002"),
                                                              sender, QStringLiteral("group_30002"), json, 1);
        m->setJsonMsgContent(json);
        m->setMsgContentType(contentType);
        hub.stored.insert(serverId, m);
        return m;
    }

    // 500 members, each with a photo of its own; the own user is not one of them.
    MTGroupEntityPtr addLargeGroup(const QString& groupId)
    {
        addUser(QStringLiteral("7"), QStringLiteral("我自己"));
        QStringList ids;
        for (int i = 0; i < 500; ++i) {
            // Ids run from 40000 to 40499, so a member's number can be read from its id: 40250 is
            // member 250.
            const QString id = QString::number(40000 + i);
            // A separate photo address per member lets a test match each lookup to one row.
            addUser(id, QStringLiteral("成员%1").arg(i))->setAvatar(QStringLiteral("http://media/%1.png").arg(id));
            ids << id;
        }
        MTGroupEntityPtr large = addGroup(groupId, QStringLiteral("大群"));
        large->setGroupUserIds(ids);
        return large;
    }

    MTGroupEntityPtr group;
};

TEST_F(MentionTest, TypingAtOpensThePickerWhoseKeysPickAMember)
{
    auto& p = openGroup();
    typeText(QStringLiteral("@"));
    ASSERT_NE(p.groupAtWindow(), nullptr);
    EXPECT_TRUE(p.groupAtWindow()->isVisible());
    // The search text is what stands after the "@", which is nothing yet.
    EXPECT_EQ(p.atSearchStr(), QString());
    // With "atAll" 0 everyone may mention all members, first in the unfiltered list.
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("所有人"), QStringLiteral("王晓明"), QStringLiteral("李静"),
                                   QStringLiteral("张伟")}));

    // Return with no row selected inserts nothing and sends nothing.
    key(Qt::Key_Return);
    EXPECT_EQ(text(), QStringLiteral("@"));
    EXPECT_TRUE(hub.sent.isEmpty());

    // From no selection the keys lead to rows 0, 1, 0 and 1, which is the first real member below
    // the entry for everyone.
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    key(Qt::Key_Up);
    key(Qt::Key_Down);
    EXPECT_EQ(p.groupAtWindow()->selectedRow(), 1);
    EXPECT_EQ(input().textCursor().position(), 1); // the arrows stay out of the text
    key(Qt::Key_Return);
    EXPECT_EQ(text(), QStringLiteral("@王晓明 "));
    // The "@", three characters of the name and the added space make 5.
    EXPECT_EQ(input().textCursor().position(), 5);
    EXPECT_FALSE(p.groupAtWindow()->isVisible());
    // The remembered range of the "@" must be cleared, or the next choice could replace text that
    // has nothing to do with it.
    EXPECT_TRUE(p.selectedRangeTemp().isNotFound());
    // The map is keyed by user id, so two members of the same name stay apart.
    EXPECT_EQ(p.atUserDic().value(QStringLiteral("1001")).toMap(),
              (QVariantMap{{QStringLiteral("nick"), QStringLiteral("王晓明")}, {QStringLiteral("name"), QStringLiteral("王晓明")}}));
    EXPECT_TRUE(hub.sent.isEmpty());

    // What follows the "@" filters; the first row is chosen once the list settles.
    typeText(QStringLiteral("@李"));
    EXPECT_EQ(p.atSearchStr(), QStringLiteral("李"));
    EXPECT_EQ(rows(), QStringList{QStringLiteral("李静")});
    // Called by hand so the test need not wait for the list to settle. Without a selected row
    // Return would insert nothing, as above.
    p.beginSelectOneRow();
    key(Qt::Key_Return);
    EXPECT_EQ(text(), QStringLiteral("@王晓明 @李静 "));
    EXPECT_TRUE(p.atUserDic().contains(QStringLiteral("1002")));

    // No match closes the list; Escape closes it too.
    typeText(QStringLiteral("@zzz"));
    EXPECT_FALSE(p.groupAtWindow()->isVisible());
    // The space ends the search that matched nothing, and the new "@" starts another.
    typeText(QStringLiteral(" @"));
    EXPECT_TRUE(p.groupAtWindow()->isVisible());
    key(Qt::Key_Escape);
    EXPECT_FALSE(p.groupAtWindow()->isVisible());

    // The mentions travel with the message and are forgotten after it.
    input().clear();
    typeText(QStringLiteral("x"));
    // The mentions made above may still be recorded, so the map is emptied to leave 1003 as the
    // only one that can be sent.
    p.atUserDic().clear();
    p.vlChatAtUserWithUid(QStringLiteral("1003"));
    // With the picker closed, Return sends the message instead of choosing a row.
    key(Qt::Key_Return);
    ASSERT_EQ(hub.sent.size(), 1);
    EXPECT_EQ(hub.sent[0].atUserDic.keys(), QStringList{QStringLiteral("1003")});
    EXPECT_TRUE(p.atUserDic().isEmpty());
}

TEST_F(MentionTest, AtInASingleChatOpensNothing)
{
    auto& p = openSingle();
    typeText(QStringLiteral("@"));
    // The picker is not merely hidden: outside a group it is not created at all.
    EXPECT_EQ(p.groupAtWindow(), nullptr);
}

TEST_F(MentionTest, BackspaceSelectsAMentionThenDeletesItWhole)
{
    auto& p = openGroup();
    typeText(QStringLiteral("hi "));
    p.vlChatAtUserWithUid(QStringLiteral("1003"));
    ASSERT_EQ(text(), QStringLiteral("hi @张伟 "));
    // The first press only selects the mention with its trailing space, showing what the second
    // will remove.
    key(Qt::Key_Backspace);
    EXPECT_EQ(text(), QStringLiteral("hi @张伟 "));
    EXPECT_EQ(input().textCursor().selectedText(), QStringLiteral("@张伟 "));
    key(Qt::Key_Backspace);
    EXPECT_EQ(text(), QStringLiteral("hi "));
    // Deleting the text must also forget the member, or the message would still notify someone it
    // no longer names.
    EXPECT_FALSE(p.atUserDic().contains(QStringLiteral("1003")));

    // Right after the name, without its space, the name alone is taken.
    p.vlChatAtUserWithUid(QStringLiteral("1003"));
    QTextCursor cursor = input().textCursor();
    // In "hi @张伟 " the "@" is at 3 and the name ends at 5, so position 6 lies between the name and
    // its space.
    cursor.setPosition(6);
    input().setTextCursor(cursor);
    key(Qt::Key_Backspace);
    EXPECT_EQ(input().textCursor().selectedText(), QStringLiteral("@张伟"));
    key(Qt::Key_Backspace);
    // One space stood before the mention and one after it; both remain.
    EXPECT_EQ(text(), QStringLiteral("hi  "));
    EXPECT_FALSE(p.atUserDic().contains(QStringLiteral("1003")));
}

TEST_F(MentionTest, AMentionStandingTwiceKeepsItsMemberWhenOneGoes)
{
    auto& p = openGroup();
    p.vlChatAtUserWithUid(QStringLiteral("1003"));
    p.vlChatAtUserWithUid(QStringLiteral("1003"));
    ASSERT_EQ(text(), QStringLiteral("@张伟 @张伟 "));
    // The first press selects the second mention and the next one deletes it.
    key(Qt::Key_Backspace);
    key(Qt::Key_Backspace);
    EXPECT_EQ(text(), QStringLiteral("@张伟 "));
    // A member is forgotten only when no mention of them is left in the text.
    EXPECT_TRUE(p.atUserDic().contains(QStringLiteral("1003")));
}

TEST_F(MentionTest, DeletingASelectionUpToAMentionsNamePutsItsSpaceBack)
{
    auto& p = openGroup();
    p.vlChatAtUserWithUid(QStringLiteral("1003"));
    typeText(QStringLiteral("hello"));
    QTextCursor cursor = input().textCursor();
    // The mention fills positions 0 to 3 and "hello" 4 to 8, so selecting from 3 to 9 takes the
    // mention's space along with the word.
    cursor.setPosition(3);
    cursor.setPosition(9, QTextCursor::KeepAnchor);
    input().setTextCursor(cursor);
    key(Qt::Key_Backspace);
    // The name still stands, and it needs its closing space to go on counting as a whole mention.
    EXPECT_EQ(text(), QStringLiteral("@张伟 "));
    EXPECT_TRUE(p.atUserDic().contains(QStringLiteral("1003")));
}

TEST_F(MentionTest, PageMentionsOfAllMembersAndOfUnknownIds)
{
    auto& p = openGroup();
    p.vlClickAtNameOfUser(QStringLiteral("{\"imid\":0}"));
    EXPECT_EQ(text(), QStringLiteral("@所有人 "));
    // The page sends 0 for all members, while the map records them under "-1".
    EXPECT_TRUE(p.atUserDic().contains(QStringLiteral("-1")));
    p.vlClickAtNameOfUser(QStringLiteral("{\"imid\":1002}"));
    EXPECT_EQ(text(), QStringLiteral("@所有人 @李静 "));

    p.vlClickAtNameOfUser(QStringLiteral("{\"imid\":424242}"));
    p.vlChatAtUserWithUid(QStringLiteral("424242"));
    // Lets answers still waiting in the queue arrive, so that the unchanged text below means
    // something.
    drainMainQueue();
    EXPECT_EQ(text(), QStringLiteral("@所有人 @李静 "));
    EXPECT_EQ(VLTextPopoverManager::instance().popText()->text(), ChatTexts::noSuchUser);
    // Only "-1" and "1002" are recorded; the unknown id left no trace.
    EXPECT_EQ(p.atUserDic().size(), 2);
}

// The picker's filter over one member stored with full pinyin ZhangSan and initials zs.
TEST(GroupAtSearch, MatchesNamesRemarksPhoneAndSyllableStarts)
{
    auto user = MTUserEntity::create();
    user->setRealName(QStringLiteral("张三"));
    user->setRemarkName(QStringLiteral("Boss"));
    user->setPyRealName(QStringLiteral("ZhangSan"));
    user->setSimpPy(QStringLiteral("zs"));
    user->setTel(QStringLiteral("13800001111"));
    user->setEmpname(QStringLiteral("e042"));
    // In ZhangSan a match may begin at Z or S, so "san" and "zhang" are found, while "ang" and
    // "han" start inside a syllable and are not. "0000" may stand anywhere in the phone number,
    // and an empty query matches everyone.
    const struct {
        const char* query;
        bool matches;
    } cases[] = {
        {"", true},         {"张", true},      {"boss", true}, {"BOSS", true}, {"zs", true},  {"ZS", true},
        {"san", true},      {"zhang", true},   {"ang", false}, {"han", false}, {"0000", true}, {"e042", true},
        {"zsx", false},     {"李", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VLGroupAtWindow::userMatchesSearch(*user, QString::fromUtf8(c.query)), c.matches) << c.query;
}

TEST_F(MentionTest, PickerListsAdministratorsFirstWithoutSelfAndOffersAllMembersByRight)
{
    addUser(QStringLiteral("7"), QStringLiteral("我自己"));
    group = addGroup(QStringLiteral("30003"), QStringLiteral("评审组"));
    group->setGroupUserIds({QStringLiteral("1001"), QStringLiteral("7"), QStringLiteral("1002"), QStringLiteral("555"),
                            QStringLiteral("1003")});
    auto extend = VLGroupExtend::initGroupExtend(QJsonObject());
    // In roster order 1001 is placed first, then administrator 1002 is put in front of it, and
    // 1003 in front of both.
    extend->setManagerIds({QStringLiteral("1002"), QStringLiteral("1003")});
    group->setGroupExtend(extend);
    // Captured by reference below, so changing it later changes what the next load is told.
    int atAll = 1;
    ChatServices::hooks().loadGroupAtAllPreference = [&](const QString& id, auto done) {
        EXPECT_EQ(id, QStringLiteral("group_30003"));
        done(atAll);
    };
    auto names = [](const QList<MTUserEntityPtr>& users) {
        QStringList list;
        for (const auto& u : users)
            list << u->ID();
        return list;
    };

    VLGroupAtWindow picker;
    picker.setGroupEntity(group);
    // Unknown 555 and the user's own id are left out; the administrator met last stands first.
    EXPECT_EQ(names(picker.allUsers()), (QStringList{QStringLiteral("1003"), QStringLiteral("1002"), QStringLiteral("1001")}));

    // Starts at a value no list can have, so the check also proves that the callback ran.
    int count = -1;
    picker.searchTextDidChanged(QString(), [&](int n) { count = n; });
    picker.loadAtAllAuthority();
    // Under "atAll" 1 the user's own id is not among the administrators, so the entry for everyone
    // is missing and three members remain.
    EXPECT_EQ(count, 3);
    EXPECT_FALSE(picker.allShowUsers().first()->ID() == VLGroupAtWindow::kAllMembersId);

    // An administrator may mention all members under "atAll" 1.
    extend->setManagerIds({QStringLiteral("7")});
    picker.loadAtAllAuthority();
    ASSERT_EQ(picker.allShowUsers().size(), 4);
    EXPECT_EQ(picker.allShowUsers().first()->remarkName(), QStringLiteral("所有人"));
    // Taking the entry away leaves the members in place: four rows become three.
    picker.addAtAllData(false);
    EXPECT_EQ(picker.allShowUsers().size(), 3);

    // With "atAll" 0 everyone may, but a search the entry does not contain keeps it out.
    extend->setManagerIds({});
    atAll = 0;
    picker.searchTextDidChanged(QStringLiteral("李"), [&](int n) { count = n; });
    picker.loadAtAllAuthority();
    // Everyone may mention all members here, but the name of that entry does not contain the
    // searched character.
    EXPECT_EQ(names(picker.allShowUsers()), QStringList{QStringLiteral("1002")});
    picker.searchTextDidChanged(QString(), [&](int n) { count = n; });
    picker.loadAtAllAuthority();
    EXPECT_EQ(picker.allShowUsers().first()->ID(), VLGroupAtWindow::kAllMembersId);

    // A membership change rebuilds the list without the entry; a click hands the row over.
    NotificationCenter::defaultCenter().post(QStringLiteral("kNotificationUpdateUserAtList"), nullptr,
                                             {{QStringLiteral("type"), 2}});
    // (no administrators any more, so roster order)
    EXPECT_EQ(names(picker.allShowUsers()), (QStringList{QStringLiteral("1001"), QStringLiteral("1002"), QStringLiteral("1003")}));
    MTUserEntityPtr chosen;
    picker.setSelectBlock([&](const MTUserEntityPtr& u) { chosen = u; });
    // A click while no row is selected must not call back with an empty choice.
    picker.clickMyTableView();
    EXPECT_EQ(chosen, nullptr);
    // In roster order row 2 is the third member, 1003.
    picker.selectRow(2);
    picker.clickMyTableView();
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->ID(), QStringLiteral("1003"));
}

TEST_F(MentionTest, PickerRowsShowAvatarsFollowReloadsAndAnEmptyListEmptiesThem)
{
    // Pictures come from a cache the test fills; downloads finish when the test says.
    struct Sources : RemoteImageSources, ImageDownloader {
        QHash<QString, QImage> cache;
        // Holds the completion of each download until the test decides that the picture has
        // arrived.
        QHash<QString, Completion> downloads;
        QImage fromCache(const QString& key, bool, bool, const QString&, unsigned) override { return cache.value(key); }
        // Answered when the loop turns, as from the product's worker.
        void fromCacheAsync(const QString& key, bool, bool, const QString&, unsigned, std::function<void(const QImage&)> done) override
        {
            // The cache is read when the question is asked, not when the answer is delivered, so a
            // picture added in between does not change the answer.
            MainQueue::async([image = cache.value(key), done = std::move(done)] { done(image); });
        }
        ImageDownloader* downloader() override { return this; }
        void loadFileWithURL(const QString& url, bool, bool, bool, const QString&, unsigned, Completion done) override
        {
            downloads.insert(url, std::move(done));
        }
    } sources;
    RemoteImageSources::setInstance(&sources);
    // Declared after sources and so destroyed before it: the global pointer is reset while its
    // target still exists, even when an ASSERT leaves the test early.
    struct Restore {
        ~Restore() { RemoteImageSources::setInstance(nullptr); }
    } restore;
    addUser(QStringLiteral("7"), QStringLiteral("我自己"));
    const QString photo = QStringLiteral("http://media/u1002.png");
    // Only 1002 gets a photo, so the list shows both a picture row and an initial row.
    users.roster.value(QStringLiteral("1002"))->setAvatar(photo);
    group = addGroup(QStringLiteral("30004"), QStringLiteral("头像组"));
    group->setAvatarUrl(QStringLiteral("http://media/g.png"));
    group->setGroupUserIds({QStringLiteral("1001"), QStringLiteral("1002")});
    VLGroupAtWindow picker;
    picker.setGroupEntity(group);
    // The entry for everyone and two members make three rows.
    picker.addAtAllData(true);
    ASSERT_EQ(picker.rowCount(), 3);

    // Each row has an avatar: the group's picture (its placeholder until it comes) for all
    // members, an initial on a colour for a member without a photo. The name is drawn once.
    EXPECT_TRUE(picker.rowAvatar(0).initial.isEmpty());
    const int withPhoto = picker.allShowUsers().at(1)->ID() == QStringLiteral("1002") ? 1 : 2;
    // Row 0 is the entry for everyone, so the two members are rows 1 and 2, and 3 minus one gives
    // the other.
    const int withInitial = 3 - withPhoto;
    EXPECT_FALSE(picker.rowAvatar(withInitial).initial.isEmpty()) << "a member without a photo shows an initial";
    EXPECT_TRUE(picker.rowAvatar(withPhoto).initial.isEmpty());
    // Downloads and cache are keyed by the thumbnail address, so the test builds it with the
    // helper and size the list uses.
    const QString thumb = UtilTools::imageUrlStrForThumb(photo, QString(), RemoteImageView::kAvatarThumb,
                                                         RemoteImageView::kAvatarThumb);
    picker.resize(170, 180);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    drainMainQueue(); // the cache's answers: the photo is missing there

    // The photo arrives for the list: its row shows it.
    QImage arrived(50, 50, QImage::Format_RGB32);
    arrived.fill(QColor(0x12, 0x9a, 0x5c));
    // The cache is filled before the completion runs, so the picture is found whichever of the two
    // the row turns to.
    sources.cache.insert(thumb, arrived);
    ASSERT_TRUE(sources.downloads.contains(thumb));
    // take removes the completion as it is fetched, so it cannot be run twice.
    sources.downloads.take(thumb)(QString(), arrived, QString());
    NotificationCenter::defaultCenter().post(ChatTexts::GKNotificationNotifyReloadList);
    ASSERT_TRUE(test::waitUntil(
        [&] { return picker.rowAvatar(withPhoto).image.pixelColor(25, 25) == QColor(0x12, 0x9a, 0x5c); }));
    EXPECT_EQ(picker.rowCount(), 3);

    // Saves a picture of the list only when the variable names a directory; an ordinary run writes
    // nothing.
    if (const QString out = qEnvironmentVariable("VELUNE_SCREENSHOT_DIR"); !out.isEmpty())
        picker.grab().save(out + QStringLiteral("/chat-mention-picker-rows.png"));

    picker.hide();
    // A look-up that finds nobody leaves nobody to pick.
    picker.setDataToTableView({});
    EXPECT_EQ(picker.rowCount(), 0);
    EXPECT_TRUE(picker.allShowUsers().isEmpty());
}

TEST_F(MentionTest, ALargeGroupsAvatarsCostOneLookUpEachAndKeepTheSelection)
{
    velune::test::CountingAvatars sources;
    group = addLargeGroup(QStringLiteral("30005"));
    VLGroupAtWindow picker;
    picker.setGroupEntity(group);
    ASSERT_EQ(picker.rowCount(), 500);
    // The rows exist already, but a lookup is made only when a row is drawn.
    EXPECT_EQ(sources.cacheReads, 0) << "nothing is drawn before the list shows";

    // Shown, only the rows in sight ask for their avatars.
    picker.resize(170, 180);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    drainMainQueue();
    // The number of rows in sight depends on the platform's fonts and style, so it is measured and
    // only bounded loosely.
    const int inSight = int(sources.asked.size());
    EXPECT_GT(inSight, 0);
    EXPECT_LT(inSight, 20);
    // Selected before the pictures arrive, so that a rebuild of the list would show as a lost
    // selection.
    picker.selectRow(2);

    // Their avatars arrive one by one, each with its reload notice: each row is drawn again,
    // nothing is rebuilt, nothing is asked twice, and the selection stays.
    for (int i = 0; i < inSight; ++i)
        sources.arrive(i, QImage(50, 50, QImage::Format_RGB32));
    drainMainQueue();
    EXPECT_EQ(picker.selectedRow(), 2);
    EXPECT_EQ(int(sources.asked.size()), inSight);
    EXPECT_FALSE(picker.rowAvatar(1).image.isNull());

    // Scrolling through the whole group asks once per member: O(n), not O(n²).
    for (int row = 0; row < picker.rowCount() + 5; row += 5) {
        picker.tableView()->scrollTo(picker.tableView()->model()->index(std::min(row, picker.rowCount() - 1), 0));
        // The scroll has to take effect before the repaint, since drawing is what makes new rows
        // ask.
        QCoreApplication::sendPostedEvents();
        picker.tableView()->viewport()->repaint();
    }
    drainMainQueue(); // the cache's answers for the last rows drawn
    // Exactly one question per member, although overlapping steps draw many rows more than once.
    EXPECT_EQ(sources.asked.size(), 500);
    for (int i = inSight; i < int(sources.asked.size()); ++i)
        sources.arrive(i, QImage(50, 50, QImage::Format_RGB32));
    drainMainQueue();
    // The limit is 1005: two lookups per member with five to spare. Looking at the whole list on
    // each arrival would take about 500 times 500.
    EXPECT_LE(picker.avatarLookups(), 2 * 500 + 5) << "each arrival looks at the rows in sight only";
    EXPECT_EQ(picker.selectedRow(), 2);

    // While hidden a burst of notices costs nothing; the next show looks once.
    picker.hide();
    // Taken after hiding, so any read counted from here on comes from the notices.
    const int reads = sources.cacheReads;
    for (int i = 0; i < 50; ++i)
        NotificationCenter::defaultCenter().post(ChatTexts::GKNotificationNotifyReloadList);
    drainMainQueue();
    EXPECT_EQ(sources.cacheReads, reads);
}

TEST_F(MentionTest, AnArrivingAvatarRepaintsOnlyItsOwnRowsAndLooksUpNothingElse)
{
    velune::test::CountingAvatars sources;
    group = addLargeGroup(QStringLiteral("30006"));
    VLGroupAtWindow picker;
    picker.setGroupEntity(group);
    picker.resize(170, 180);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    drainMainQueue();
    const int inSight = int(sources.asked.size());
    // The first three arrivals are used one at a time and the rest together, so at least four are
    // needed.
    ASSERT_GE(inSight, 4);

    QWidget* viewport = picker.tableView()->viewport();
    // Records what is painted on the viewport from here on; the first drawing of the list is
    // already over.
    PaintedRegion paints(viewport);
    // Questions need not come in row order, so the row is found by comparing thumbnail addresses.
    // It is -1 when no member has that address.
    const auto rowOf = [&](int asked) {
        const QString key = sources.asked.at(asked).first;
        for (int row = 0; row < picker.rowCount(); ++row)
            if (UtilTools::imageUrlStrForThumb(picker.allShowUsers().at(row)->avatar(), QString(), RemoteImageView::kAvatarThumb,
                                               RemoteImageView::kAvatarThumb) == key)
                return row;
        return -1;
    };
    const auto rectOf = [&](int row) { return picker.tableView()->visualRect(picker.tableView()->model()->index(row, 0)); };
    const int first = rowOf(0);
    const int second = rowOf(1);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);

    // Two avatars land in one turn, each with the client's notice: the other rows in sight
    // still wait for their own downloads, so only these two rows are painted, in one paint, and
    // nothing is read from the cache.
    const int reads = sources.cacheReads;
    sources.arrive(0, QImage(50, 50, QImage::Format_RGB32));
    sources.arrive(1, QImage(50, 50, QImage::Format_RGB32));
    // Both arrivals are handled in this one drain, which lets their repaints merge into a single
    // event.
    drainMainQueue();
    // The expected region is cut to the viewport, because a row at the lower edge may stick out of
    // it.
    EXPECT_EQ(paints.region, (QRegion(rectOf(first)) + rectOf(second)) & viewport->rect());
    EXPECT_EQ(paints.events, 1);
    EXPECT_EQ(sources.cacheReads, reads) << "avatars still on their way are not looked up again";
    EXPECT_FALSE(picker.rowAvatar(first).image.isNull());

    // A member scrolled out of sight: the arrival paints nothing.
    picker.tableView()->scrollTo(picker.tableView()->model()->index(picker.rowCount() - 1, 0));
    drainMainQueue();
    const int askedNow = int(sources.asked.size());
    // Scrolling down made the last rows ask as well, so the counts are taken afresh before the
    // checks that follow.
    const int readsNow = sources.cacheReads;
    // Scrolling itself painted, and that must not be blamed on the arrival.
    paints.clear();
    sources.arrive(2, QImage(50, 50, QImage::Format_RGB32));
    drainMainQueue();
    EXPECT_EQ(paints.events, 0);

    // While hidden, arrivals paint nothing; shown again, the rows draw what arrived without a
    // look in the cache.
    picker.tableView()->scrollToTop();
    picker.hide();
    for (int i = 3; i < inSight; ++i)
        sources.arrive(i, QImage(50, 50, QImage::Format_RGB32));
    drainMainQueue();
    picker.show();
    drainMainQueue();
    // The pictures that came while hidden were kept, so showing the list needs neither a cache
    // read nor a new question.
    EXPECT_EQ(sources.cacheReads, readsNow);
    EXPECT_EQ(int(sources.asked.size()), askedNow);
    for (int i = 0; i < inSight; ++i)
        EXPECT_FALSE(picker.rowAvatar(rowOf(i)).image.isNull()) << i;

    // A reload that moves the selected member (another one made an administrator stands first)
    // keeps the selection on that member.
    picker.selectRow(3);
    const QString selected = picker.allShowUsers().at(3)->ID();
    const QString promoted = QStringLiteral("40250"); // member 250 of the large group
    auto extend = VLGroupExtend::initGroupExtend(QJsonObject());
    extend->setManagerIds({promoted});
    group->setGroupExtend(extend);
    NotificationCenter::defaultCenter().post(QStringLiteral("kNotificationUpdateUserAtList"), nullptr,
                                             {{QStringLiteral("type"), 2}});
    drainMainQueue();
    ASSERT_EQ(picker.allShowUsers().first()->ID(), promoted);
    // The promoted member takes row 0 and pushes the selected one from row 3 to 4; keeping the row
    // number would have selected its neighbour.
    EXPECT_EQ(picker.selectedRow(), 4);
    EXPECT_EQ(picker.allShowUsers().value(picker.selectedRow())->ID(), selected);
}

TEST(ReplySummary, ShortensLongTextAndCutsBeforeALateBracket)
{
    const QString sixty(60, u'a');
    // Fifty characters stay and the ellipsis comes on top; a text of exactly 50 is not touched.
    EXPECT_EQ(GKChattingViewController::shortenReplySummary(sixty), QString(50, u'a') + QStringLiteral("…"));
    EXPECT_EQ(GKChattingViewController::shortenReplySummary(QString(50, u'a')), QString(50, u'a'));
    // The bracket fills positions 47 to 50, so a cut at 50 would split it. The cut moves back to
    // its start and 47 letters remain.
    const QString bracket = QString(47, u'b') + QStringLiteral("[微笑]") + QString(20, u'c');
    EXPECT_EQ(GKChattingViewController::shortenReplySummary(bracket), QString(47, u'b') + QStringLiteral("…"));
    // Line feed, tab and carriage return each become one space, which keeps the summary on a
    // single line.
    EXPECT_EQ(GKChattingViewController::shortenReplySummary(QStringLiteral("a\nb\tc\rd")), QStringLiteral("a b c d"));
}

TEST(ReplySummary, QuotesEachContentType)
{
    // Covers fixed labels, a title, plain content and file names. A file named "null" counts as
    // having no name and gives an empty summary, just like a missing one.
    const struct {
        quint64 type;
        const char* json;
        const char* summary;
    } cases[] = {
        {2, "{}", "[语音]"},
        {16, "{}", "[视频]"},
        {17, "{}", "[位置]"},
        {18, "{\"title\":\"报销单\"}", "报销单"},
        {20, "{\"content\":\"公告内容\"}", "公告内容"},
        {21, "{\"file_name\":\"a.pdf\"}", "[文件]a.pdf"},
        {21, "{\"file_name\":\"null\"}", ""},
        {21, "{}", ""},
        {1, "{\"content\":\"你好\"}", "你好"},
    };
    // The message carries nothing but its type and JSON, so the summary can depend on no sender or
    // session.
    for (const auto& c : cases) {
        auto m = std::make_shared<MTMessageEntity>();
        m->setJsonMsgContent(QString::fromUtf8(c.json));
        m->setMsgContentType(c.type);
        EXPECT_EQ(GKChattingViewController::insertReplyMessage(*m), QString::fromUtf8(c.summary)) << c.type << c.json;
    }
}

TEST_F(MentionTest, AReplyFromThePageMentionsTheSenderAndTravelsWithTheMessage)
{
    auto& p = openGroup();
    store(500, QStringLiteral("1002"), QStringLiteral("{\"content\":\"明天开会\"}"));
    p.vlChatReplyOneMessage(500);
    EXPECT_TRUE(p.replyBgView()->isHidden()) << "the hub answers later";
    drainMainQueue();
    EXPECT_FALSE(p.replyBgView()->isHidden());
    EXPECT_EQ(p.replySummaryLabel()->text(), QStringLiteral("明天开会"));
    EXPECT_EQ(p.replyNameLabel()->text(), QStringLiteral("李静"));
    // Replying mentions the sender, so the mention is already in the input before anything is
    // typed.
    EXPECT_EQ(text(), QStringLiteral("@李静 "));
    EXPECT_TRUE(p.atUserDic().contains(QStringLiteral("1002")));

    typeText(QStringLiteral("好的"));
    key(Qt::Key_Return);
    ASSERT_EQ(hub.sent.size(), 1);
    const QVariantMap reply = hub.sent[0].replyDic;
    EXPECT_EQ(reply.value(QStringLiteral("exttyp")).toString(), QStringLiteral("24"));
    EXPECT_EQ(reply.value(QStringLiteral("reply_name")).toString(), QStringLiteral("李静"));
    EXPECT_EQ(reply.value(QStringLiteral("reply_imid")).toString(), QStringLiteral("1002"));
    // The type is checked and not only the value: the id has to stay an unsigned 64-bit integer in
    // the dictionary.
    EXPECT_EQ(reply.value(QStringLiteral("reply_msgid")).typeId(), QMetaType::ULongLong);
    EXPECT_EQ(reply.value(QStringLiteral("reply_msgid")).toULongLong(), 500u);
    EXPECT_EQ(reply.value(QStringLiteral("reply_summary")).toString(), QStringLiteral("明天开会"));
    EXPECT_TRUE(p.replyBgView()->isHidden());
    // The reply ends with the message that carried it, so the next one is not sent as a reply too.
    EXPECT_EQ(p.replyMsg(), nullptr);

    // A reply to one's own message mentions nobody; the close button forgets it.
    store(501, QStringLiteral("7"), QStringLiteral("{\"content\":\"我的\"}"));
    p.vlChatReplyOneMessage(501);
    drainMainQueue();
    EXPECT_EQ(text(), QString());
    QTest::mouseClick(p.replyCloseButton(), Qt::LeftButton);
    EXPECT_TRUE(p.replyBgView()->isHidden());
    EXPECT_EQ(p.replyMsg(), nullptr);
    typeText(QStringLiteral("x"));
    key(Qt::Key_Return);
    ASSERT_EQ(hub.sent.size(), 2);
    // Closing the bar must also keep the reply data out of the next message, not only hide the
    // view.
    EXPECT_TRUE(hub.sent[1].replyDic.isEmpty());

    // A message that is not stored starts nothing.
    p.vlChatReplyOneMessage(999);
    drainMainQueue();
    EXPECT_TRUE(p.replyBgView()->isHidden());

    // An answer that comes once the pane shows another chat, or is gone, is dropped.
    p.vlChatReplyOneMessage(500);
    // The chat changes while the answer is still queued, so the drain delivers it to a pane that
    // now shows another session.
    p.setModule(GKChattingViewModule::initWithSession(MTSessionEntity::initWithOriginID(QStringLiteral("1001"), 1)));
    drainMainQueue();
    EXPECT_TRUE(p.replyBgView()->isHidden());
    EXPECT_EQ(p.replyMsg(), nullptr);
    openGroup().vlChatReplyOneMessage(500);
    pane.reset();
    // The pane has to be really gone before the queue runs, since the late answer is what is being
    // tested. Passing here means that it touches nothing destroyed.
    runDeferredDeletes();
    drainMainQueue();
}

TEST_F(MentionTest, ReEditPutsTheRecalledTextBackWithItsMentionsAndReply)
{
    auto& p = openGroup();
    // The recalled text names this member by the real name. With a remark set, the restored
    // mention must use the remark.
    users.roster.value(QStringLiteral("1002"))->setRemarkName(QStringLiteral("小李"));
    store(500, QStringLiteral("1002"), QStringLiteral("{\"content\":\"原话\"}"));
    // The inner value is JSON held in a string, hence the double escaping. It carries the text,
    // the mentioned ids and the id of the message replied to.
    store(600, QStringLiteral("7"),
          QStringLiteral("{\"real_content\":\"{\\\"content\\\":\\\"hi @李静 there\\\",\\\"at_imid\\\":[1002],"
                         "\\\"reply_msgid\\\":500}\"}"));
    p.vlChatReEditMsgByServerID(600);
    drainMainQueue();
    EXPECT_EQ(text(), QStringLiteral("hi @小李 there"));
    EXPECT_EQ(p.atUserDic().value(QStringLiteral("1002")).toMap().value(QStringLiteral("nick")).toString(),
              QStringLiteral("小李"));
    ASSERT_NE(p.replyMsg(), nullptr);
    EXPECT_EQ(p.replyMsg()->messageServerID(), 500u);
    // The cursor stands behind the restored text, so typing goes on from its end.
    EXPECT_EQ(input().textCursor().position(), int(text().size()));

    // Text that is no JSON comes back as it is; a dictionary without content gives nothing.
    input().clear();
    store(601, QStringLiteral("7"), QStringLiteral("{\"real_content\":\"就这样[微笑]\"}"));
    p.vlChatReEditMsgByServerID(601);
    drainMainQueue();
    EXPECT_EQ(InputText::getString(*input().document()), QStringLiteral("就这样[微笑]"));
    // The same content seen both ways: the emotion is a real object in the document, not the
    // letters of its name.
    EXPECT_EQ(text(), QStringLiteral("就这样") + QChar(0xFFFC));
    input().clear();
    store(602, QStringLiteral("7"), QStringLiteral("{\"real_content\":\"{\\\"at_imid\\\":[]}\"}"));
    // Two requests that must leave the input empty: a dictionary without content, and an id that
    // is not stored.
    p.vlChatReEditMsgByServerID(602);
    p.vlChatReEditMsgByServerID(12345);
    drainMainQueue();
    EXPECT_EQ(text(), QString());
}

TEST_F(MentionTest, AFailedMessageIsResentAfterTheQuestion)
{
    auto& p = openSingle();
    typeText(QStringLiteral("hi"));
    key(Qt::Key_Return);
    ASSERT_EQ(hub.sent.size(), 1);
    const auto failed = hub.sent[0].message;
    // The local id is set before the failure arrives, because failed messages are filed under it.
    failed->setMessageID(41);
    hub.answer(false);
    ASSERT_TRUE(p.sendFailMsgs().contains(41));

    // Unknown ids and a cancelled question do nothing.
    p.vlClickToResendMsg(QStringLiteral("{\"messageServerId\":42}"));
    EXPECT_TRUE(alerts.isEmpty());
    // Any answer but the first button means no; the message stays among the failed ones, ready for
    // the next attempt.
    alertAnswer = Alerts::kFirstButton + 1;
    p.vlClickToResendMsg(QStringLiteral("{\"messageServerId\":41}"));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].text, ChatTexts::resendQuestion);
    EXPECT_TRUE(hub.resent.isEmpty());

    alertAnswer = Alerts::kFirstButton;
    p.vlClickToResendMsg(QStringLiteral("{\"messageServerId\":41}"));
    ASSERT_EQ(hub.resent.size(), 1);
    // The failed entry is removed from the page before the message is shown again, or it would
    // stand there twice.
    EXPECT_TRUE(page().scripts().contains(QStringLiteral("removeResendMsgById('41')")));
    EXPECT_FALSE(p.sendFailMsgs().contains(41));
    // A resend moves the message from the failed ones to those under way, so it is never in both.
    EXPECT_TRUE(p.taskingMsgs().contains(failed));
    EXPECT_EQ(page().showMessages().last(), hub.resent[0].message);

    // Failing again keeps it for another try under its local id.
    auto& again = hub.resent[0];
    again.message->setSendState(2);
    // The completion is run by hand to play a second timeout; the message goes back from the
    // running ones to the failed ones.
    again.completion(again.message, ImError::requestTimeout(2));
    EXPECT_FALSE(p.taskingMsgs().contains(failed));
    EXPECT_TRUE(p.sendFailMsgs().contains(41));
}

} // namespace
} // namespace mention_reply_test
