/*
 * Unpacks an archive with minizip in two passes over one open handle. The first pass collects each
 * entry's name and encryption flag and refuses the archive at the first bad one, before anything
 * on disk is touched. The second writes the data into a staging folder next to the destination,
 * which is then renamed into place. Both passes walk the entries in the same order, since the
 * second finds its names in the first one's list by position.
 */
#include "login/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <minizip/unzip.h>

#include <memory>

namespace velune {

namespace {

struct UnzCloser {
    void operator()(void* file) const
    {
        if (file)
            unzClose(file);
    }
};
using UnzFile = std::unique_ptr<void, UnzCloser>;

struct Entry {
    QString name;
    bool encrypted = false;
};

// Returns false whatever it is given, so a caller can set the text and leave in one statement; a
// null error drops the text.
bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

bool readEntryName(unzFile zip, Entry* entry)
{
    unz_file_info64 info{};
    char name[4096];
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    // minizip cuts a longer name to the buffer but reports its full length, so a name of 4096
    // bytes or more is refused rather than read past the buffer.
    if (info.size_filename >= sizeof name)
        return false;
    // Bit 11: the name is UTF-8; older archivers leave it unset for ASCII names.
    entry->name = QString::fromUtf8(name, qsizetype(info.size_filename));
    entry->encrypted = info.flag & 1;
    return true;
}

} // namespace

bool ZipArchive::isSafeEntryName(const QString& name)
{
    if (name.isEmpty() || name.contains(QChar(0)))
        return false;
    // Backslashes count as separators, so "a\..\b" splits into "a", "..", "b" and is refused,
    // while "a..b" passes because whole parts are compared.
    QString normal = name;
    normal.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (normal.startsWith(QLatin1Char('/')))
        return false;
    if (normal.size() >= 2 && normal.at(1) == QLatin1Char(':'))
        return false;
    const auto parts = normal.split(QLatin1Char('/'));
    for (const auto& part : parts) {
        if (part == QLatin1String(".."))
            return false;
    }
    return true;
}

bool ZipArchive::unzipFileAtPath(const QString& archivePath, const QString& destination, QString* error)
{
    UnzFile zip(unzOpen64(QFile::encodeName(archivePath).constData()));
    if (!zip)
        return fail(error, QStringLiteral("cannot open archive ") + archivePath);

    QList<Entry> entries;
    for (int rc = unzGoToFirstFile(zip.get()); rc == UNZ_OK; rc = unzGoToNextFile(zip.get())) {
        Entry entry;
        if (!readEntryName(zip.get(), &entry))
            return fail(error, QStringLiteral("unreadable entry"));
        if (!isSafeEntryName(entry.name))
            return fail(error, QStringLiteral("refused entry ") + entry.name);
        if (entry.encrypted)
            return fail(error, QStringLiteral("encrypted entry ") + entry.name);
        entries << entry;
    }

    // Written beside the destination, then moved into place in one step.
    const QString staging = destination + QStringLiteral(".unpacking");
    // Files left by an interrupted run would otherwise be moved into the destination with the new
    // ones.
    QDir(staging).removeRecursively();
    if (!QDir().mkpath(staging))
        return fail(error, QStringLiteral("cannot create ") + staging);
    auto abandon = [&](const QString& text) {
        QDir(staging).removeRecursively();
        return fail(error, text);
    };

    int index = 0;
    for (int rc = unzGoToFirstFile(zip.get()); rc == UNZ_OK; rc = unzGoToNextFile(zip.get()), ++index) {
        const QString name = entries.at(index).name;
        const QString target = staging + QLatin1Char('/') + QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'))) {
            if (!QDir().mkpath(target))
                return abandon(QStringLiteral("cannot create ") + target);
            continue;
        }
        // An archive may list "a/b.txt" without an entry for "a/", so the parent folder is made
        // here.
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            return abandon(QStringLiteral("cannot create folder for ") + name);
        if (unzOpenCurrentFile(zip.get()) != UNZ_OK)
            return abandon(QStringLiteral("cannot read ") + name);
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            unzCloseCurrentFile(zip.get());
            return abandon(QStringLiteral("cannot write ") + target);
        }
        char buffer[65536];
        int got = 0;
        // Stops on 0 at the end of the data and on a negative error code; the check after the loop
        // tells them apart.
        while ((got = unzReadCurrentFile(zip.get(), buffer, sizeof buffer)) > 0) {
            if (out.write(buffer, got) != got) {
                unzCloseCurrentFile(zip.get());
                return abandon(QStringLiteral("cannot write ") + target);
            }
        }
        // A CRC mismatch shows up at close.
        if (unzCloseCurrentFile(zip.get()) != UNZ_OK || got < 0)
            return abandon(QStringLiteral("damaged entry ") + name);
    }

    // QDir::rename does not replace an existing folder, so the old one goes first.
    QDir(destination).removeRecursively();
    QDir().mkpath(QFileInfo(destination).absolutePath());
    if (!QDir().rename(staging, destination))
        return abandon(QStringLiteral("cannot move into ") + destination);
    return true;
}

} // namespace velune
