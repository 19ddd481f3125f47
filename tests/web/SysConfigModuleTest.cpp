#include "web/MTSysConfigModule.h"

#include "db/StoreFixture.h"

namespace velune {
namespace {

class SysConfigModuleTest : public test::StoreFixture {
protected:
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
    auto& cache = MTSysConfigModule::shareInstance();
    EXPECT_EQ(cache.getSysConfigEntity("friend"), nullptr);

    cache.addSysConfigEntitiesToDBAndMaintainWithsysConfigName("friend", "100");
    cache.addSysConfigEntitiesToDBAndMaintainWithsysConfigName("friend", "200");
    EXPECT_EQ(column("SELECT time FROM SysConfig WHERE name = 'friend'"), QStringList{"200"});
    EXPECT_EQ(cache.getSysConfigEntity("friend")->sysConfigValue(), "200");

    // Callers change the cached item, then write it through.
    auto item = cache.getSysConfigEntity("friend");
    item->setSysConfigValue("300");
    EXPECT_TRUE(cache.updateSysConfigValueWithSysConfigName(item));
    EXPECT_EQ(column("SELECT time FROM SysConfig WHERE name = 'friend'"), QStringList{"300"});

    // The next user starts empty; the load fills the cache from the table.
    MTSysConfigModule::removeSysConfig();
    auto& fresh = MTSysConfigModule::shareInstance();
    EXPECT_EQ(fresh.getSysConfigEntity("friend"), nullptr);
    fresh.getSysConfigFromLocal();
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
    cache.getSysConfigFromLocal();
    int cached = 0;
    for (int i = 0; i < 10'005; ++i)
        cached += cache.getSysConfigEntity(QString::number(i)) != nullptr;
    EXPECT_EQ(cached, 10'000);
}

} // namespace
} // namespace velune
