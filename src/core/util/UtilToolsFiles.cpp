/*
 * Decides where a session's files live, what they may be called and whether they may be sent, and
 * measures, replaces and labels them. The path builders check each id first and give a null string
 * when one does not fit, which their callers test before touching the disk. Free names come from
 * legalFileNameWithName(), which numbers a taken name until nothing stands there. Cache files are
 * written beside their target and then renamed over it, so a reader finds the old contents or the
 * new.
 */
#include "core/util/UtilToolsFiles.h"

#include "core/AppFolder.h"
#include "core/GKClientState.h"
#include "core/util/FileCopy.h"
#include "core/util/StringAddition.h"
#include "core/util/UtilHooks.h"
#include "core/util/UtilTexts.h"
#include "core/util/UtilToolsImage.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cstdio>

namespace velune::UtilTools {

namespace {

// Marks an unfinished download. splitName() takes it off and joinName() puts it back, so numbering
// leaves it at the end.
const QString kTempSuffix = QStringLiteral(".") + QLatin1String(kDownloadExtension);

// An id that does not fit the pattern counts as nobody signed in, and the path builders then
// return null.
QString signedInUserId()
{
    const QString id = GKClientState::shareInstance().userID();
    return isSafeIdComponent(id) ? id : QString();
}

QString makePath(const QString& path)
{
    if (!QFileInfo(path).isDir())
        QDir().mkpath(path); // not reported: the caller's later write fails instead
    return path;
}

struct NameParts {
    QString base;
    QString extension;
    bool temporary = false;
};

// Splits a name into base, extension and download mark: report.pdf plus the suffix gives report,
// pdf and temporary. A name that is nothing but the suffix is kept whole, as its base would
// otherwise be empty.
NameParts splitName(const QString& name)
{
    NameParts parts;
    QString rest = name;
    if (rest.endsWith(kTempSuffix) && rest.size() > kTempSuffix.size()) {
        parts.temporary = true;
        rest.chop(kTempSuffix.size());
    }
    parts.extension = pathExtension(rest);
    // The extra 1 is the full stop before the extension.
    parts.base = parts.extension.isEmpty() ? rest : rest.left(rest.size() - parts.extension.size() - 1);
    return parts;
}

QString joinName(const QString& base, int number, const NameParts& parts)
{
    // A name without an extension gets no trailing full stop: "notes" gives "notes-1".
    QString name = base + u'-' + QString::number(number);
    if (!parts.extension.isEmpty())
        name += u'.' + parts.extension;
    if (parts.temporary)
        name += kTempSuffix;
    return name;
}

} // namespace

// Accepts digits with an optional group_ in front, so no separator or dot can get into a path
// through an id. Empty text fails, as one digit is required.
bool isSafeIdComponent(const QString& id)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("(group_)?[0-9]+")));
    return pattern.match(id).hasMatch();
}

// Also takes collect_, which isSafeIdComponent() refuses; the session folders accept such
// sessions, the group history and cache folders do not.
bool isSafeSessionIdComponent(const QString& sessionId)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("(group_|collect_)?[0-9]+")));
    return pattern.match(sessionId).hasMatch();
}

QString safeFileNameComponent(const QString& name)
{
    QString last = name;
    // Zero characters go before the other tests, since a dot, a zero and a dot would otherwise
    // turn into .. after them.
    last.remove(QChar(0));
    // Either kind of slash separates, on whatever platform: a/b\c.txt gives c.txt. A name ending
    // in a slash leaves nothing and becomes an underscore.
    const qsizetype cut = std::max(last.lastIndexOf(u'/'), last.lastIndexOf(u'\\'));
    if (cut >= 0)
        last = last.mid(cut + 1);
    if (last.isEmpty() || last == u"." || last == u"..")
        return QStringLiteral("_");
    return last;
}

QString pathExtension(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString last = path.mid(slash + 1);
    // The search stays within the last component, so a dot in a folder name does not count. A dot
    // in first place is no extension either: .profile has none, a.tar.gz has gz.
    const qsizetype dot = last.lastIndexOf(u'.');
    return dot > 0 ? last.mid(dot + 1) : QString();
}

