// The open dialogs start in a folder of the user's, never in the program's working folder.

#include "ui/FileDialogFolders.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace velune {
namespace {

// Points HOME at a fresh temporary folder for the length of a test, so the answers depend on the
// folders the test makes and not on the machine's own.
class FileDialogFoldersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        oldHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
    }
    // Runs before the members are destroyed, so HOME is put back before the temporary folder is
    // deleted.
    void TearDown() override { qputenv("HOME", oldHome); }
    QString at(const QString& name) const { return QDir(home.path()).filePath(name); }

    QTemporaryDir home;
    QByteArray oldHome;
};

TEST_F(FileDialogFoldersTest, PicturesOrDocumentsThenTheLastFolderUsedAndHomeAsTheLastResort)
{
    EXPECT_EQ(FileDialogFolders::openFolder(true), home.path()) << "no Pictures, no Documents: home";
    ASSERT_TRUE(QDir().mkpath(at("Documents")));
    EXPECT_EQ(FileDialogFolders::openFolder(true), at("Documents"));
    EXPECT_EQ(FileDialogFolders::openFolder(false), at("Documents"));
    ASSERT_TRUE(QDir().mkpath(at("Pictures")));
    // Pictures is preferred when the argument is true; with false, Documents stays the answer
    // although Pictures now exists.
    EXPECT_EQ(FileDialogFolders::openFolder(true), at("Pictures"));
    EXPECT_EQ(FileDialogFolders::openFolder(false), at("Documents"));

    ASSERT_TRUE(QDir().mkpath(at("work/shots")));
    QFile chosen(at("work/shots/a.png"));
    ASSERT_TRUE(chosen.open(QIODevice::WriteOnly));
    chosen.close();
    // Takes the path of the chosen file and keeps its folder, which then comes first for both
    // kinds of dialog.
    FileDialogFolders::remember(chosen.fileName());
    EXPECT_EQ(FileDialogFolders::openFolder(true), at("work/shots"));
    EXPECT_EQ(FileDialogFolders::openFolder(false), at("work/shots"));

    // A folder that went away is not offered.
    ASSERT_TRUE(QDir(at("work")).removeRecursively());
    // With work/shots gone the usual order applies again, and Pictures still exists.
    EXPECT_EQ(FileDialogFolders::openFolder(true), at("Pictures"));
}

} // namespace
} // namespace velune
