/*
 * Exercises the helpers that place, name, check, measure and replace files, mostly against real
 * files in temporary folders. Session folders are built from the signed-in user, here 1001, and a
 * session id, and free names are then looked for inside them. Server time, user centre id and the
 * message display come from functions that a test installs for the whole process, so the fixture
 * takes them out after each test. Tests that change HOME or XDG_CACHE_HOME put the former value
 * back at their end.
 */
#include "UtilFixture.h"

#include "core/UtilTools.h"
#include "core/util/UtilTexts.h"
#include "core/util/UtilToolsFiles.h"
#include "support/TestUtil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <optional>

using namespace velune;
using velune::test::UtilFixture;

class SessionFiles : public UtilFixture {
protected:
    void TearDown() override
    {
        // Done before the base class cleans up. The presenter installed by the sending test refers
        // to a local list of that test, so it must not stay in place afterwards.
        UtilTools::setServerTimeMillisecondSource({});
        UtilTools::setUserCenterIdSource({});
        UtilTools::setHudPresenter({});
        UtilFixture::TearDown();
    }
};

TEST_F(SessionFiles, SessionFoldersAndTheirIds)
{
    EXPECT_EQ(UtilTools::getCurrentUserSessionPathWithSessionId(QStringLiteral("2001"), QStringLiteral("FileCache")),
              appPath("FileCache/1001/messageTemp/2001"));
    // The call above only puts the path together; not even the top folder has been made.
    EXPECT_FALSE(QFileInfo::exists(appPath("FileCache")));
    // "collect_" followed by digits is accepted too, besides the two forms named further down.
    EXPECT_EQ(UtilTools::getCurrentUserSessionPathWithSessionId(QStringLiteral("collect_1001"), QStringLiteral("VideoCache")),
              appPath("VideoCache/1001/messageTemp/collect_1001"));

    // The flag picks the last folder: true gives imOpenData, false gives imFile. Unlike the call
    // above, this one also makes the folder.
    const QString sent = UtilTools::getFilePathwithSessionId(QStringLiteral("group_12"), true, QStringLiteral("FileCache"));
    EXPECT_EQ(sent, appPath("FileCache/1001/messageTemp/group_12/imOpenData"));
    EXPECT_TRUE(QFileInfo(sent).isDir());
    EXPECT_EQ(UtilTools::getFilePathwithSessionId(QStringLiteral("7"), false, QStringLiteral("VideoCache")),
              appPath("VideoCache/1001/messageTemp/7/imFile"));

    const QString history = UtilTools::getGroupFileHistoryWithSessionId(QStringLiteral("group_12"));
    EXPECT_EQ(history, appPath("GroupFileHistory/1001/group_12/groupFileDownDataSource"));
    EXPECT_FALSE(QFileInfo::exists(appPath("GroupFileHistory/1001/group_12"))) << "only the path is given";

    // Session ids are digits or "group_" and digits; anything else gives no path and no folder.
    for (const char* bad : {"", "../1", "1/..", "group_", "group_1/../2", "12a", "/etc", "collect_", "collect_../1"}) {
        // The id becomes a folder name, so "../1" or "group_1/../2" would lead out of the user's
        // own folder. Such ids are refused with a null path, not tidied into something usable.
        const QString sid = QString::fromLatin1(bad);
        EXPECT_TRUE(UtilTools::getCurrentUserSessionPathWithSessionId(sid, QStringLiteral("FileCache")).isNull()) << bad;
        EXPECT_TRUE(UtilTools::getFilePathwithSessionId(sid, true, QStringLiteral("FileCache")).isNull()) << bad;
        EXPECT_TRUE(UtilTools::getGroupFileHistoryWithSessionId(sid).isNull()) << bad;
    }
    // The user id is a level of its own in these paths, so without one there is no path to give.
    GKClientState::shareInstance().setUserID(QString());
    EXPECT_TRUE(UtilTools::getFilePathwithSessionId(QStringLiteral("2001"), true, QStringLiteral("FileCache")).isNull());
}