QString getFileId(const QString& fileName)
{
    // The id hashes the user and the server time in whole milliseconds; the file name adds nothing
    // but its extension.
    const QString text = GKClientState::shareInstance().userID() + u'_'
                         + QString::asprintf("%.0f", serverTimeMillisecond());
    QString id = QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex())
                 + QStringLiteral("-new");
    const QString extension = pathExtension(fileName);
    if (!extension.isEmpty())
        id += u'.' + extension;
    return id;
}

bool isDirectory(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

void lookAtFilesToSend(const QStringList& paths, SendLook how, std::function<void(const QList<FileToSend>&)> done)
{
    // Shared by both closures, so the results outlive this call. The work appends one entry for
    // each path, in the order given.
    auto looks = std::make_shared<QList<FileToSend>>();
    FileCopy::runAsync(
        FileCopy::Queue::Looks,
        [paths, how, looks] {
            for (const QString& path : paths) {
                FileToSend look{path};
                const QFileInfo info(path);
                if (how.pictures)
                    look.tooBigPicture = isImageTooBigAtPath(path);
                // The first test that applies decides the refusal. The size is read only in the
                // last one, so an entry refused earlier keeps its default size.
                if (how.refuseMissing && (path.isEmpty() || !info.exists()))
                    look.refusal = SendRefusal::Missing;
                else if (isDirectory(path))
                    look.refusal = SendRefusal::Folder;
                else if (isNotFileNameRole(path.mid(path.lastIndexOf(u'/') + 1)))
                    look.refusal = SendRefusal::SpecialName;
                else if ((look.size = qMax<qint64>(0, fileLengthForPath(path))) > how.maxBytes)
                    look.refusal = SendRefusal::TooBig;
                looks->append(look);
            }
        },
        [looks, done = std::move(done)] {
            if (done)
                done(*looks);
        });
}

void canSendFileWithPath(const QString& path, QObject* view, std::function<void(bool allowed, qint64 size)> done)
{
    // The view may be destroyed while the file is examined. The QPointer notices that, and the
    // message is then skipped, but done still gets its answer.
    lookAtFilesToSend({path}, {},
                      [view = QPointer<QObject>(view), shown = view != nullptr,
                       done = std::move(done)](const QList<FileToSend>& looks) {
                          // One path went in, so there is one entry to read.
                          const FileToSend& look = looks.first();
                          QString refusal;
                          if (look.refusal == SendRefusal::Folder)
                              refusal = UtilTexts::folderNotSupported();
                          else if (look.refusal == SendRefusal::SpecialName)
                              refusal = UtilTexts::specialCharacterName();
                          else if (look.refusal == SendRefusal::TooBig)
                              refusal = UtilTexts::fileTooBig(int(kMaxSendFileSize / 1'000'000));
                          if (!refusal.isEmpty() && shown && view)
                              showHud(refusal, view);
                          if (done)
                              done(refusal.isEmpty(), look.size);
                      });
}

// True means the name is refused, as for a:b.txt; a null name passes.
bool isNotFileNameRole(const QString& name)
{
    static const QRegularExpression forbidden(QStringLiteral("[\\\\/:*?\"<>|]"));
    return !name.isNull() && forbidden.match(name).hasMatch();
}

// Only works out the path and creates nothing, so a mere lookup such as isFileName() leaves no
// folders behind.
QString getCurrentUserSessionPathWithSessionId(const QString& sessionId, const QString& folderName)
{
    const QString userId = signedInUserId();
    if (userId.isEmpty() || !isSafeSessionIdComponent(sessionId))
        return QString();
    return QDir(applicationSupportDirectory())
        .filePath(QStringLiteral("%1/%2/messageTemp/%3").arg(folderName, userId, sessionId));
}

QString sessionFilesFolder(const QString& sessionId, bool isUpFile, const QString& folderName)
{
    const QString session = getCurrentUserSessionPathWithSessionId(sessionId, folderName);
    if (session.isNull())
        return QString();
    return session + (isUpFile ? QStringLiteral("/imOpenData") : QStringLiteral("/imFile"));
}

// Unlike sessionFilesFolder(), makes the folder as well. A path comes back even if that fails.
QString getFilePathwithSessionId(const QString& sessionId, bool isUpFile, const QString& folderName)
{
    const QString folder = sessionFilesFolder(sessionId, isUpFile, folderName);
    return folder.isNull() ? QString() : makePath(folder);
}

QString getGroupFileHistoryWithSessionId(const QString& sessionId)
{
    const QString userId = signedInUserId();
    if (userId.isEmpty() || !isSafeIdComponent(sessionId))
        return QString();
    return QDir(applicationSupportDirectory())
        .filePath(QStringLiteral("GroupFileHistory/%1/%2/groupFileDownDataSource").arg(userId, sessionId));
}

// This overload uses the user-centre id and the cache location, not the IM id and application
// support folder of the other one.
QString getFilePathwithSessionId(const QString& sessionId)
{
    const QString centreId = userCenterId();
    if (!isSafeIdComponent(centreId) || !isSafeIdComponent(sessionId))
        return QString();
    const QString caches = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return makePath(QDir(caches).filePath(QStringLiteral("imFile/%1/%2").arg(centreId, sessionId)));
}

bool isFileName(const QString& name, const QString& sessionId, bool isUpFile, const QString& folderName)
{
    const QString session = getCurrentUserSessionPathWithSessionId(sessionId, folderName);
    if (session.isNull())
        return false;
    const QString folder = session + (isUpFile ? QStringLiteral("/imOpenData") : QStringLiteral("/imFile"));
    // The name is cut to its last component first, so the test cannot reach outside the session's
    // folder.
    return QFileInfo::exists(QDir(folder).filePath(safeFileNameComponent(name)));
}

// Makes the session folder as a side effect and returns only the free name, without its path.
QString getFileName(const QString& name, const QString& sessionId, bool isUpFile, const QString& folderName)
{
    const QString folder = getFilePathwithSessionId(sessionId, isUpFile, folderName);
    if (folder.isNull())
        return QString();
    return legalFileNameWithName(name, folder).name;
}

QString downloadPathByName(const QString& name, bool downExtension)
{
    // The suffix goes on before the search for a free name, so it is the unfinished file's name
    // that must be free.
    const QString wanted = downExtension ? safeFileNameComponent(name) + kTempSuffix : name;
    const QString downloads = QDir(QDir::homePath()).filePath(QStringLiteral("Downloads"));
    const LegalFileName free = legalFileNameWithName(wanted, downloads);
    // The empty file holds the name, so a second call for a.pdf gets a-1.pdf even before any data
    // arrives. The test guards existing contents, as WriteOnly would truncate them. A failed open
    // is ignored and the path is still returned.
    if (!QFileInfo::exists(free.file)) {
        QFile reserve(free.file);
        if (reserve.open(QIODevice::WriteOnly))
            reserve.close();
    }
    return free.file;
}

// Tries names until one is free: a.pdf, then a-1.pdf, then a-2.pdf. isRecursion says whether a
// number already in the name is to be counted on: with a-5.pdf taken, true gives a-6.pdf and false
// gives a-5-1.pdf.
LegalFileName legalFileNameWithName(const QString& name, const QString& home, bool isRecursion)
{
    const QDir folder(home);
    QString candidate = safeFileNameComponent(name);
    bool continuing = isRecursion;
    for (;;) {
        const QString path = folder.filePath(candidate);
        // A dangling link counts as taken too: writing there would follow it.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return {path, candidate};
        const NameParts parts = splitName(candidate);
        // The first number is added after the whole base, so a dash that belongs to the name is
        // kept. Later rounds count up the number added here.
        if (!continuing) {
            candidate = joinName(parts.base, 1, parts);
            continuing = true;
            continue;
        }
        const qsizetype dash = parts.base.lastIndexOf(u'-');
        // Reached only when the caller passed isRecursion for a name without a dash, as joinName()
        // puts one in.
        if (dash < 0) {
            candidate = joinName(parts.base, 1, parts);
            continue;
        }
        // Text after the dash that is no number reads as 0, so a-b.pdf continues as a-1.pdf.
        const int number = StringAddition::intValue(parts.base.mid(dash + 1)) + 1;
        candidate = joinName(parts.base.left(dash), number, parts);
    }
}

// Writes a temporary file in the target's own folder, which keeps the rename within one file
// system. If a step fails the old file stays, and the temporary one is removed with its object.
bool replaceCacheFile(const QString& path, const QByteArray& bytes)
{
    if (path.isEmpty())
        return false;
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    return openCacheFile(file, path) && file.write(bytes) == bytes.size() && moveCacheFileIntoPlace(file, path);
}

bool openCacheFile(QTemporaryFile& file, const QString& path)
{
    if (file.open())
        return true;
    // The cache folder was cleaned away since sign-in: the writer makes it again.
    const QString folder = QFileInfo(path).absolutePath();
    // Tries again only when the folder was missing; with the folder there, the first failure had
    // another cause and stands.
    return !QFileInfo::exists(folder) && QDir().mkpath(folder) && file.open();
}

bool moveCacheFileIntoPlace(QTemporaryFile& written, const QString& path)
{
    // Flushing first brings out a write error, such as a full disk, while the old file is still in
    // place.
    if (path.isEmpty() || !written.isOpen() || !written.flush())
        return false;
    written.close();
    // On POSIX rename() replaces an existing target in one step, where QFile::rename() would
    // refuse it.
    if (::rename(QFile::encodeName(written.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return false;
    // Only after the rename: until then a failure must still let the temporary file be removed.
    written.setAutoRemove(false);
    return true;
}

// A missing or unreadable file gives 0, the same as an empty one.
qint64 fileLengthForPath(const QString& path)
{
    if (path.isEmpty())
        return 0;
    const QFileInfo info(path);
    return info.exists() && info.isReadable() ? info.size() : 0;
}

// A folder's own size says nothing of its contents, so folders go to the recursive sum.
quint64 fileSizeAtPath(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return 0;
    return info.isDir() ? folderSizeAtPath(path) : quint64(info.size());
}

quint64 folderSizeAtPath(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return 0;
    if (!info.isDir())
        return quint64(info.size());
    quint64 total = 0;
    // Hidden and system files count too. Links to folders are not entered, so a link back to a
    // parent cannot make the walk endless.
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += quint64(it.fileInfo().size());
    }
    return total;
}

QString displayFileSize(quint64 bytes)
{
    // Above 100 the decimal is dropped where asked: 1500 gives 1.5 KB and 150000 gives 150 KB,
    // while exactly 100000 still gives 100.0 KB. Gigabytes keep the decimal.
    const auto scaled = [](double value, const char* unit, bool wholeAbove100) {
        const char* format = (wholeAbove100 && value > 100) ? "%.0f %s" : "%.1f %s";
        return QString::asprintf(format, value, unit);
    };
    if (bytes < 1000)
        return QString::asprintf("%llu B", static_cast<unsigned long long>(bytes));
    if (bytes < 1000000)
        return scaled(double(bytes) / 1e3, "KB", true);
    if (bytes < 1000000000)
        return scaled(double(bytes) / 1e6, "MB", true);
    return scaled(double(bytes) / 1e9, "GB", false);
}

// Counts in steps of 1024, unlike displayFileSize() with its steps of 1000, so the two can show
// different figures for the same file.
QString vlByteCountFormatter(qint64 bytes)
{
    // The program speaks Chinese whatever the machine's locale; the unit then reads "B".
    QString text = QLocale(QLocale::Chinese, QLocale::China).formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
    return text.replace(QString::fromUtf8("字节"), QStringLiteral("B"));
}

QString getImageNameWithFileName(const QString& fileName)
{
    static const struct {
        const char* extensions;
        const char* image;
    } table[] = {
        {"zip rar", "Chat_FileType_iconZip"},
        {"xls xlsx", "Chat_FileType_iconExcel"},
        {"doc docx", "Chat_FileType_iconWord"},
        {"ppt pptx", "Chat_FileType_iconPPT"},
        {"jpg png jpeg gif", "Chat_FileType_iconImage"},
        {"txt", "Chat_FileType_iconTxt"},
        {"pdf", "Chat_FileType_iconPdf"},
        {"exe", "Chat_FileType_iconExe"},
        {"html htm", "Chat_FileType_iconHtml"},
        {"mp3 wav wma", "Chat_FileType_iconVoice"},
        {"avi wmv 3gp mp4", "Chat_FileType_iconVideo"},
    };
    const QString extension = pathExtension(fileName).toLower();
    if (!extension.isEmpty()) {
        for (const auto& row : table) {
            // Splitting the list compares whole extensions, so xl does not match xls. The
            // extension is in lower case by now, and Report.XLSX finds the Excel icon.
            if (QString::fromLatin1(row.extensions).split(u' ').contains(extension))
                return QString::fromLatin1(row.image);
        }
    }
    return QStringLiteral("Chat_FileType_iconUnknown");
}

} // namespace velune::UtilTools
