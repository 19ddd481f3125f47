// The contact search over an index: the roster test, the pinyin index of group names, the
// group search, and the service that builds indexes off the main thread.
#include "SearchFixtures.h"

#include "core/MainQueue.h"
#include "db/MTDatabaseUtil.h"
#include "db/StoreRows.h"
#include "search/GKSearch.h"
#include "search/SearchIndex.h"
#include "core/Clock.h"
#include "support/FakeClock.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include <atomic>

using namespace velune;
using namespace velune::search;
using velune::test::group;
using velune::test::rosterUser;

namespace {

QStringList names(const QList<MTUserEntityPtr>& users)
{
    QStringList out;
    for (const auto& u : users)
        out << u->realName();
    return out;
}

QStringList names(const QList<MTGroupEntityPtr>& groups)
{
    QStringList out;
    for (const auto& g : groups)
        out << g->name();
    return out;
}

// A source whose snapshot is taken whole on the main thread.
std::function<SearchIndexSource()> takenNow(const QList<MTUserEntityPtr>& users, const QList<MTGroupEntityPtr>& groups)
{
    return [source = SearchIndexSource::snapshot(users, groups)] { return source; };
}

std::shared_ptr<const SearchIndex> indexOf(const QList<MTUserEntityPtr>& users, const QList<MTGroupEntityPtr>& groups = {})
{
    return SearchIndex::build(SearchIndexSource::snapshot(users, groups));
}

TEST(SearchIndexTest, RosterKeysMatchNamesInitialsSyllableStartsAndTelephones)
{
    const auto index = indexOf({rosterUser("1", "张三", "ZhangSan"), rosterUser("2", "李四", "LiSi"),
                                rosterUser("3", "张安", "ZhangAn"), rosterUser("4", "王五", "WangWu", "小王", "13800001234")});
    const struct {
        const char* key;
        QStringList found;
    } cases[] = {
        {"zs", {"张三"}},         // initials
        {"ZS", {"张三"}},         // initials compare in lower case
        {"zhangsan", {"张三"}},   // syllables from the start
        {"san", {"张三"}},        // a later syllable's start
        {"ang", {}},              // inside a syllable, and a not an initial
        {"an", {}},               // ZhangAn: the first "an" lies inside Zhang
        {"is", {}},               // LiSi: i is no initial
        {"li", {"李四"}},
        {"小王", {"王五"}},       // the remark
        {"0000", {"王五"}},       // part of the telephone number
        {"张", {"张三", "张安"}}, // the name, in roster order
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(index->searchContent(QString::fromUtf8(c.key)).users), c.found) << c.key;
    EXPECT_TRUE(index->searchContent(QString()).users.isEmpty());
}

TEST(SearchIndexTest, AUserMatchingTwiceIsListedOnceAndUsersComeBeforeGroups)
{
    const auto index = indexOf({rosterUser("1", "周明", "ZhouMing", "周明哥")},
                               {group("g1", "周末", {}), group("g2", "周末", {})});
    // Name and remark both hold the key: one entry.
    EXPECT_EQ(names(index->searchContent(QStringLiteral("周明")).users), QStringList{"周明"});
    const SearchIndex::Found found = index->searchContent(QStringLiteral("zhou"));
    EXPECT_EQ(names(found.users), QStringList{"周明"});
    // Both groups of the same name sit under one spelling; each is found once.
    EXPECT_EQ(names(found.groups), (QStringList{"周末", "周末"}));
    EXPECT_EQ(index->spellLibrary().keyCount(), 1);
}

TEST(SearchIndexTest, GroupNamesAreFoundByFullSpellingAndBriefForms)
{
    const auto index = indexOf({}, {group("g1", "北京市")});
    for (const char* key : {"beijingshi", "bjs", "beijs", "jings", "js"})
        EXPECT_EQ(names(index->searchContent(QString::fromLatin1(key)).groups), QStringList{"北京市"}) << key;
    // The index is in lower case; a key in capitals finds nothing there.
    EXPECT_TRUE(index->searchContent(QStringLiteral("BJS")).groups.isEmpty());
    EXPECT_TRUE(index->searchContent(QStringLiteral("bjx")).groups.isEmpty());

    SpellLibrary spell;
    spell.add(QStringLiteral("bei jing"), 7);
    spell.add(QStringLiteral("bei jing"), 7);
    EXPECT_EQ(spell.checkout(QStringLiteral("bj")), QVector<int>{7});
}

TEST(SearchIndexTest, NamesWithTwoReadingsUseTheirFixedSpelling)
{
    for (auto it = SearchIndex::nameOverrides().cbegin(); it != SearchIndex::nameOverrides().cend(); ++it)
        EXPECT_EQ(spellKeyForName(it.key(), SearchIndex::nameOverrides()), it.value());
    EXPECT_EQ(spellKeyForName(QStringLiteral("张三"), SearchIndex::nameOverrides()), QStringLiteral("zhang san"));
}

TEST(SearchIndexTest, SnapshotsShareEachUsersCopyUntilAFieldOfItChanges)
{
    QList<MTUserEntityPtr> roster{rosterUser("1", "张三", "ZhangSan"), rosterUser("2", "李四", "LiSi", "老李", "13800001234")};
    const auto first = SearchIndexSource::snapshot(roster, {});
    const auto firstCopies = first.copies();
    const auto index = SearchIndex::build(first);
    EXPECT_EQ(names(index->searchContent(QStringLiteral("zs")).users), QStringList{"张三"});
    // Nothing changed: the same copies, already filled by the first build.
    const auto again = SearchIndexSource::snapshot(roster, {});
    ASSERT_EQ(again.copies().size(), 2);
    EXPECT_EQ(again.copies()[0], firstCopies[0]);
    EXPECT_EQ(again.copies()[1], firstCopies[1]);
    EXPECT_EQ(names(SearchIndex::build(again)->searchContent(QStringLiteral("ZS")).users), QStringList{"张三"});

    // Each field the search reads, changed without building the pinyin keys again: the next
    // snapshot copies that user anew, and the index finds the new value.
    const struct {
        const char* field;
        std::function<void(MTUserEntity&)> change;
        const char* key;
    } cases[] = {
        {"ID", [](MTUserEntity& u) { u.setID("77"); }, nullptr},
        {"realName", [](MTUserEntity& u) { u.setRealName("李小四"); }, "李小四"},
        {"remarkName", [](MTUserEntity& u) { u.setRemarkName("四哥"); }, "四哥"},
        {"tel", [](MTUserEntity& u) { u.setTel("13912345678"); }, "1391234"},
        {"empname", [](MTUserEntity& u) { u.setEmpname("研发部李四"); }, "研发部"},
        {"position", [](MTUserEntity& u) { u.setPosition("架构师"); }, nullptr},
        {"simpPy", [](MTUserEntity& u) { u.setSimpPy("qwx"); }, "qwx"},
        {"pyRealName", [](MTUserEntity& u) { u.setPyRealName("LiXiaoSi"); }, "lixiao"},
        {"pyRemark", [](MTUserEntity& u) { u.setPyRemark("SiGe"); }, "sige"},
        {"pyname", [](MTUserEntity& u) { u.setPyname("LiuYanFa"); }, "liuyan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        roster[1] = rosterUser("2", "李四", "LiSi", "老李", "13800001234");
        const auto before = SearchIndexSource::snapshot(roster, {}).copies();
        c.change(*roster[1]);
        // Until the next snapshot, another thread still takes the copy as it was.
        EXPECT_EQ(roster[1]->publishedSearchCopy(), before[1]);
        EXPECT_EQ(before[1]->id, QStringLiteral("2"));
        EXPECT_EQ(before[1]->realName, QStringLiteral("李四"));
        const auto taken = SearchIndexSource::snapshot(roster, {});
        const auto after = taken.copies();
        EXPECT_EQ(after[0], before[0]);
        ASSERT_NE(after[1], before[1]);
        EXPECT_EQ(after[1]->id, roster[1]->ID());
        EXPECT_EQ(after[1]->position, roster[1]->position());
        if (c.key) {
            EXPECT_EQ(names(SearchIndex::build(taken)->searchContent(QString::fromUtf8(c.key)).users),
                      QStringList{roster[1]->realName()});
        }
    }
}

// A user made from a roster record or a stored row has its copy made with every field: the
// first snapshot after a sign-in, on the main thread, would make all of them again otherwise.
TEST(SearchIndexTest, UsersMadeFromRecordsComeWithTheirCopyComplete)
{
    bool avatar = false;
    rows::UserRow row;
    row.ID = QStringLiteral("9");
    row.realName = QStringLiteral("王五");
    row.position = QStringLiteral("测试工程师");
    const struct {
        const char* maker;
        MTUserEntityPtr user;
    } cases[] = {
        {"colleague record", MTUserEntity::userCenterRecordToEntity(
                                 QJsonObject{{"imId", "7"}, {"realName", "李静"}, {"post", "客户端工程师"}}, &avatar)},
        {"friend record", MTUserEntity::dicWithUserCenterToFriendEntity(QJsonObject{{"c_imid", "8"}, {"c_name", "赵六"}})},
        {"stored row", MTDatabaseUtil::userFromResult(row)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maker);
        ASSERT_TRUE(c.user);
        const auto copy = c.user->publishedSearchCopy();
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->realName, c.user->realName());
        EXPECT_EQ(copy->position, c.user->position());
        c.user->refreshSearchCopy();
        EXPECT_EQ(c.user->publishedSearchCopy(), copy) << "made again by the snapshot";
    }
}

TEST(SearchIndexTest, GroupsAreFoundByNameOrByAMember)
{
    const auto jing = rosterUser("20002", "李静", "LiJing");
    const auto index = indexOf({jing, rosterUser("20003", "王强", "WangQiang")},
                               {group("g1", "客户端攻坚组", {"20003", "20002"}), group("g2", kDefaultGroupName, {"20003"}),
                                group("g3", "周末羽毛球", {"20003", "99999"})});
    EXPECT_EQ(names(index->searchGroup(QStringLiteral("攻坚"))), QStringList{"客户端攻坚组"});
    // The default name is never matched as text, only through members.
    EXPECT_TRUE(index->searchGroup(QStringLiteral("default")).isEmpty());
    EXPECT_EQ(names(index->searchGroup(QStringLiteral("王强"))),
              (QStringList{"客户端攻坚组", kDefaultGroupName, "周末羽毛球"}));
    // Typed pinyin reaches a member as the roster search does.
    EXPECT_EQ(names(index->searchGroup(QStringLiteral("li"))), QStringList{"客户端攻坚组"});
    EXPECT_EQ(index->memberHits(QStringLiteral("g1"), QStringLiteral("li")), QStringList{"李静"});
    EXPECT_TRUE(index->searchGroup(QString()).isEmpty());
}

TEST(SearchIndexTest, TheServiceSwapsWholeIndexesAndForgetsThemAtLogout)
{
    GKSearch search;
    QList<MTUserEntityPtr> roster{rosterUser("1", "张三", "ZhangSan")};
    QList<MTGroupEntityPtr> groups{group("g1", "张三的群", {"1"})};
    search.setSource([&] { return takenNow(roster, groups); });

    QStringList found;
    bool answered = false;
    search.searchGroup(QStringLiteral("张三"), [&](QList<MTGroupEntityPtr> list) {
        found = names(list);
        answered = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return answered; }));
    EXPECT_EQ(found, QStringList{"张三的群"});

