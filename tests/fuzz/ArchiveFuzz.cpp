// Any bytes as a shipped page-set or emotion archive. Whatever the archive holds, nothing is
// written outside the destination folder; an archive that cannot be unpacked whole is refused
// with a reason and leaves the folder that was there before as it was.
#include "login/ZipArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace velune;

namespace {

QString g_base;

[[noreturn]] void fault(const QString& text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const QString shm = QStringLiteral("/dev/shm");
    const QString root = QFileInfo(shm).isWritable() ? shm : QDir::tempPath();
    g_base = root + QStringLiteral("/velune-archive-fuzz-%1").arg(::getpid());
    QDir(g_base).removeRecursively();
    QDir().mkpath(g_base);
    std::atexit([] { QDir(g_base).removeRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The archive lies beside the work folder; the destination three folders down, so that
    // names climbing up to three levels would still land inside the work folder.
    const QString archive = g_base + QStringLiteral("/in.zip");
    const QString work = g_base + QStringLiteral("/work");
    const QString parent = work + QStringLiteral("/a/b/c");
    const QString destination = parent + QStringLiteral("/dest");
    QDir(work).removeRecursively();
    QDir().mkpath(destination);
    QFile before(destination + QStringLiteral("/before.txt"));
    if (!before.open(QIODevice::WriteOnly) || before.write("kept") != 4)
        fault(QStringLiteral("cannot prepare ") + destination);
    before.close();
    QFile in(archive);
    if (!in.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        in.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        fault(QStringLiteral("cannot write ") + archive);
    in.close();

    QString error;
    const bool unpacked = ZipArchive::unzipFileAtPath(archive, destination, &error);
    if (!unpacked && error.isEmpty())
        fault(QStringLiteral("refused without a reason"));

    const QStringList allowed{work + QStringLiteral("/a"), work + QStringLiteral("/a/b"), parent, destination};
    QDirIterator it(work, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        if (info.isSymLink())
            fault(QStringLiteral("a link was made: ") + path);
        if (allowed.contains(path))
            continue;
        if (!path.startsWith(destination + u'/'))
            fault(QStringLiteral("written outside the folder: ") + path + QStringLiteral(" (") +
                  (unpacked ? QStringLiteral("unpacked") : error) + u')');
    }
    const QStringList beside = QDir(g_base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (beside != QStringList{QStringLiteral("in.zip"), QStringLiteral("work")})
        fault(QStringLiteral("written beside the work folder: ") + beside.join(u' '));
    if (!unpacked) {
        QFile kept(destination + QStringLiteral("/before.txt"));
        if (!kept.open(QIODevice::ReadOnly) || kept.readAll() != "kept")
            fault(QStringLiteral("a refused archive lost the folder's old content: ") + error);
        const QStringList left = QDir(destination).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        if (left != QStringList{QStringLiteral("before.txt")})
            fault(QStringLiteral("a refused archive left entries behind: ") + left.join(u' ') + u' ' + error);
    }
    return 0;
}
