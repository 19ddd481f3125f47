// The receive window and the in-application previews.

#include "FilesFixture.h"

#include "files/FileDesktop.h"
#include "files/FilesInstall.h"
#include "files/VLDownFileWindowC.h"
#include "files/VLFilePreviewWindow.h"
#include "core/Logging.h"
#include "msgview/ChatFileServices.h"
#include "ui/ExternalOpen.h"
#include "ui/VLWindowControllersManager.h"
#include "ui/VLTextPopoverManager.h"
#include "support/TestUtil.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QTemporaryDir>

namespace velune::test {
namespace {

using FileWindowsTest = FilesFixture;

MTMessageEntityPtr videoMessage(int seconds)
{
    const QString text = QStringLiteral(R"({"videourl":"http://127.0.0.2/v.mp4","timelen":"%1"})").arg(seconds);
    auto m = MTMessageEntity::initWithServerMessageIDType(88, 1, MsgContentVideo, 1, "20002", "20002", "20002", text, 1);
    m->setJsonMsgContent(text);
    return m;
}

void postEnd(const MTMessageEntityPtr& message, const QString& state, const QString& path)
{
    NotificationCenter::defaultCenter().post(filetexts::kDownloadCompletion, nullptr,
                                             {{filetexts::kMessage, QVariant::fromValue(message)},
                                              {filetexts::kCompleted, "1536"},
                                              {filetexts::kState, state},
                                              {filetexts::kPath, path}});
}

TEST_F(FileWindowsTest, TheReceiveWindowShowsSizesAndFollowsOnlyItsOwnMessage)
{
    VLDownFileWindowC window;
    auto file = fileMessage("w1", "plan.pdf");
    file->setJsonMsgContent(file->jsonMsgContent().replace("\"1000\"", "\"1536\""));
    window.setMessage(file);
    EXPECT_EQ(window.sizeLab()->text(), "1.5 KB");
    EXPECT_EQ(window.titleLab()->text(), "plan.pdf");
    EXPECT_EQ(window.downBtn()->text(), QStringLiteral("接收文件"));

    const QString path = writeFile("plan.pdf", "pdf");
    postEnd(fileMessage("other"), filestate::downed, path);
    EXPECT_EQ(window.downBtn()->text(), QStringLiteral("接收文件")) << "another file's end changes nothing";
    postEnd(file, filestate::downed, path);
    EXPECT_EQ(window.downBtn()->text(), QStringLiteral("打开文件"));
    window.clickToDown();
    EXPECT_EQ(revealed, QStringList{path});

    QFile::remove(path);
    window.clickToDown();
    EXPECT_EQ(revealed.size(), 1) << "a removed file is not shown";
    EXPECT_EQ(window.downBtn()->text(), QStringLiteral("打开文件"));

    VLDownFileWindowC video;
    video.setMessage(videoMessage(12));
    EXPECT_EQ(video.sizeLab()->text(), "12s");
    EXPECT_EQ(video.downBtn()->text(), QStringLiteral("接收视频"));
}

TEST_F(FileWindowsTest, PicturesPdfAndTextsArePreviewedInTheApplication)
{
    EXPECT_EQ(FileDesktop::previewKindOf("a.PNG"), FileDesktop::PreviewKind::Image);
    EXPECT_EQ(FileDesktop::previewKindOf("a.pdf"), FileDesktop::PreviewKind::Pdf);
    EXPECT_EQ(FileDesktop::previewKindOf("a.h"), FileDesktop::PreviewKind::Text);
    EXPECT_EQ(FileDesktop::previewKindOf("setup.dmg"), FileDesktop::PreviewKind::None);

    const QString pdfPath = dir.filePath("two-pages.pdf");
    {
        QPdfWriter writer(pdfPath);
        QPainter painter(&writer);
        painter.drawText(100, 100, "one");
        writer.newPage();
        painter.drawText(100, 100, "two");
    }
    VLFilePreviewWindow* window = VLFilePreviewWindow::shared();
    ASSERT_TRUE(window->setFile(pdfPath));
    EXPECT_EQ(window->shownKind(), "pdf");
    EXPECT_EQ(window->pdfPageCount(), 2);

    ASSERT_TRUE(window->setFile(writeFile("notes.txt", "第一行\nsecond")));
    EXPECT_EQ(window->shownKind(), "text");
    EXPECT_FALSE(window->setFile(writeFile("broken.txt", QByteArray("\xff\xfe\xfa", 3))));

    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(dir.filePath("red.png")));
    ASSERT_TRUE(window->setFile(dir.filePath("red.png")));
    EXPECT_EQ(window->shownKind(), "image");

    QList<QUrl> opened;
    FileDesktop::setUrlOpener([&](const QUrl& url) { opened << url; });
    FileDesktop::setUseFileManagerBus(false);
    FileDesktop::revealFile(writeFile("setup.dmg", "x"));
    FileDesktop::setUrlOpener(nullptr);
    FileDesktop::setUseFileManagerBus(true);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.at(0).toLocalFile(), QFileInfo(dir.path()).absoluteFilePath()) << "the folder, without the file manager";
}

// Each chat page has a receive window of its own. A logout closes every one of them, not only
// the last shown, and a page's window goes with the page.
TEST_F(FileWindowsTest, EveryPagesReceiveWindowClosesAtLogoutAndGoesWithItsPage)
{
    files::installFiles();
    const auto windows = [](bool visibleOnly) {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<VLDownFileWindowC*>(w) && (!visibleOnly || w->isVisible()))
                ++n;
        return n;
    };
    auto pageA = std::make_unique<QObject>();
    auto pageB = std::make_unique<QObject>();
    const auto showBoth = [&] {
        ChatFileServices::instance().showDownFileWindow(fileMessage("a1", "a.pdf"), pageA.get());
        ChatFileServices::instance().showDownFileWindow(fileMessage("b1", "b.pdf"), pageB.get());
    };
    showBoth();
    ASSERT_EQ(windows(true), 2);
    VLWindowControllersManager::instance().removeAllWindows();
    EXPECT_EQ(windows(true), 0) << "a receive window stays over the login window";