    // A rebuild takes the roster as it is when it runs.
    roster << rosterUser("2", "张四", "ZhangSi");
    search.rebuild();
    test::drainMainQueue();
    search.waitForQueue();
    ASSERT_TRUE(search.currentIndex());
    EXPECT_EQ(search.currentIndex()->userCount(), 2);

    // A build queued before the logout does not come back after it.
    search.rebuild();
    test::drainMainQueue();
    search.clear();
    search.waitForQueue();
    EXPECT_FALSE(search.currentIndex());

    // An empty key gets no answer from the roster search.
    bool emptyAnswered = false;
    search.searchContent(QString(), [&](GKSearch::Found) { emptyAnswered = true; });
    search.waitForQueue();
    test::drainMainQueue();
    EXPECT_FALSE(emptyAnswered);
}


// At the end of the process the worker ends before the tables it reads go: shutDown does not
// wait for it, the build it has is finished once it has ended, and what is asked later queues
// nothing.
TEST(SearchIndexTest, TheWorkerEndsAtShutDownAfterItsBuildAndLaterCallsQueueNothing)
{
    GKSearch search;
    QList<MTUserEntityPtr> roster{rosterUser("1", "张三", "ZhangSan")};
    search.setSource([&] { return takenNow(roster, {}); });
    search.rebuild();
    test::drainMainQueue();
    search.shutDown();
    DispatchQueue::waitForReleased();
    ASSERT_TRUE(search.currentIndex());
    EXPECT_EQ(search.currentIndex()->userCount(), 1);

    bool answered = false;
    roster << rosterUser("2", "张四", "ZhangSi");
    search.rebuild();
    search.searchGroup(QStringLiteral("张"), [&](QList<MTGroupEntityPtr>) { answered = true; });
    search.searchContent(QStringLiteral("张"), [&](GKSearch::Found) { answered = true; });
    search.clear();
    search.waitForQueue();
    test::drainMainQueue();
    EXPECT_FALSE(answered);
    ASSERT_TRUE(search.currentIndex());
    EXPECT_EQ(search.currentIndex()->userCount(), 1);
}


