// The chat page reads file records while it draws, on the GUI thread: from memory, never
// waiting for the store's queue, and the same as the table holds.

#include "db/StoreFixture.h"
#include "model/SmallRecords.h"
#include "support/MainThreadWaitGuard.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <future>

using namespace velune;
using namespace velune::test;

namespace {

class FileRecords : public StoreFixture {};

VLFileEntityPtr record(const QString& id, const QString& session, const QString& state)
{
    auto file = std::make_shared<VLFileEntity>();
    file->setFileID(id);
    file->setSessionId(session);
    file->setFilename(id + ".pdf");
    file->setFileState(state);
    return file;
}

} // namespace

TEST_F(FileRecords, TheGuiThreadReadsThemFromMemoryWhileTheStoreIsBusy)
{
    // An earlier run's record is known once the store has opened.
    openStore();
    ASSERT_TRUE(store().inserFileInfo(record("f1", "1002", filestate::downFail)));
    m_store.reset();
    auto& store = openStore();
    ASSERT_TRUE(waitUntil([&] { return store.cachedFileInfo("f1") != nullptr; }));
    EXPECT_EQ(store.cachedFileInfo("f1")->fileState(), filestate::downFail);

    // Hold the queue: every write below waits behind the hold, and a read on the GUI thread
    // must not.
    std::promise<void> release;
    store.currentQueue()->inDatabaseAsync([until = release.get_future().share()](DbConnection&) { until.wait(); });
    const MainThreadWaitFails guard;
    store.changeFileInfoInBackground("f1", [](VLFileEntityPtr stored) {
        stored->setFileState(filestate::downed);
        return stored;
    }, {});
    store.inserFileInfoInBackground(record("f2", "1003", filestate::uploading), {});
    store.removeFileInfoWithSessionIdInBackground("1004");
    EXPECT_EQ(store.cachedFileInfo("f1")->fileState(), filestate::downFail) << "the change is not stored yet";
    EXPECT_FALSE(store.cachedFileInfo("f2"));
    release.set_value();

    // Each change shows once its row is written, and removals with theirs.
    ASSERT_TRUE(waitUntil([&] { return store.cachedFileInfo("f2") != nullptr; }));
    EXPECT_EQ(store.cachedFileInfo("f1")->fileState(), filestate::downed);
    EXPECT_EQ(store.cachedFileInfo("f2")->sessionId(), "1003");
    store.removeFileInfoWithSessionIdInBackground("1003");
    ASSERT_TRUE(waitUntil([&] { return store.cachedFileInfo("f2") == nullptr; }));
    bool cleaned = false;
    store.cleanFileTableInBackground([&](bool ok) { cleaned = ok; });
    ASSERT_TRUE(waitUntil([&] { return cleaned; }));
    EXPECT_FALSE(store.cachedFileInfo("f1"));
}
