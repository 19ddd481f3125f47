/*
 * Picks the folder an open dialog starts in and records the one a choice came from. Both
 * directions go through one user-defaults entry, and the same directory test guards the write and
 * the read, so a folder deleted since it was stored is passed over.
 */
#include "ui/FileDialogFolders.h"

#include "core/defaults/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace velune {

namespace {
const QString kLastFolderKey = QStringLiteral("LastOpenPanelFolder");

bool usable(const QString& folder) { return !folder.isEmpty() && QFileInfo(folder).isDir(); }
} // namespace

QString FileDialogFolders::openFolder(bool pictures)
{
    const QString last = UserDefaults::standard().string(kLastFolderKey);
    if (usable(last))
        return last;
    const QString first = QStandardPaths::writableLocation(pictures ? QStandardPaths::PicturesLocation
                                                                    : QStandardPaths::DocumentsLocation);
    if (usable(first))
        return first;
    const QString other = QStandardPaths::writableLocation(pictures ? QStandardPaths::DocumentsLocation
                                                                    : QStandardPaths::PicturesLocation);
    if (usable(other))
        return other;
    return QDir::homePath();
}

void FileDialogFolders::remember(const QString& chosenPath)
{
    if (chosenPath.isEmpty())
        return;
    const QFileInfo info(chosenPath);
    // For a file the last path component is dropped, so /a/b.png stores /a, while an existing
    // directory is stored whole.
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    if (usable(folder))
        UserDefaults::standard().setValue(kLastFolderKey, folder);
}

} // namespace velune
