/*
 * Passes an address to a launcher, either the installed one or xdg-open, and turns its later yes
 * or no into a message for the user and a call to done. Without xdg-open, Qt's own opener answers
 * before open() returns, so callers must cope with done running either at once or later.
 */
#include "ui/ExternalOpen.h"

#include "core/Logging.h"
#include "ui/VLTextPopoverManager.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

namespace velune {

namespace {

ExternalOpen::Launcher& launcher()
{
    static ExternalOpen::Launcher fn;
    return fn;
}

// xdg-open reports through its exit status whether it found a program (3 when it found none,
// 4 when the program failed); starting it says nothing yet.
void desktopLauncher(const QUrl& url, std::function<void(bool)> taken)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        taken(QDesktopServices::openUrl(url));
        return;
    }
    auto* process = new QProcess(qApp);
    process->setProgram(opener);
    process->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)});
    process->setStandardOutputFile(QProcess::nullDevice());
    // Shared because the lambda is copied into both connections; whichever signal comes first
    // answers, and a later one is dropped.
    auto answered = std::make_shared<bool>(false);
    process->setStandardErrorFile(QProcess::nullDevice());
    auto answer = [process, taken, answered](bool ok) {
        if (std::exchange(*answered, true))
            return;
        // Its messages name the address; the status says enough.
        if (!ok)
            Log::warn(QStringLiteral("xdg-open ended with %1").arg(process->exitCode()));
        process->deleteLater();
        taken(ok);
    };
    QObject::connect(process, &QProcess::errorOccurred, process, [answer](QProcess::ProcessError error) {
        // A process that never started emits no finished signal, so this is its only answer; a
        // crash is left to finished.
        if (error == QProcess::FailedToStart)
            answer(false);
    });
    QObject::connect(process, &QProcess::finished, process, [answer](int code, QProcess::ExitStatus status) {
        // Ended by a signal (the client quitting, say) it has not said that it failed.
        answer(status != QProcess::NormalExit || code == 0);
    });
    process->start();
}

} // namespace

void ExternalOpen::open(const QUrl& url, QWidget* near, std::function<void(bool)> done)
{
    // The window may be destroyed before the answer arrives; the guarded pointer is then null and
    // the message goes to whichever window is active, if there is one.
    QPointer<QWidget> over = near ? near->window() : QApplication::activeWindow();
    auto taken = [url, over, done](bool ok) {
        if (!ok) {
            Log::warn(QStringLiteral("no program to open %1").arg(Log::loggableAddress(url)));
            QWidget* window = over ? over.data() : QApplication::activeWindow();
            if (window)
                VLTextPopoverManager::instance().showHudWithText(failureText(url), window);
        }
        if (done)
            done(ok);
    };
    if (launcher())
        launcher()(url, taken);
    else
        desktopLauncher(url, taken);
}

QString ExternalOpen::failureText(const QUrl& url)
{
    if (!url.isLocalFile())
        return QStringLiteral("没有找到可以打开链接的浏览器");
    // A local path that does not exist is no directory either, so it gets the file text.
    if (QFileInfo(url.toLocalFile()).isDir())
        return QStringLiteral("没有找到可以打开文件夹的文件管理器");
    return QStringLiteral("没有找到可以打开该文件的程序");
}

void ExternalOpen::setLauncher(Launcher fn) { launcher() = std::move(fn); }

} // namespace velune
