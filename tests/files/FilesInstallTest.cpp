#include "files/FilesInstall.h"

#include "core/AppFolder.h"
#include "core/GKClientState.h"
#include "core/util/FileCopy.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <unistd.h>

namespace velune::test {

// The client installs its parts while other threads (the secret store's, the bus library's)
// already read the environment: a variable added then moves the table under their getenv.
// The media back end is chosen before, while the process has one thread.
TEST(FilesInstall, ChoosesTheMediaBackEndBeforeAndInstallingLeavesTheEnvironmentAsItFound)
{
    qunsetenv("QT_MEDIA_BACKEND");
    files::prepareProcess();
    EXPECT_EQ(qgetenv("QT_MEDIA_BACKEND"), "ffmpeg");
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    files::prepareProcess();
    EXPECT_EQ(qgetenv("QT_MEDIA_BACKEND"), "gstreamer") << "a back end given by the user stays";

    qunsetenv("QT_MEDIA_BACKEND");
    char** const table = environ;
    const QStringList before = QProcessEnvironment::systemEnvironment().toStringList();
    files::installFiles();
    EXPECT_EQ(environ, table);
    const QStringList after = QProcessEnvironment::systemEnvironment().toStringList();
    QStringList changed;
    for (const QString& entry : after)
        if (!before.contains(entry))
            changed << entry;
    for (const QString& entry : before)
        if (!after.contains(entry))
            changed << QStringLiteral("-") + entry;
    EXPECT_TRUE(changed.isEmpty()) << changed.join(QLatin1Char(' ')).toStdString();
}

// The image caches' folders are made when the account is known, on the looks' queue, so that
// the paths asked for while the chat page draws need no look at the disk.
TEST(FilesInstall, SigningInMakesTheUsersCacheFoldersOffTheGuiThread)
{
    QTemporaryDir dir;
    const QString previous = applicationSupportDirectory();
    setApplicationSupportDirectory(dir.path());
    files::installFiles();
    FileCopy::holdForTesting(true);
    GKClientState::shareInstance().setUserID(QStringLiteral("4242"));
    const QStringList folders{QStringLiteral("NewImageCache/4242"), QStringLiteral("AvatarCache/4242"),
                              QStringLiteral("CollectionCache/4242")};
    for (const QString& folder : folders)
        EXPECT_FALSE(QFileInfo::exists(QDir(dir.path()).filePath(folder))) << "made on the GUI thread";
    FileCopy::holdForTesting(false);
    bool done = false;
    FileCopy::runAsync(FileCopy::Queue::Looks, {}, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    for (const QString& folder : folders)
        EXPECT_TRUE(QFileInfo(QDir(dir.path()).filePath(folder)).isDir()) << folder.toStdString();
    GKClientState::shareInstance().setUserID(QString());
    bool settled = false;
    FileCopy::runAsync(FileCopy::Queue::Looks, {}, [&] { settled = true; });
    ASSERT_TRUE(waitUntil([&] { return settled; }));
    setApplicationSupportDirectory(previous);
}

} // namespace velune::test