    showBoth();
    ASSERT_EQ(windows(true), 2) << "each page shows its window again";
    pageA.reset();
    drainMainQueue();
    EXPECT_EQ(windows(false), 1) << "the closed page's window is gone";
    pageB.reset();
    drainMainQueue();
    EXPECT_EQ(windows(false), 0);
}

TEST_F(FileWindowsTest, WithoutAFileManagerOrABrowserTheUserIsToldSo)
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    QApplication::setActiveWindow(&window);
    QList<QUrl> asked;
    ExternalOpen::setLauncher([&](const QUrl& url, std::function<void(bool)> taken) {
        asked << url;
        taken(false);
    });
    FileDesktop::setUseFileManagerBus(false);
    const QString file = writeFile("notes.bin", "x");
    // The log is what users attach to their reports: a signed-on link's ticket stays out of it.
    QTemporaryDir logDir;
    Log::setup(logDir.path(), QStringLiteral("t.log"));
    struct Case {
        const char* what;
        std::function<void()> act;
        QString told;
    };
    const Case cases[] = {
        {"打开文件夹", [&] { FileDesktop::revealFile(file); }, QStringLiteral("没有找到可以打开文件夹的文件管理器")},
        {"a link", [&] { ExternalOpen::open(QUrl(QStringLiteral("https://me:pw0rd@example.com/account?a=1&u_snap=SECRET#t=TICKET"))); },
         QStringLiteral("没有找到可以打开链接的浏览器")},
    };
    VLTextPopoverManager& hud = VLTextPopoverManager::instance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        asked.clear();
        c.act();
        ASSERT_EQ(asked.size(), 1);
        EXPECT_TRUE(waitUntil([&] { return hud.popView()->isVisible() && hud.popText()->text() == c.told; }, 2000))
            << hud.popText()->text().toStdString();
    }
    Log::shutdown();
    QFile logFile(logDir.filePath(QStringLiteral("t.log")));
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(logFile.readAll());
    EXPECT_TRUE(log.contains(QStringLiteral("https://example.com/account"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QFileInfo(file).absolutePath())) << "a local folder is logged as it is: " << log.toStdString();
    for (const char* secret : {"SECRET", "TICKET", "pw0rd", "a=1"})
        EXPECT_FALSE(log.contains(QLatin1String(secret))) << secret << " in " << log.toStdString();
    ExternalOpen::setLauncher(nullptr);
    FileDesktop::setUseFileManagerBus(true);
}

