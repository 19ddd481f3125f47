#include "web/MTSysConfigModule.h"

#include "db/StoreFixture.h"
#include "support/MainThreadWaitGuard.h"
#include "support/TestUtil.h"

namespace velune {
namespace {

class SysConfigModuleTest : public test::StoreFixture {
protected:
    // The load, as the sign-in asks it: on the store's queue, the cache filled on the main thread.
    static void load(MTSysConfigModule& cache)
    {
        bool loaded = false;
        cache.getSysConfigFromLocal([&] { loaded = true; });
        ASSERT_TRUE(test::waitUntil([&] { return loaded; }));
    }

    void SetUp() override
    {
        StoreFixture::SetUp();
        MTSysConfigModule::removeSysConfig();
        MTSysConfigModule::setStore(&openStore());
    }
    void TearDown() override
    {
        MTSysConfigModule::removeSysConfig();
        MTSysConfigModule::setStore(nullptr);
        StoreFixture::TearDown();
    }
};

TEST_F(SysConfigModuleTest, StoresLoadsAndUpdatesMarkers)
{
    const test::MainThreadWaitFails guard; // none of it waits for the store
    auto& cache = MTSysConfigModule::shareInstance();
    EXPECT_EQ(cache.getSysConfigEntity("friend"), nullptr);

    cache.addSysConfigEntitiesToDBAndMaintainWithsysConfigName("friend", "100");
    cache.addSysConfigEntitiesToDBAndMaintainWithsysConfigName("friend", "200");
    EXPECT_EQ(column("SELECT time FROM SysConfig WHERE name = 'friend'"), QStringList{"200"});
    EXPECT_EQ(cache.getSysConfigEntity("friend")->sysConfigValue(), "200");

    // Callers change the cached item, then write it through.
    auto item = cache.getSysConfigEntity("friend");
    item->setSysConfigValue("300");
    cache.updateSysConfigValueWithSysConfigName(item);
    EXPECT_EQ(column("SELECT time FROM SysConfig WHERE name = 'friend'"), QStringList{"300"});

    // The next user starts empty; the load fills the cache from the table.
    MTSysConfigModule::removeSysConfig();
    auto& fresh = MTSysConfigModule::shareInstance();
    EXPECT_EQ(fresh.getSysConfigEntity("friend"), nullptr);
    load(fresh);
    ASSERT_NE(fresh.getSysConfigEntity("friend"), nullptr);
    EXPECT_EQ(fresh.getSysConfigEntity("friend")->sysConfigValue(), "300");
}

TEST_F(SysConfigModuleTest, LaterItemsOfOneNameWin)
{
    auto& cache = MTSysConfigModule::shareInstance();
    cache.addMaintainSysConfigEntities({MTSysConfigEntity::initWithsysConfigName("a", "1"),
                                        MTSysConfigEntity::initWithsysConfigName("a", "2"), nullptr});
    EXPECT_EQ(cache.getSysConfigEntity("a")->sysConfigValue(), "2");
    EXPECT_TRUE(column("SELECT time FROM SysConfig").isEmpty()); // the memory cache only
}

TEST_F(SysConfigModuleTest, LoadReadsAtMostTenThousandRows)
{
    store().inTransaction([](DbConnection& db, bool&) {
        for (int i = 0; i < 10'005; ++i)
            db.executeUpdate("INSERT INTO SysConfig (name, time) VALUES(?,?)", {QString::number(i), "t"});
    });
    auto& cache = MTSysConfigModule::shareInstance();
    load(cache);
    int cached = 0;
    for (int i = 0; i < 10'005; ++i)
        cached += cache.getSysConfigEntity(QString::number(i)) != nullptr;
    EXPECT_EQ(cached, 10'000);
}

// The load ends on the main thread after what was asked meanwhile: a marker set then is newer
// than the row read, and a load for a user signed out since fills nobody's cache.
TEST_F(SysConfigModuleTest, ALoadOnItsWayNeitherCoversANewerMarkerNorFillsTheNextUsersCache)
{
    const test::MainThreadWaitFails guard;
    auto& cache = MTSysConfigModule::shareInstance();
    cache.addSysConfigInBackground("friend", "100");
    cache.addSysConfigInBackground("88", "7");
    MTSysConfigModule::removeSysConfig();

    auto& next = MTSysConfigModule::shareInstance();
    bool loaded = false;
    next.getSysConfigFromLocal([&] { loaded = true; });
    next.addSysConfigInBackground("friend", "200");
    EXPECT_EQ(next.getSysConfigEntity("88"), nullptr) << "not read yet";
    ASSERT_TRUE(test::waitUntil([&] { return loaded; }));
    EXPECT_EQ(next.getSysConfigEntity("friend")->sysConfigValue(), "200");
    ASSERT_NE(next.getSysConfigEntity("88"), nullptr);
    EXPECT_EQ(next.getSysConfigEntity("88")->sysConfigValue(), "7");

    bool stale = false;
    next.getSysConfigFromLocal([&] { stale = true; });
    MTSysConfigModule::removeSysConfig();
    auto& after = MTSysConfigModule::shareInstance();
    bool drained = false;
    after.getSysConfigFromLocal([&] { drained = true; });
    ASSERT_TRUE(test::waitUntil([&] { return drained; }));
    EXPECT_FALSE(stale);
}

} // namespace
} // namespace velune
