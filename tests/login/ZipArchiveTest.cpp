/*
 * Checks unpacking with archives that the tests write themselves through minizip into a temporary
 * folder. One test puts entry names straight to the name check; the others unpack whole archives
 * and look at what is on the disk afterwards. A refused or damaged archive must leave no
 * destination folder behind, even if some of its entries were good.
 */
#include "login/ZipArchive.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <minizip/zip.h>

#include <utility>
#include <vector>

using namespace velune;

namespace {

// Writes an archive with the given (name, contents) entries.
void makeZip(const QString& path, const std::vector<std::pair<QByteArray, QByteArray>>& entries)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    // A fatal assertion leaves only this helper, not the calling test, which then goes on and
    // fails at its own checks.
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, data] : entries) {
        zip_fileinfo info{};
        ASSERT_EQ(zipOpenNewFileInZip64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                        Z_DEFAULT_COMPRESSION, 0),
                  ZIP_OK);
        zipWriteInFileInZip(zip, data.constData(), unsigned(data.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
}

} // namespace

TEST(ZipArchiveTest, EntryNamesThatEscapeTheFolderAreRefused)
{
    // The check goes by path components, not by the mere presence of dots: "a..b/file..txt"
    // passes, while "a/.." is refused although it would only lead back to the folder itself.
    // Backslashes count as separators and drive letters are refused too.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"index.html", true},        {"css/app.css", true},     {"dir/", true},
        {"a..b/file..txt", true},    {"../evil", false},        {"a/../../evil", false},
        {"a/..", false},             {"/etc/passwd", false},    {"\\windows\\x", false},
        {"C:\\x.txt", false},        {"a\\..\\..\\x", false},   {"", false},
    };
    for (const auto& [name, safe] : cases)
        EXPECT_EQ(ZipArchive::isSafeEntryName(QString::fromUtf8(name)), safe) << name;
}

TEST(ZipArchiveTest, UnpacksNestedEntriesAndRefusesAWholeArchiveWithOneBadEntry)
{
    QTemporaryDir dir;
    const QString good = dir.filePath("good.zip"), bad = dir.filePath("bad.zip");
    makeZip(good, {{"index.html", "<html></html>"}, {"img/", ""}, {"img/a.png", QByteArray(5000, 'x')}});
    // The good entry comes first, so an unpacker that writes entries as it meets them would
    // already have made the folder before reaching the bad name.
    makeZip(bad, {{"ok.txt", "fine"}, {"../escaped.txt", "gotcha"}});

    const QString out = dir.filePath("deep/out");
    ASSERT_TRUE(ZipArchive::unzipFileAtPath(good, out));
    QFile page(out + "/index.html");
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    EXPECT_EQ(page.readAll(), "<html></html>");
    EXPECT_EQ(QFileInfo(out + "/img/a.png").size(), 5000);

    QString error;
    const QString refused = dir.filePath("deep/refused");
    EXPECT_FALSE(ZipArchive::unzipFileAtPath(bad, refused, &error));
    EXPECT_TRUE(error.contains("../escaped.txt"));
    EXPECT_FALSE(QFileInfo::exists(refused));
    // "../escaped.txt" seen from deep/refused is deep/escaped.txt; the next check covers one level
    // further up.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("deep/escaped.txt")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("escaped.txt")));
}

TEST(ZipArchiveTest, DamagedOrMissingArchiveLeavesNoFolder)
{
    QTemporaryDir dir;
    const QString zip = dir.filePath("a.zip");
    QByteArray noise(200000, Qt::Uninitialized);
    quint32 x = 12345;
    // A fixed seed gives the same bytes on each run, and taking the top eight bits gives data that
    // hardly compresses. The packed entry therefore stays far longer than the 1000 bytes skipped
    // below.
    for (auto& c : noise) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    makeZip(zip, {{"big.bin", noise}});
    QFile f(zip);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // indexOf finds the first mention of the name, in the local header before the data, not the
    // later one in the central directory. The archive's structure stays intact and only the
    // contents are wrong.
    bytes[bytes.indexOf("big.bin") + 1000] ^= 0x5a; // inside the compressed data
    // readAll left the position at the end; without the seek the changed copy would be appended to
    // the old bytes.
    f.seek(0);
    f.write(bytes);
    f.close();
    EXPECT_FALSE(ZipArchive::unzipFileAtPath(zip, dir.filePath("out")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out")));
    EXPECT_FALSE(ZipArchive::unzipFileAtPath(dir.filePath("missing.zip"), dir.filePath("out2")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out2")));
}
