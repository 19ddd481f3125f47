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
    // must not wait, yet sees each write as soon as it was asked, in the order asked.
    std::promise<void> release;
    store.currentQueue()->inDatabaseAsync([until = release.get_future().share()](DbConnection&) { until.wait(); });
    const MainThreadWaitFails guard;
    store.changeFileInfoInBackground("f1", [](VLFileEntityPtr stored) {
        stored->setFileState(filestate::downed);
        return stored;
    }, {});
    store.inserFileInfoInBackground(record("f2", "1003", filestate::uploading), {});
    store.inserFileInfoInBackground(record("f3", "1004", filestate::uploading), {});
    store.removeFileInfoWithSessionIdInBackground("1004");
    store.changeFileInfoInBackground("f9", [](VLFileEntityPtr none) { return none; }, {});
    ASSERT_TRUE(store.cachedFileInfo("f1"));
    EXPECT_EQ(store.cachedFileInfo("f1")->fileState(), filestate::downed);
    ASSERT_TRUE(store.cachedFileInfo("f2"));
    EXPECT_EQ(store.cachedFileInfo("f2")->fileState(), filestate::uploading);
    EXPECT_FALSE(store.cachedFileInfo("f3")) << "its session's records were removed after it";
    EXPECT_FALSE(store.cachedFileInfo("f9")) << "a change that writes nothing shows nothing";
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

// An upload's end writes its state and draws the message at once: the drawing must show the
// state just written, and a write that ran late must not cover a newer one.
TEST_F(FileRecords, AReadAfterAWriteShowsItAndAnOlderResultNeverCoversANewerOne)
{
    auto& store = openStore();
    ASSERT_TRUE(store.inserFileInfo(record("up", "1002", filestate::waitUpload)));
    const auto setState = [&](const QString& state, std::function<void(VLFileEntityPtr)> done = {}) {
        store.changeFileInfoInBackground("up", [state](VLFileEntityPtr stored) {
            if (stored)
                stored->setFileState(state);
            return stored;
        }, std::move(done));
    };
    const auto state = [&] {
        const VLFileEntityPtr shown = store.cachedFileInfo("up");
        return (shown ? shown->fileState() : QStringLiteral("none")).toStdString();
    };

    std::promise<void> first;
    std::promise<void> second;
    const auto hold = [&](std::promise<void>& until) {
        store.currentQueue()->inDatabaseAsync([until = until.get_future().share()](DbConnection&) { until.wait(); });
    };
    const MainThreadWaitFails guard;
    hold(first);
    bool uploadingWritten = false;
    setState(filestate::uploading, [&](VLFileEntityPtr stored) { uploadingWritten = stored != nullptr; });
    EXPECT_EQ(state(), filestate::uploading.toStdString());
    hold(second);
    setState(filestate::uploaded);
    EXPECT_EQ(state(), filestate::uploaded.toStdString()) << "read right after its write";

    // The older write runs; the newer one still waits behind the second hold.
    first.set_value();
    ASSERT_TRUE(waitUntil([&] { return uploadingWritten; }));
    EXPECT_EQ(state(), filestate::uploaded.toStdString()) << "covered by the older result";
    second.set_value();
    bool drained = false;
    store.loadFileInfosWithFileids({"up"}, [&](const QList<VLFileEntityPtr>& found) {
        drained = true;
        ASSERT_EQ(found.size(), 1);
        ASSERT_TRUE(found.first());
        EXPECT_EQ(found.first()->fileState(), filestate::uploaded);
    });
    ASSERT_TRUE(waitUntil([&] { return drained; }));
    EXPECT_EQ(state(), filestate::uploaded.toStdString());
}
