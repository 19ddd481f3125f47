#pragma once

#include "db/MTDatabaseUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

namespace velune::test {

// Holds the store's queue busy until released: bounded, so that code that does wait for the
// store still ends, and the test then fails on outwaited. Writes asked before it are committed
// first.
struct StoreHold {
    std::promise<void> released;
    std::shared_ptr<std::atomic<bool>> outwaited = std::make_shared<std::atomic<bool>>(false);
    bool isReleased = false;
    void release()
    {
        if (!isReleased)
            released.set_value();
        isReleased = true;
    }
    ~StoreHold() { release(); }
};

inline std::unique_ptr<StoreHold> holdStore()
{
    auto hold = std::make_unique<StoreHold>();
    const auto queue = MTDatabaseUtil::instance().currentQueue();
    EXPECT_TRUE(queue);
    if (!queue)
        return hold;
    // A group of writes still open would take in writes asked during the hold: let it commit.
    queue->inDatabase([](DbConnection&) {});
    queue->inDatabaseAsync([until = hold->released.get_future().share(), outwaited = hold->outwaited](DbConnection&) {
            *outwaited = until.wait_for(std::chrono::seconds(5)) == std::future_status::timeout;
        });
    return hold;
}

// A store of the test's own, opened for the account given and closed when the test ends.
struct OwnStore {
    explicit OwnStore(const QString& cUserId, const QString& imId, const QVariantList& companies = {})
    {
        MTDatabaseUtil& store = MTDatabaseUtil::instance();
        store.setAccountProvider([cUserId, imId, companies] {
            MTDatabaseAccount account;
            account.cUserId = cUserId;
            account.imId = imId;
            account.companyList = companies;
            return account;
        });
        store.openCurrentUserDB();
    }
    ~OwnStore()
    {
        MTDatabaseUtil::instance().closeCurrentUserDB();
        MTDatabaseUtil::instance().setAccountProvider({});
    }
    OwnStore(const OwnStore&) = delete;
    OwnStore& operator=(const OwnStore&) = delete;
};

} // namespace velune::test
