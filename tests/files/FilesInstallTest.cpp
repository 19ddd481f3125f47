#include "files/FilesInstall.h"

#include <gtest/gtest.h>

#include <QProcessEnvironment>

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

} // namespace velune::test
