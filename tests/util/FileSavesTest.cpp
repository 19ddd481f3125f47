#include "core/util/FileSaves.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <thread>

using namespace velune;

namespace {

QByteArray onDisk(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

struct Held {
    Held() { FileSaves::holdForTesting(true); }
    ~Held() { release(); }
    void release()
    {
        FileSaves::holdForTesting(false);
        FileSaves::waitForSaves();
    }
};

} // namespace

// A save returns while the disk is busy; reads meanwhile see the newest bytes; the disk ends
// with the last save of each path, and a file in a missing folder gets its folder.
TEST(FileSaves, ReturnAtOnceAndReadsSeeTheNewestUntilTheDiskHasIt)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("deep/er/a.json");
    const QString b = dir.filePath("b.json");
    {
        Held held;
        std::atomic<bool> returned{false};
        std::thread caller([&] {
            FileSaves::save(a, "a1", "test");
            FileSaves::save(b, "b1", "test");
            FileSaves::save(a, "a2", "test");
            returned = true;
        });
        caller.join(); // a save that waited for the disk would never come back while held
        EXPECT_TRUE(returned);
        EXPECT_EQ(onDisk(a), "<none>");
        EXPECT_EQ(FileSaves::read(a).value_or("<none>"), "a2");
        EXPECT_EQ(FileSaves::read(b).value_or("<none>"), "b1");
        EXPECT_TRUE(FileSaves::exists(a));
        held.release();
    }
    EXPECT_EQ(onDisk(a), "a2");
    EXPECT_EQ(onDisk(b), "b1");
    EXPECT_EQ(FileSaves::read(a).value_or("<none>"), "a2");
    EXPECT_FALSE(FileSaves::exists(dir.filePath("never.json")));
    EXPECT_FALSE(FileSaves::read(dir.filePath("never.json")));
    EXPECT_FALSE(FileSaves::read(QString()));
}

// A save that cannot be made leaves the file as it was, and the reads go back to the disk.
TEST(FileSaves, ASaveThatFailsLeavesTheOldFile)
{
    QTemporaryDir dir;
    const QString blocker = dir.filePath("plain");
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    const QString inside = blocker + "/c.json"; // a file where its folder should be
    FileSaves::save(inside, "c", "test");
    FileSaves::waitForSaves();
    EXPECT_FALSE(FileSaves::read(inside));
    EXPECT_EQ(onDisk(blocker), "x");
}
