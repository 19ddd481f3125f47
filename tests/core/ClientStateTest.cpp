#include "core/GKClientState.h"
#include "core/GKRootModule.h"
#include "core/NetworkReachability.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace velune;

namespace {

class ClientStateTest : public ::testing::Test {
protected:
    void SetUp() override { GKClientState::shareInstance().resetForTesting(); }
    GKClientState& state = GKClientState::shareInstance();
};

struct Change {
    QString key;
    quint64 newValue;
    quint64 oldValue;
};

class RecordingModule : public GKRootModule {
public:
    std::vector<Change> changes;

protected:
    void observeValueForKeyPath(const QString& key, const QVariant& n, const QVariant& o) override
    {
        changes.push_back({key, n.toULongLong(), o.toULongLong()});
    }
};

} // namespace

TEST_F(ClientStateTest, StartsOfflineOnWiFi)
{
    EXPECT_EQ(state.userState(), 3u);
    EXPECT_EQ(state.networkState(), 0u);
    EXPECT_EQ(state.socketState(), 2u);
    EXPECT_TRUE(state.isOffline());
}

TEST_F(ClientStateTest, EverySetNotifiesWithNewAndOldValues)
{
    QSignalSpy user(&state, &GKClientState::userStateChanged);
    QSignalSpy net(&state, &GKClientState::networkStateChanged);
    QSignalSpy data(&state, &GKClientState::dataStateChanged);
    QSignalSpy id(&state, &GKClientState::userIDChanged);

    state.setUserState(0);
    state.setUserState(0); // unchanged still notifies
    state.setNetworkState(3);
    state.setDataState(0x05);
    state.setUserID(QStringLiteral("10001"));

    ASSERT_EQ(user.count(), 2);
    EXPECT_EQ(user.at(0).at(0).toULongLong(), 0u);
    EXPECT_EQ(user.at(0).at(1).toULongLong(), 3u);
    EXPECT_EQ(user.at(1).at(1).toULongLong(), 0u);
    ASSERT_EQ(net.count(), 1);
    EXPECT_EQ(net.at(0).at(0).toULongLong(), 3u);
    EXPECT_EQ(net.at(0).at(1).toULongLong(), 0u);
    ASSERT_EQ(data.count(), 1);
    EXPECT_EQ(data.at(0).at(0).toULongLong(), 0x05u);
    ASSERT_EQ(id.count(), 1);
    EXPECT_EQ(id.at(0).at(0).toString(), QStringLiteral("10001"));
    EXPECT_TRUE(state.isOffline()); // no network
}

TEST_F(ClientStateTest, StoringOfflineClearsDataStateBeforeUserStateObservers)
{
    state.setUserState(0);
    state.setDataState(0x67);
    std::vector<QString> order;
    std::vector<quint64> oldData;
    auto c1 = QObject::connect(&state, &GKClientState::dataStateChanged, [&](quint64 n, quint64 o) {
        EXPECT_EQ(n, 0u);
        oldData.push_back(o);
        order.push_back(QStringLiteral("data"));
    });
    auto c2 = QObject::connect(&state, &GKClientState::userStateChanged, [&](quint64, quint64) {
        EXPECT_EQ(state.dataState(), 0u);
        order.push_back(QStringLiteral("user"));
    });
    state.setUserState(3);
    state.setUserState(3); // again: clears and notifies again
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    EXPECT_EQ(order, (std::vector<QString>{"data", "user", "data", "user"}));
    EXPECT_EQ(oldData, (std::vector<quint64>{0x67, 0}));
}

TEST_F(ClientStateTest, SilentSetterNotifiesNoUserStateObserverButStillClearsData)
{
    QSignalSpy user(&state, &GKClientState::userStateChanged);
    QSignalSpy data(&state, &GKClientState::dataStateChanged);
    state.setUseStateWithoutObserver(0);
    EXPECT_EQ(state.userState(), 0u);
    EXPECT_EQ(user.count(), 0);
    EXPECT_EQ(data.count(), 0);
    state.setDataState(0x01);
    state.setUseStateWithoutObserver(3);
    EXPECT_EQ(user.count(), 0);
    EXPECT_EQ(state.dataState(), 0u);
    EXPECT_EQ(data.count(), 2);
}