// The desktop's opener starts, finds no program and says so in its exit status: the user is
// told, as when it is missing. One that finds a program tells nobody anything.
TEST_F(FileWindowsTest, AnOpenerThatFindsNoProgramIsReportedByItsExitStatus)
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    QApplication::setActiveWindow(&window);
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString marker = bin.filePath("asked");
    QFile script(bin.filePath("xdg-open"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // As xdg-open on a desktop without a browser or file manager: "no method available", 3.
    script.write(QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\ncase \"$1\" in *found*) exit 0;; esac\n"
                                "echo 'xdg-open: no method available for opening' >&2\nexit 3\n")
                     .arg(marker)
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ":" + path);
    FileDesktop::setUseFileManagerBus(false);
    VLTextPopoverManager& hud = VLTextPopoverManager::instance();
    const struct {
        QUrl url;
        bool taken;
        QString told;
    } cases[] = {
        {QUrl(QStringLiteral("https://example.com/help")), false, QStringLiteral("没有找到可以打开链接的浏览器")},
        {QUrl::fromLocalFile(dir.path()), false, QStringLiteral("没有找到可以打开文件夹的文件管理器")},
        {QUrl(QStringLiteral("https://example.com/found")), true, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        hud.popText()->clear();
        std::optional<bool> answer;
        ExternalOpen::open(c.url, &window, [&](bool taken) { answer = taken; });
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 10000));
        EXPECT_EQ(*answer, c.taken);
        EXPECT_EQ(hud.popText()->text(), c.told);
    }
    // The folder of a received file, through 打开文件夹.
    hud.popText()->clear();
    FileDesktop::revealFile(writeFile("notes.bin", "x"));
    EXPECT_TRUE(waitUntil([&] { return hud.popText()->text() == QStringLiteral("没有找到可以打开文件夹的文件管理器"); }, 10000))
        << hud.popText()->text().toStdString();
    qputenv("PATH", path);
    FileDesktop::setUseFileManagerBus(true);
    QFile asked(marker);
    ASSERT_TRUE(asked.open(QIODevice::ReadOnly));
    EXPECT_EQ(asked.readAll().count('\n'), 4) << "each address reached the opener";
}

TEST_F(FileWindowsTest, OnlyDocumentsAndMediaGoToTheDefaultHandlerTheRestAreShownInTheirFolder)
{
    // A received file of another type could be run by the desktop's handler: its folder opens.
    const struct {
        const char* name;
        QByteArray content;
        bool opens;
    } cases[] = {
        {"report.docx", "PK\x03\x04", true},
        {"sheet.xlsx", "PK\x03\x04", true},
        {"slides.pptx", "PK\x03\x04", true},
        {"clip.mp4", QByteArray("\0\0\0\x18" "ftypmp42", 12), true},
        {"song.mp3", "ID3", true},
        {"setup.dmg", "x", false},
        {"launcher.desktop", "[Desktop Entry]\nExec=sh -c id\n", false},
        {"install.sh", "#!/bin/sh\nid\n", false},
        {"run", "#!/bin/sh\nid\n", false},
        {"tool.AppImage", "\x7f" "ELF", false},
        {"app.jar", "PK\x03\x04", false},
        {"script.py", "print(1)\n", false},
        {"page.html", "<script>1</script>", false},
        {"invoice.doc", "#!/bin/sh\nid\n", false}, // a script dressed as a document
    };
    FileDesktop::setUseFileManagerBus(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(QString::fromLatin1(c.name), c.content);
        QList<QUrl> opened;
        FileDesktop::setUrlOpener([&](const QUrl& url) { opened << url; });
        FileDesktop::previewFile(path);
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened.at(0).toLocalFile(), c.opens ? QFileInfo(path).absoluteFilePath() : QFileInfo(dir.path()).absoluteFilePath());
        EXPECT_EQ(FileDesktop::opensWithDefaultHandler(path), c.opens);
    }
    FileDesktop::setUrlOpener(nullptr);
    FileDesktop::setUseFileManagerBus(true);
}

} // namespace
} // namespace velune::test
