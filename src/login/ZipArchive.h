#pragma once

#include <QString>

namespace velune {

// Unpacks a zip archive into a folder. Every entry name is checked before anything is
// written: names with a ".." component, absolute names (leading slash or backslash, a drive
// letter) and encrypted entries refuse the whole archive. The folder appears only when all
// entries were written, so a failure leaves it missing.
class ZipArchive {
public:
    static bool unzipFileAtPath(const QString& archivePath, const QString& destination, QString* error = nullptr);
    static bool isSafeEntryName(const QString& name);
};

} // namespace velune