TEST_F(SessionFiles, OlderPerChatFolderUsesTheUserCentreIdUnderCaches)
{
    QTemporaryDir caches;
    const QByteArray previous = qgetenv("XDG_CACHE_HOME");
    // Qt takes the cache folder from this variable on Linux, which keeps the test out of the real
    // one.
    qputenv("XDG_CACHE_HOME", caches.path().toUtf8());
    EXPECT_TRUE(UtilTools::getFilePathwithSessionId(QStringLiteral("5")).isNull()); // nobody signed in
    // This overload files by the user centre id, so the path has 77 where the other overload has
    // 1001.
    UtilTools::setUserCenterIdSource([] { return QStringLiteral("77"); });
    const QString folder = UtilTools::getFilePathwithSessionId(QStringLiteral("5"));
    EXPECT_EQ(folder, caches.path() + QStringLiteral("/imFile/77/5"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    qputenv("XDG_CACHE_HOME", previous);
}

TEST_F(SessionFiles, FreeNames)
{
    const struct {
        std::vector<const char*> present;
        const char* wanted;
        // Counting starts at 1 and stops at the first free number, placed before the last
        // extension: "x.tar.gz" gives "x.tar-1.gz". A trailing ".qeltdownload" is kept together
        // with the extension before it, so the number goes in front of ".pdf". A hyphen already in
        // the name, as in "my-file", is not taken for a counter.
        const char* expected;
    } cases[] = {
        {{}, "a.txt", "a.txt"},
        {{"a.txt"}, "a.txt", "a-1.txt"},
        {{"a.txt", "a-1.txt"}, "a.txt", "a-2.txt"},
        {{"my-file.txt"}, "my-file.txt", "my-file-1.txt"},
        {{"my-file.txt", "my-file-1.txt"}, "my-file.txt", "my-file-2.txt"},
        {{"notes"}, "notes", "notes-1"},
        {{"notes", "notes-1"}, "notes", "notes-2"},
        {{"a.pdf.qeltdownload"}, "a.pdf.qeltdownload", "a-1.pdf.qeltdownload"},
        {{"a.pdf.qeltdownload", "a-1.pdf.qeltdownload"}, "a.pdf.qeltdownload", "a-2.pdf.qeltdownload"},
        {{"x.tar.gz"}, "x.tar.gz", "x.tar-1.gz"},
        // Names from peers never leave their folder.
        {{}, "../x", "x"},
        {{}, "/etc/passwd", "passwd"},
        {{}, "a/../../b", "b"},
        {{}, "..\\..\\c.txt", "c.txt"},
        {{}, "..", "_"},
        {{"x"}, "../../x", "x-1"},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so files made for one case cannot occupy names in the next.
        QTemporaryDir home;
        for (const char* name : c.present)
            touch(home.filePath(QString::fromLatin1(name)));
        // The result holds the bare name and the full path. Folder parts of the wanted name, with
        // either kind of slash, are dropped before the search, which is why "../../x" meets the
        // existing "x" and becomes "x-1".
        const auto free = UtilTools::legalFileNameWithName(QString::fromLatin1(c.wanted), home.path());
        EXPECT_EQ(free.name, QString::fromLatin1(c.expected)) << c.wanted;
        EXPECT_EQ(free.file, home.filePath(QString::fromLatin1(c.expected))) << c.wanted;
    }
}

TEST_F(SessionFiles, FreeNameInAChatFolderAndInDownloads)
{
    const QString sent = UtilTools::getFilePathwithSessionId(QStringLiteral("9"), true, QStringLiteral("FileCache"));
    touch(sent + QStringLiteral("/r.doc"));
    EXPECT_TRUE(UtilTools::isFileName(QStringLiteral("r.doc"), QStringLiteral("9"), true, QStringLiteral("FileCache")));
    // The file lies in the folder for sent files, so a look in the other folder of the same
    // session does not find it.
    EXPECT_FALSE(UtilTools::isFileName(QStringLiteral("r.doc"), QStringLiteral("9"), false, QStringLiteral("FileCache")));
    EXPECT_EQ(UtilTools::getFileName(QStringLiteral("r.doc"), QStringLiteral("9"), true, QStringLiteral("FileCache")),
              QStringLiteral("r-1.doc"));
    // Reduced to "r.doc" first. That name is free in the folder for received files, so it gets no
    // number.
    EXPECT_EQ(UtilTools::getFileName(QStringLiteral("../../r.doc"), QStringLiteral("9"), false, QStringLiteral("FileCache")),
              QStringLiteral("r.doc"));

    QTemporaryDir home;
    const QByteArray previousHome = qgetenv("HOME");
    // The Downloads folder is found through HOME, so the test brings its own.
    qputenv("HOME", home.path().toUtf8());
    QDir().mkpath(home.filePath(QStringLiteral("Downloads")));
    const QString first = UtilTools::downloadPathByName(QStringLiteral("p.zip"), true);
    EXPECT_EQ(first, home.filePath(QStringLiteral("Downloads/p.zip.qeltdownload")));
    EXPECT_TRUE(QFileInfo(first).isFile()); // the name is held by an empty file
    // Nothing has been downloaded yet, but the empty file left by the first call already takes the
    // name. Two downloads started together therefore get different files.
    EXPECT_EQ(UtilTools::downloadPathByName(QStringLiteral("p.zip"), true),
              home.filePath(QStringLiteral("Downloads/p-1.zip.qeltdownload")));
    // Without the flag there is no suffix. The files held so far all carry it, so plain "p.zip" is
    // still free.
    EXPECT_EQ(UtilTools::downloadPathByName(QStringLiteral("../p.zip"), false), home.filePath(QStringLiteral("Downloads/p.zip")));
    qputenv("HOME", previousHome);
}

TEST_F(SessionFiles, SendingChecksInOrderWithTheirTexts)
{
    QStringList shown;
    UtilTools::setHudPresenter([&](const QString& text, QObject*) { shown << text; });
    QObject view;

    const QString folder = appPath("box");
    QDir().mkpath(folder);
    const QString limit = appPath("limit.bin");
    // Exactly at the limit, which counts in decimal: 300 M is 300,000,000 bytes. One byte more is
    // refused.
    touch(limit, 300'000'000);
    const QString over = appPath("over.bin");
    touch(over, 300'000'001);
    const QString colon = appPath("a:b.txt");
    touch(colon, 5);

    const struct {
        QString path;
        bool allowed;
        QString text;
    } cases[] = {
        {folder, false, UtilTexts::folderNotSupported()},
        {limit, true, QString()},
        {over, false, UtilTexts::fileTooBig(300)},
        {colon, false, UtilTexts::specialCharacterName()},
    };
    // The answer (and the refusal shown) comes from a look off the GUI thread.
    const auto check = [](const QString& path, QObject* on) {
        // Still empty right after the call, which shows that the callback did not run inside it.
        // The wait that follows is needed before this local goes out of scope, since the callback
        // writes to it.
        std::optional<std::pair<bool, qint64>> answer;
        UtilTools::canSendFileWithPath(path, on, [&](bool allowed, qint64 size) { answer = {allowed, size}; });
        EXPECT_FALSE(answer) << "answered on the GUI thread";
        EXPECT_TRUE(velune::test::waitUntil([&] { return answer.has_value(); }));
        // If no answer came, this reads as refused with size 0, so the test fails without touching
        // an empty optional.
        return answer.value_or(std::pair<bool, qint64>{});
    };
    for (const auto& c : cases) {
        // The presenter adds to one list throughout, so the texts of the case before have to go.
        shown.clear();
        EXPECT_EQ(check(c.path, &view).first, c.allowed) << c.path.toStdString();
        // A null text marks the case in which the file is allowed and nothing may be shown.
        EXPECT_EQ(shown, c.text.isNull() ? QStringList() : QStringList{c.text}) << c.path.toStdString();
    }
    // The callback also hands over the size, so a caller need not measure the file again.
    EXPECT_EQ(check(limit, &view).second, 300'000'000);
    EXPECT_EQ(UtilTexts::fileTooBig(300), QString::fromUtf8("文件大小不能超过300M。"));
    shown.clear();
    EXPECT_FALSE(check(over, nullptr).first); // no view: the check only answers
    EXPECT_TRUE(shown.isEmpty());
    {
        auto gone = std::make_unique<QObject>();
        std::optional<bool> answer;
        UtilTools::canSendFileWithPath(over, gone.get(), [&](bool allowed, qint64) { answer = allowed; });
        // The view goes while the check may still be under way. The answer must arrive all the
        // same, but the refusal has nowhere to be shown.
        gone.reset();
        ASSERT_TRUE(velune::test::waitUntil([&] { return answer.has_value(); }));
        EXPECT_FALSE(*answer);
        EXPECT_TRUE(shown.isEmpty()) << "a refusal shown on a view that has gone";
    }

    // These nine characters are reserved in Windows file names. True means that the name cannot be
    // used.
    for (const char* name : {"a\\b", "a/b", "a:b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b"})
        EXPECT_TRUE(UtilTools::isNotFileNameRole(QString::fromLatin1(name))) << name;
    // Chinese characters, spaces, brackets, hyphens and dots are allowed.
    EXPECT_FALSE(UtilTools::isNotFileNameRole(QString::fromUtf8("报告 (1)-final.txt")));
    EXPECT_FALSE(UtilTools::isNotFileNameRole(QString()));
}

TEST_F(SessionFiles, FileIdFromUserAndServerTime)
{
    // The source gives a fraction, which is cut off: the digest is taken over the user id, an
    // underscore and 1700000000123.
    UtilTools::setServerTimeMillisecondSource([] { return 1700000000123.4; });
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash("1001_1700000000123", QCryptographicHash::Md5).toHex());
    // The extension keeps its case. The name "shot" leaves no trace in the id, so two files with
    // the same extension, asked for by one user in the same millisecond, get the same id.
    EXPECT_EQ(UtilTools::getFileId(QStringLiteral("/tmp/shot.PNG")), digest + QStringLiteral("-new.PNG"));
    EXPECT_EQ(UtilTools::getFileId(QStringLiteral("README")), digest + QStringLiteral("-new"));
    // The dot belongs to the folder, so the file has no extension and none is added.
    EXPECT_EQ(UtilTools::getFileId(QStringLiteral("dir.v2/README")), digest + QStringLiteral("-new"));
}

TEST_F(SessionFiles, SizesOfFilesAndFolders)
{
    touch(appPath("tree/a.bin"), 10);
    touch(appPath("tree/sub/deeper/b.bin"), 25);
    touch(appPath("tree/sub/.hidden"), 5);
    // 10 + 25 + 5: nested folders and hidden files are counted.
    EXPECT_EQ(UtilTools::folderSizeAtPath(appPath("tree")), 40u);
    // Either function takes a file or a folder: this one adds up a folder, and folderSizeAtPath
    // below gives the size of a single file.
    EXPECT_EQ(UtilTools::fileSizeAtPath(appPath("tree")), 40u);
    EXPECT_EQ(UtilTools::fileSizeAtPath(appPath("tree/a.bin")), 10u);
    EXPECT_EQ(UtilTools::folderSizeAtPath(appPath("tree/a.bin")), 10u);
    EXPECT_EQ(UtilTools::fileLengthForPath(appPath("tree/sub/deeper/b.bin")), 25);
    // A missing path gives 0 and no error, so the result cannot tell it from an empty file.
    EXPECT_EQ(UtilTools::fileSizeAtPath(appPath("missing")), 0u);
    EXPECT_EQ(UtilTools::folderSizeAtPath(appPath("missing")), 0u);
    EXPECT_EQ(UtilTools::fileLengthForPath(QString()), 0);
}

TEST(SizeTexts, DecimalStepsAndBinaryFormatter)
{
    const struct {
        // Steps are of 1000, not 1024, so 1500 bytes are 1.5 KB. KB and MB lose the decimal for
        // larger values, as 100000 gives "100.0 KB" but 150000 gives "150 KB"; GB still has it at
        // 250.
        quint64 bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {999, "999 B"},
        {1000, "1.0 KB"},
        {1500, "1.5 KB"},
        {100000, "100.0 KB"},
        {150000, "150 KB"},
        {2500000, "2.5 MB"},
        {250000000, "250 MB"},
        {2500000000ull, "2.5 GB"},
        {250000000000ull, "250.0 GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UtilTools::displayFileSize(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
    EXPECT_FALSE(UtilTools::vlByteCountFormatter(2048).contains(QString::fromUtf8("字节")));
    EXPECT_FALSE(UtilTools::vlByteCountFormatter(2048).isEmpty());
    // Whatever the machine's locale: never "112 bytes".
    EXPECT_EQ(UtilTools::vlByteCountFormatter(112), QStringLiteral("112 B"));
}

TEST(FileIcons, ByExtensionIgnoringCase)
{
    const struct {
        // The part after the dot decides, in any case. A bare "pdf" has no extension and so gets
        // the unknown icon, as does an extension that is not listed.
        const char* name;
        const char* image;
    } cases[] = {
        {"a.zip", "Chat_FileType_iconZip"},     {"a.RAR", "Chat_FileType_iconZip"},
        {"a.xlsx", "Chat_FileType_iconExcel"},  {"a.doc", "Chat_FileType_iconWord"},
        {"a.pptx", "Chat_FileType_iconPPT"},    {"a.JPEG", "Chat_FileType_iconImage"},
        {"a.gif", "Chat_FileType_iconImage"},   {"a.txt", "Chat_FileType_iconTxt"},
        {"a.PDF", "Chat_FileType_iconPdf"},     {"a.exe", "Chat_FileType_iconExe"},
        {"a.htm", "Chat_FileType_iconHtml"},    {"a.wma", "Chat_FileType_iconVoice"},
        {"a.3gp", "Chat_FileType_iconVideo"},   {"a.mp4", "Chat_FileType_iconVideo"},
        {"a.key", "Chat_FileType_iconUnknown"}, {"pdf", "Chat_FileType_iconUnknown"},
        {"", "Chat_FileType_iconUnknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UtilTools::getImageNameWithFileName(QString::fromLatin1(c.name)), QString::fromLatin1(c.image)) << c.name;
}

// A cache file is replaced whole: the new bytes or, when it cannot be written, the old ones,
// and no temporary file is left beside it either way.
TEST(CacheFiles, AreReplacedWholeAndLeaveNothingBeside)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("avatar.jpg");
    const auto others = [&] {
        // Hidden entries are included, since a temporary file whose name starts with a dot would
        // otherwise go unnoticed.
        QStringList names = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        names.removeAll("avatar.jpg");
        return names;
    };
    EXPECT_TRUE(UtilTools::replaceCacheFile(path, "first"));
    EXPECT_TRUE(UtilTools::replaceCacheFile(path, "second, longer"));
    // Shorter than the content before it: writing over the old bytes in place would leave the tail
    // of "second, longer" behind the 3.
    EXPECT_TRUE(UtilTools::replaceCacheFile(path, "3"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "3");
    file.close();
    EXPECT_TRUE(others().isEmpty()) << others().join(' ').toStdString();

    // A folder in the way of the rename, a plain file in the way of the folder, no path: false,
    // nothing changed. A cache folder that went missing (cleaned away) is made again.
    const QString blocked = dir.filePath("blocked");
    ASSERT_TRUE(QDir().mkpath(blocked + "/inside"));
    EXPECT_FALSE(UtilTools::replaceCacheFile(blocked, "x"));
    EXPECT_TRUE(QFileInfo(blocked).isDir());
    // avatar.jpg is a plain file here, so it cannot serve as the folder for the new one.
    EXPECT_FALSE(UtilTools::replaceCacheFile(path + "/avatar.jpg", "x"));
    EXPECT_FALSE(UtilTools::replaceCacheFile(QString(), "x"));
    // Three failed calls have left nothing beside the folder made above. This is checked before
    // the next call, which adds a folder of its own.
    EXPECT_EQ(others(), QStringList{"blocked"});
    EXPECT_TRUE(UtilTools::replaceCacheFile(dir.filePath("missing/avatar.jpg"), "x"));
    EXPECT_TRUE(QFileInfo(dir.filePath("missing/avatar.jpg")).isFile());
}
