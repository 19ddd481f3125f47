// Copies of files that may be large: linked, cloned or copied, never half there under their
// name, and reported back on the main thread.

#include "core/MainQueue.h"
#include "core/util/FileCopy.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>

namespace file_copy_test {

using namespace velune;

namespace {

// The marker keeps a missing file apart from an empty one, which matters where the expected
// content is itself empty.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& data)
{
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    return f.fileName();
}

// Within one file system, equal inodes mean two names for the same file. A failed stat leaves the
// zeroed struct, so the answer is then 0.
ino_t inodeOf(const QString& path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_ino;
}

TEST(FileCopy, CopiesLinksAndReplacesAReservedName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 8 MiB and one byte, so a copier working in power-of-two blocks of two bytes or more has a
    // short last piece to handle.
    QByteArray big(8 * 1024 * 1024 + 1, Qt::Uninitialized);
    // The product alone repeats every 256 bytes; the shift adds one per 4096, so byte 0 is 0 and
    // byte 4096 is 1. Neighbouring blocks that were swapped or written twice would therefore show
    // in the comparison.
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 131 + (i >> 12));
    for (const QByteArray& data : {QByteArray(), QByteArray("x"), big}) {
        SCOPED_TRACE(data.size());
        const QString source = write(dir, "source", data);
        const QString target = write(dir, "target", {}); // the caller's reserved name
        const FileCopy::Result copied = FileCopy::copy(source, target);
        ASSERT_TRUE(copied.ok) << copied.error.toStdString();
        EXPECT_NE(copied.method, FileCopy::Method::HardLink);
        EXPECT_EQ(readAll(target), data);
        EXPECT_NE(inodeOf(target), inodeOf(source));
        // Source and target are rewritten under the same names each round, so the count stays at
        // two. Hidden files are listed too, or a dot-named temporary would be missed.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary left";
    }
    // Our own files may share their bytes.
    const QString source = write(dir, "own", "cached bytes");
    FileCopy::Options ours;
    ours.allowHardLink = true;
    const FileCopy::Result linked = FileCopy::copy(source, dir.filePath("linked"), ours);
    ASSERT_TRUE(linked.ok);
    EXPECT_EQ(linked.method, FileCopy::Method::HardLink);
    EXPECT_EQ(inodeOf(dir.filePath("linked")), inodeOf(source));
}

TEST(FileCopy, AFailedOrCancelledCopyLeavesNothingBehind)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Its content is the witness: each failing copy onto this name has to leave it unchanged.
    const QString target = write(dir, "target", "kept");
    // A regular file whose reading fails part way is what a failing disk looks like.
    const FileCopy::Result unreadable = FileCopy::copy(QStringLiteral("/proc/self/mem"), target);
    EXPECT_FALSE(unreadable.ok);
    EXPECT_FALSE(unreadable.error.isEmpty());
    EXPECT_EQ(readAll(target), "kept");

    EXPECT_FALSE(FileCopy::copy(dir.filePath("missing"), target).ok);
    EXPECT_FALSE(FileCopy::copy(write(dir, "s", "s"), dir.filePath("no-folder/t")).ok);
    EXPECT_FALSE(FileCopy::copy(dir.path(), dir.filePath("folder-copy")).ok) << "a folder is no file";

    FileCopy::Options stop;
    // Already true before the copy starts, so this covers a cancel that comes first, not one part
    // way through.
    stop.cancelled = std::make_shared<std::atomic<bool>>(true);
    EXPECT_FALSE(FileCopy::copy(write(dir, "c", QByteArray(100'000, 'c')), target, stop).ok);
    EXPECT_EQ(readAll(target), "kept");
    // The three are target, s and c; the failed copies add no name of their own.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3) << "no temporary left";
}

TEST(FileCopy, TheCopyRunsOffTheMainThreadAndAnswersOnIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = write(dir, "a", QByteArray(3 * 1024 * 1024, 'a'));
    // Empty until the callback has run, which tells an answer still to come from a copy that
    // failed.
    std::optional<FileCopy::Result> result;
    bool answeredOnMain = false;
    QThread* copier = nullptr;
    FileCopy::Options options;
    options.progress = [&](qint64, qint64) { copier = QThread::currentThread(); };
    FileCopy::copyAsync(source, dir.filePath("b"), options, [&](const FileCopy::Result& r) {
        result = r;
        answeredOnMain = MainQueue::isCurrent();
    });
    // The answer needs the main thread, which is still busy here, so this holds even if the copy
    // has already finished.
    EXPECT_FALSE(result) << "not before the call returns";
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(result->ok);
    EXPECT_TRUE(answeredOnMain);
    // Progress is only relied on when bytes were copied; with another method copier may still be
    // null.
    if (result->method == FileCopy::Method::Bytes) {
        EXPECT_NE(copier, nullptr);
        EXPECT_NE(copier, QThread::currentThread());
    }
    EXPECT_EQ(readAll(dir.filePath("b")), QByteArray(3 * 1024 * 1024, 'a'));
}

} // namespace
} // namespace file_copy_test