TEST_F(ClientStateTest, ReachabilityReportsMapToNetworkState)
{
    auto backend = std::make_unique<ManualReachabilityBackend>(NetworkReachability::Status::ViaWiFi);
    auto* manual = backend.get();
    NetworkReachability::sharedMonitor().setBackend(std::move(backend));
    manual->setStatus(NetworkReachability::Status::NotReachable);
    EXPECT_EQ(state.networkState(), 3u);
    manual->setStatus(NetworkReachability::Status::ViaWWAN);
    EXPECT_EQ(state.networkState(), 1u);
    manual->setStatus(NetworkReachability::Status::Unknown); // unchanged
    EXPECT_EQ(state.networkState(), 1u);
    manual->setStatus(NetworkReachability::Status::ViaWiFi);
    EXPECT_EQ(state.networkState(), 0u);
}

// The platform reports every change it sees (on the desktop: local, site and online all mean
// Wi-Fi); only a change of the mapped status reaches the client state, so an online user is not
// taken offline and logged in again.
TEST_F(ClientStateTest, AReportWithoutAChangeOfStatusLeavesTheNetworkStateAlone)
{
    auto backend = std::make_unique<ManualReachabilityBackend>(NetworkReachability::Status::ViaWiFi);
    auto* manual = backend.get();
    NetworkReachability::sharedMonitor().setBackend(std::move(backend));
    state.setUserState(0);
    state.setNetworkState(0);
    QSignalSpy network(&state, &GKClientState::networkStateChanged);
    QSignalSpy reports(&NetworkReachability::sharedMonitor(), &NetworkReachability::statusChanged);
    manual->changed();
    manual->setStatus(NetworkReachability::Status::ViaWiFi);
    EXPECT_EQ(reports.count(), 0);
    EXPECT_EQ(network.count(), 0);
    EXPECT_EQ(state.userState(), 0u);

    manual->setStatus(NetworkReachability::Status::NotReachable);
    manual->setStatus(NetworkReachability::Status::NotReachable);
    EXPECT_EQ(reports.count(), 1);
    EXPECT_EQ(state.networkState(), 3u);
    manual->setStatus(NetworkReachability::Status::ViaWiFi);
    EXPECT_EQ(reports.count(), 2);
    EXPECT_EQ(state.networkState(), 0u);
}

TEST_F(ClientStateTest, ModuleObservesOnlyWhatItRegisteredAndStopsWhenGone)
{
    auto module = std::make_unique<RecordingModule>();
    module->registObserveClientState();
    module->registObserveUserOnlineState();
    EXPECT_TRUE(module->observerClientState());
    EXPECT_TRUE(module->observerUserOnlineState());
    EXPECT_FALSE(module->observerNetWorkState());
    EXPECT_FALSE(module->observerDataSate());

    state.setNetworkState(3);
    state.setDataState(0x02);
    state.setUserState(0);
    ASSERT_EQ(module->changes.size(), 1u);
    EXPECT_EQ(module->changes[0].key, QStringLiteral("userState"));
    EXPECT_EQ(module->changes[0].newValue, 0u);
    EXPECT_EQ(module->changes[0].oldValue, 3u);

    auto other = std::make_unique<RecordingModule>();
    other->registObserveNetWorkState();
    other->registObserveDataReadyState();
    module.reset();
    state.setUserState(5);
    state.setNetworkState(0);
    state.setDataState(0x04);
    ASSERT_EQ(other->changes.size(), 2u);
    EXPECT_EQ(other->changes[0].key, QStringLiteral("networkState"));
    EXPECT_EQ(other->changes[1].key, QStringLiteral("dataState"));
    EXPECT_EQ(other->changes[1].oldValue, 0x02u);
}
