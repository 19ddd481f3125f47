/*
 * Decides how a file or address reaches the desktop: by selecting it in the file manager, by the
 * default handler, or in the application's own preview window. previewFile falls back to openFile,
 * and openFile falls back to revealFile when the file is not on the list of documents and media or
 * its bytes look like a program. Addresses for the default handler pass through openUrl, where a
 * replacement function can catch them. That replacement and the D-Bus switch are process-wide
 * statics without a lock.
 */
#include "files/FileDesktop.h"

#include "core/Logging.h"
#include "files/VLFilePreviewWindow.h"
#include "ui/ExternalOpen.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>

namespace velune {

namespace {

// Returning a reference to a function-local static lets the setter and openUrl share one object
// that is built on first use.
std::function<void(const QUrl&)>& opener()
{
    static std::function<void(const QUrl&)> fn;
    return fn;
}

bool& useBus()
{
    static bool use = true;
    return use;
}

void openUrl(const QUrl& url)
{
    if (opener())
        opener()(url);
    else
        ExternalOpen::open(url);
}

// Asks the file manager to select the file; the folder opens through the default handler
// when there is no session bus or the call fails. The call never blocks the window.
void showItems(const QString& path)
{
    // Worked out before the call because the reply arrives after this function has returned; the
    // lambda keeps its own copy.
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!useBus() || !bus.isConnected()) {
        openUrl(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // The reply is waited for at most 5000 ms, and a timeout counts as an error, so a silent file
    // manager also ends in the folder being opened. The watcher has no parent and has to delete
    // itself once it has finished.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [folder](QDBusPendingCallWatcher* w) {
        if (w->isError()) {
            Log::warn(QStringLiteral("file manager unavailable: ") + w->error().name());
            openUrl(folder);
        }
        w->deleteLater();
    });
}

} // namespace

void FileDesktop::setUrlOpener(std::function<void(const QUrl&)> fn) { opener() = std::move(fn); }
void FileDesktop::setUseFileManagerBus(bool use) { useBus() = use; }

void FileDesktop::revealFile(const QString& path)
{
    // exists() is also true for a folder, so folders can be revealed, while openFile and
    // previewFile accept files only.
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return;
    showItems(info.absoluteFilePath());
}

bool FileDesktop::opensWithDefaultHandler(const QString& path)
{
    static const QSet<QString> documentsAndMedia = {
        QStringLiteral("pdf"),  QStringLiteral("doc"),  QStringLiteral("docx"), QStringLiteral("xls"),
        QStringLiteral("xlsx"), QStringLiteral("ppt"),  QStringLiteral("pptx"), QStringLiteral("odt"),
        QStringLiteral("ods"),  QStringLiteral("odp"),  QStringLiteral("rtf"),  QStringLiteral("txt"),
        QStringLiteral("csv"),  QStringLiteral("wps"),  QStringLiteral("et"),   QStringLiteral("dps"),
        QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("gif"),
        QStringLiteral("bmp"),  QStringLiteral("webp"), QStringLiteral("heic"), QStringLiteral("tif"),
        QStringLiteral("tiff"), QStringLiteral("mp3"),  QStringLiteral("wav"),  QStringLiteral("m4a"),
        QStringLiteral("aac"),  QStringLiteral("flac"), QStringLiteral("ogg"),  QStringLiteral("opus"),
        QStringLiteral("amr"),  QStringLiteral("mp4"),  QStringLiteral("m4v"),  QStringLiteral("mov"),
        QStringLiteral("avi"),  QStringLiteral("mkv"),  QStringLiteral("webm"), QStringLiteral("wmv"),
        QStringLiteral("flv"),  QStringLiteral("3gp")};
    // Only the part after the last dot counts, in lower case: "Report.PDF" gives "pdf" and passes,
    // "photo.jpg.sh" gives "sh" and does not.
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || !documentsAndMedia.contains(info.suffix().toLower()))
        return false;
    // The name says document; the bytes must not say program.
    const QMimeType content = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchContent);
    static const QStringList programs = {QStringLiteral("application/x-executable"),
                                         QStringLiteral("application/x-pie-executable"),
                                         QStringLiteral("application/x-sharedlib"),
                                         QStringLiteral("application/x-shellscript"),
                                         QStringLiteral("application/x-desktop"),
                                         QStringLiteral("application/x-ms-dos-executable")};
    // inherits() is true for the type itself and for types derived from it, so a more specific
    // kind of shell script is refused too.
    for (const QString& program : programs)
        if (content.inherits(program))
            return false;
    // The last test goes by the type's name alone: application/javascript is refused for the word
    // in it, whatever it inherits from.
    return !content.name().contains(QStringLiteral("script"));
}

void FileDesktop::openFile(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    if (opensWithDefaultHandler(path))
        openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    else
        revealFile(path);
}

FileDesktop::PreviewKind FileDesktop::previewKindOf(const QString& path)
{
    // Goes by the suffix alone and does not touch the disk, so a path that does not exist still
    // gets a kind.
    const QString suffix = QFileInfo(path).suffix().toLower();
    static const QStringList images = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                       QStringLiteral("gif"), QStringLiteral("bmp"), QStringLiteral("webp")};
    static const QStringList texts = {QStringLiteral("txt"), QStringLiteral("h"),   QStringLiteral("m"),
                                      QStringLiteral("log"), QStringLiteral("md"),  QStringLiteral("json"),
                                      QStringLiteral("csv"), QStringLiteral("xml"), QStringLiteral("c"),
                                      QStringLiteral("cpp")};
    if (images.contains(suffix))
        return PreviewKind::Image;
    if (suffix == QLatin1String("pdf"))
        return PreviewKind::Pdf;
    if (texts.contains(suffix))
        return PreviewKind::Text;
    return PreviewKind::None;
}

void FileDesktop::previewFile(const QString& pathOrUrl)
{
    // The scheme is tested before the disk, so a web address is never looked up as a file. A plain
    // path such as "/home/a.txt" has no scheme and goes on to the checks below.
    const QUrl url(pathOrUrl);
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
        openUrl(url);
        return;
    }
    if (!QFileInfo(pathOrUrl).isFile())
        return;
    // The window is asked only when the kind is known, and its false result leads to openFile. For
    // "notes.cpp" that means a failed preview ends in revealing the file, since "cpp" is a text
    // kind here but is not on the default handler's list.
    if (previewKindOf(pathOrUrl) == PreviewKind::None || !VLFilePreviewWindow::showFile(pathOrUrl))
        openFile(pathOrUrl);
}

} // namespace velune
