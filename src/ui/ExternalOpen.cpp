#include "ui/ExternalOpen.h"

#include "core/Logging.h"
#include "ui/VLTextPopoverManager.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QWidget>

namespace velune {

namespace {
ExternalOpen::Launcher& launcher()
{
    static ExternalOpen::Launcher fn;
    return fn;
}
} // namespace

bool ExternalOpen::open(const QUrl& url, QWidget* near)
{
    const bool started = launcher() ? launcher()(url) : QDesktopServices::openUrl(url);
    if (started)
        return true;
    Log::warn(QStringLiteral("no program to open %1").arg(Log::loggableAddress(url)));
    QWidget* over = near ? near->window() : QApplication::activeWindow();
    if (over)
        VLTextPopoverManager::instance().showHudWithText(failureText(url), over);
    return false;
}

QString ExternalOpen::failureText(const QUrl& url)
{
    if (!url.isLocalFile())
        return QStringLiteral("没有找到可以打开链接的浏览器");
    if (QFileInfo(url.toLocalFile()).isDir())
        return QStringLiteral("没有找到可以打开文件夹的文件管理器");
    return QStringLiteral("没有找到可以打开该文件的程序");
}

void ExternalOpen::setLauncher(Launcher fn) { launcher() = std::move(fn); }

} // namespace velune
