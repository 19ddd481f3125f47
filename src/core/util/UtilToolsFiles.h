#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <QtGlobal>

#include <functional>

class QTemporaryFile;

// Per-user and per-chat folders, free file names, sending limits, sizes and file-type icons.
namespace velune::UtilTools {

// Temporary extension of a file being downloaded ("report.pdf.qeltdownload").
inline constexpr char kDownloadExtension[] = "qeltdownload";
inline constexpr qint64 kMaxSendFileSize = 300'000'000;

// True for ids that may name a folder: digits, or "group_" and digits.
bool isSafeIdComponent(const QString& id);
// Session ids that may name a per-session folder: those above, or "collect_" and digits (the
// favourites' session).
bool isSafeSessionIdComponent(const QString& sessionId);
// A name from a peer or the server reduced to one harmless name component: everything up to
// the last slash or backslash goes, NUL characters go, and an empty, "." or ".." name
// becomes "_". So "../x" gives "x" and "/etc/passwd" gives "passwd".
QString safeFileNameComponent(const QString& name);
// The extension after the last full stop of the last component, not counting a leading one.
QString pathExtension(const QString& path);

// md5(user id + "_" + server milliseconds) + "-new", plus "." and the extension of fileName.
QString getFileId(const QString& fileName);

bool isDirectory(const QString& path);
// Puts bytes at path whole or not at all (a temporary file beside it, renamed over it) without
// forcing them to the disk: for cache files, which are fetched again when a power failure loses
// them, written where a sync would hold the calling thread. False, with nothing left behind,
// when it cannot.
bool replaceCacheFile(const QString& path, const QByteArray& bytes);
// The same for a cache file written piecewise into a temporary file beside path: it is closed
// and renamed over path, or left to remove itself (false).
bool moveCacheFileIntoPlace(QTemporaryFile& written, const QString& path);
// Opens the temporary file of a cache file at path, making path's folder when it is missing.
bool openCacheFile(QTemporaryFile& file, const QString& path);
// What sending a file looks at: folder, name characters and size, in that order.
enum class SendRefusal { None, Missing, Folder, SpecialName, TooBig };
struct FileToSend {
    QString path;
    SendRefusal refusal = SendRefusal::None; // Missing only when asked for
    qint64 size = 0;
    bool tooBigPicture = false; // only when asked for: too big to travel as an image
};
struct SendLook {
    qint64 maxBytes = kMaxSendFileSize; // a size over it is refused
    bool refuseMissing = false;         // a path that is nothing on disk is refused
    bool pictures = false;              // tooBigPicture is looked at
};
// Looks at each path off the GUI thread, all in one job on the file looks' queue; done on the
// main queue with the answers in the order of the paths, in the order of the calls.
void lookAtFilesToSend(const QStringList& paths, SendLook how, std::function<void(const QList<FileToSend>&)> done);
// The same for one path against kMaxSendFileSize: the refusal is shown on view (when it is
// still there), and done(allowed, size) follows.
void canSendFileWithPath(const QString& path, QObject* view, std::function<void(bool allowed, qint64 size)> done);
// True when name holds one of \ / : * ? " < > |
bool isNotFileNameRole(const QString& name);

// <app>/<folderName>/<user id>/messageTemp/<sessionId>; not created. Null for an empty or
// unsafe session id, or while no user id is known.
QString getCurrentUserSessionPathWithSessionId(const QString& sessionId, const QString& folderName);
// The chat's sent ("imOpenData") or received ("imFile") files folder, created when missing:
// that may wait for the disk, so not on the GUI thread.
QString getFilePathwithSessionId(const QString& sessionId, bool isUpFile, const QString& folderName);
// The same folder's path without looking at the disk; whoever writes there makes it.
QString sessionFilesFolder(const QString& sessionId, bool isUpFile, const QString& folderName);
// <app>/GroupFileHistory/<user id>/<sessionId>/groupFileDownDataSource; not created (the
// saves make the folder).
QString getGroupFileHistoryWithSessionId(const QString& sessionId);
// The older per-chat folder <caches>/imFile/<user-centre id>/<sessionId>, created.
QString getFilePathwithSessionId(const QString& sessionId);

bool isFileName(const QString& name, const QString& sessionId, bool isUpFile, const QString& folderName);
// A name in the chat's folder that nothing uses yet; null when the folder has no path.
QString getFileName(const QString& name, const QString& sessionId, bool isUpFile, const QString& folderName);
// A free name in the Downloads folder (with the temporary extension when asked); an empty file
// is created there to hold the name.
QString downloadPathByName(const QString& name, bool downExtension);

struct LegalFileName {
    QString file; // full path
    QString name; // the free name
};
// a.txt, then a-1.txt, a-2.txt ...; notes, then notes-1; a.pdf.qeltdownload, then
// a-1.pdf.qeltdownload. The name is first reduced to a safe component.
LegalFileName legalFileNameWithName(const QString& name, const QString& home, bool isRecursion = false);

// 0 when missing or unreadable.
qint64 fileLengthForPath(const QString& path);
// A folder counts the files below it.
quint64 fileSizeAtPath(const QString& path);
quint64 folderSizeAtPath(const QString& path);

// Decimal steps: "999 B", "1.5 KB", "150 KB", "100.0 KB", "2.5 GB".
QString displayFileSize(quint64 bytes);
// Binary steps in the system language, "字节" written as "B".
QString vlByteCountFormatter(qint64 bytes);

QString getImageNameWithFileName(const QString& fileName);

} // namespace velune::UtilTools
