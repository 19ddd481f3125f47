#include "core/defaults/UserDefaults.h"

#include "support/TestUtil.h"

#include <QFile>
#include <QLockFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace velune;

namespace {

QByteArray fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What is set is read back at once and reaches the file; a removal takes the keys below it.
TEST(UserDefaultsTest, ValuesAreReadBackAtOnceAndKeptInTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("UserDefaults.ini"));
    {
        UserDefaults defaults(path);
        defaults.setValue(QStringLiteral("name"), QStringLiteral("王晓明"));
        defaults.setValue(QStringLiteral("map"), QVariantMap{{"a", 1}});
        defaults.setValue(QStringLiteral("group/one"), 1);
        defaults.setValue(QStringLiteral("group/two"), 2);
        defaults.setValue(QStringLiteral("groupie"), 3);
        EXPECT_EQ(defaults.string(QStringLiteral("name")), QStringLiteral("王晓明"));
        EXPECT_EQ(defaults.value(QStringLiteral("map")).toMap(), (QVariantMap{{"a", 1}}));
        defaults.remove(QStringLiteral("group"));
        EXPECT_FALSE(defaults.value(QStringLiteral("group/one")).isValid());
        EXPECT_FALSE(defaults.value(QStringLiteral("group/two")).isValid());
        EXPECT_EQ(defaults.value(QStringLiteral("groupie")).toInt(), 3);
        defaults.synchronize();
    }
    DispatchQueue::waitForReleased(); // the last write is done once its queue has ended
    UserDefaults again(path);
    EXPECT_EQ(again.string(QStringLiteral("name")), QStringLiteral("王晓明"));
    EXPECT_EQ(again.value(QStringLiteral("map")).toMap(), (QVariantMap{{"a", 1}}));
    EXPECT_FALSE(again.value(QStringLiteral("group/one")).isValid());
    EXPECT_EQ(again.value(QStringLiteral("groupie")).toInt(), 3);
    again.remove(QString());
    EXPECT_FALSE(again.value(QStringLiteral("name")).isValid());
}

// Writing the file locks it and syncs it to the disk; the caller does not wait for that.
TEST(UserDefaultsTest, WritingTheFileDoesNotHoldTheCaller)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("UserDefaults.ini"));
    UserDefaults defaults(path);
    defaults.setValue(QStringLiteral("before"), 1);
    defaults.synchronize();
    ASSERT_TRUE(test::waitUntil([&] { return fileText(path).contains("before"); }, 60000));

    // The file's lock, taken here, keeps any writer waiting until it is let go; a watchdog lets
    // it go should the caller be the one waiting.
    auto lock = std::make_shared<QLockFile>(path + QStringLiteral(".lock"));
    ASSERT_TRUE(lock->tryLock(60000)); // the first write may still hold it
    std::atomic<bool> outwaited{false};
    std::promise<void> stop;
    std::thread watchdog([&outwaited, lock, stopped = stop.get_future()] {
        if (stopped.wait_for(std::chrono::seconds(15)) == std::future_status::timeout) {
            outwaited = true;
            lock->unlock();
        }
    });
    defaults.setValue(QStringLiteral("after"), QStringLiteral("等一下"));
    defaults.synchronize();
    EXPECT_FALSE(outwaited.load()) << "the caller waited for the file";
    EXPECT_EQ(defaults.string(QStringLiteral("after")), QStringLiteral("等一下"));
    stop.set_value();
    watchdog.join();
    lock->unlock();
    ASSERT_TRUE(test::waitUntil([&] { return fileText(path).contains("after"); }, 60000));
}

} // namespace