// A burst of changes makes one snapshot once they pause, or at the latest two seconds after the
// first; a search asked meanwhile builds first and finds the newest roster.
TEST(SearchIndexTest, ABurstOfChangesMakesOneSnapshotAndASearchDoesNotWaitForIt)
{
    test::FakeClock clock;
    Clock::setInstance(&clock);
    GKSearch search;
    QList<MTUserEntityPtr> roster{rosterUser("1", "张三", "ZhangSan")};
    int snapshots = 0;
    search.setSource([&] {
        ++snapshots;
        return takenNow(roster, {});
    });
    const auto users = [&] {
        search.waitForQueue();
        return search.currentIndex() ? search.currentIndex()->userCount() : -1;
    };

    search.rebuildSoon();
    clock.advance(GKSearch::kSettleMs - 1);
    search.rebuildSoon();
    clock.advance(GKSearch::kSettleMs - 1);
    test::drainMainQueue();
    EXPECT_EQ(snapshots, 0) << "the changes have not paused yet";
    clock.advance(1);
    EXPECT_EQ(snapshots, 1) << "a pause of kSettleMs after the last change";
    clock.advance(GKSearch::kLongestWaitMs);
    EXPECT_EQ(snapshots, 1);
    EXPECT_EQ(users(), 1);

    // Changes that never pause are built at the longest wait.
    for (int waited = 0; waited < GKSearch::kLongestWaitMs; waited += GKSearch::kSettleMs / 2) {
        search.rebuildSoon();
        clock.advance(GKSearch::kSettleMs / 2);
    }
    EXPECT_EQ(snapshots, 2);

    // A search while a rebuild waits takes the roster as it is now, and the wait ends.
    roster << rosterUser("2", "张四", "ZhangSi");
    search.rebuildSoon();
    QList<MTUserEntityPtr> found;
    bool answered = false;
    search.searchContent(QStringLiteral("张四"), [&](GKSearch::Found f) {
        found = f.users;
        answered = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return answered; }));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first()->ID(), "2");
    EXPECT_EQ(snapshots, 3);
    clock.advance(GKSearch::kLongestWaitMs);
    EXPECT_EQ(snapshots, 3) << "the waiting rebuild was the search's";

    // A logout drops a waiting rebuild.
    search.rebuildSoon();
    search.clear();
    clock.advance(GKSearch::kLongestWaitMs);
    EXPECT_EQ(snapshots, 3);
    EXPECT_EQ(users(), -1);
    Clock::setInstance(nullptr);
}

} // namespace

// The main thread only takes what the snapshot needs; the snapshot itself, a walk over the whole
// roster, is made on the search queue.
TEST(SearchIndexTest, TheSnapshotIsMadeOnTheSearchQueue)
{
    GKSearch search;
    QList<MTUserEntityPtr> roster{rosterUser("1", "张三", "ZhangSan")};
    std::atomic<bool> madeOnMain{true};
    int taken = 0;
    search.setSource([&] {
        ++taken;
        return [&, users = roster] {
            madeOnMain = MainQueue::isCurrent();
            return SearchIndexSource::snapshot(users, {});
        };
    });
    search.rebuild();
    test::drainMainQueue();
    search.waitForQueue();
    EXPECT_EQ(taken, 1);
    EXPECT_FALSE(madeOnMain.load());
    ASSERT_TRUE(search.currentIndex());
    EXPECT_EQ(search.currentIndex()->userCount(), 1);
}
