/*
 * Previews one file in a single shared window with three pages: picture, PDF and text. showFile
 * loads the file through setFile and brings the window up only when that worked. setFile picks the
 * page by the kind FileDesktop reports, and the page on screen is later the only record of that
 * kind, which shownKind reads back.
 */
#include "files/VLFilePreviewWindow.h"

#include "files/FileDesktop.h"
#include "files/FilesTexts.h"
#include "files/SharedUntilQuit.h"
#include "ui/VLWindowControllersManager.h"
#include "ui/PeerText.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfPageRenderer>
#include <QPdfView>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace velune {

namespace {
// Large texts are shown in part; the rest opens with the default handler.
constexpr qint64 kMaxTextBytes = 4 * 1024 * 1024;
} // namespace

VLFilePreviewWindow::VLFilePreviewWindow()
{
    setObjectName(QStringLiteral("VLFilePreviewWindow"));
    // Closing only hides the window; shared() hands out the same object for the next file.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(760, 780);
    m_stack = new QStackedWidget(this);
    m_imageArea = new QScrollArea(m_stack);
    m_image = new QLabel;
    m_image->setAlignment(Qt::AlignCenter);
    // The label was made without a parent; the scroll area takes ownership of it here.
    m_imageArea->setWidget(m_image);
    // Lets the label fill the area, so a picture smaller than the window sits in its middle.
    m_imageArea->setWidgetResizable(true);
    m_imageArea->setAlignment(Qt::AlignCenter);
    m_pdf = new QPdfDocument(this);
    m_pdfView = new QPdfView(m_stack);
    m_pdfView->setDocument(m_pdf);
    m_pdfView->setPageMode(QPdfView::PageMode::MultiPage);
    m_pdfView->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    m_text = new QPlainTextEdit(m_stack);
    m_text->setReadOnly(true);
    m_stack->addWidget(m_imageArea);
    m_stack->addWidget(m_pdfView);
    m_stack->addWidget(m_text);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
}

VLFilePreviewWindow::~VLFilePreviewWindow()
{
    // The page renderer of Qt 6.4 stops its render thread when it goes but never deletes it;
    // going back to one thread deletes it.
    if (auto* renderer = m_pdfView->findChild<QPdfPageRenderer*>())
        renderer->setRenderMode(QPdfPageRenderer::RenderMode::SingleThreaded);
}

VLFilePreviewWindow* VLFilePreviewWindow::shared()
{
    return sharedUntilQuit<VLFilePreviewWindow>([] { return new VLFilePreviewWindow; });
}

bool VLFilePreviewWindow::showFile(const QString& path)
{
    VLFilePreviewWindow* window = shared();
    // Loading comes first: a file that cannot be shown neither opens the window nor brings it
    // forward.
    if (!window->setFile(path))
        return false;
    auto& windows = VLWindowControllersManager::instance();
    // The window is reused, so it is registered only when its key is free.
    if (!windows.windowForKey(filetexts::kPreviewKey))
        windows.addWindow(window, filetexts::kPreviewKey);
    window->show();
    window->raise();
    window->activateWindow();
    return true;
}

// The page, m_path and the title change only after the content has loaded; on false, currentFile
// still names the earlier file.
bool VLFilePreviewWindow::setFile(const QString& path)
{
    switch (FileDesktop::previewKindOf(path)) {
    case FileDesktop::PreviewKind::Image: {
        QImageReader reader(path);
        // Applies the orientation stored in the picture, so a photo taken sideways stands upright.
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        if (image.isNull())
            return false;
        m_image->setPixmap(QPixmap::fromImage(image));
        m_stack->setCurrentWidget(m_imageArea);
        break;
    }
    case FileDesktop::PreviewKind::Pdf:
        // A document that loads but has no page counts as unreadable too.
        if (m_pdf->load(path) != QPdfDocument::Error::None || m_pdf->pageCount() < 1)
            return false;
        m_stack->setCurrentWidget(m_pdfView);
        break;
    case FileDesktop::PreviewKind::Text: {
        QFile file(path);
        // A text of exactly 4194304 bytes is still shown; one byte more is refused.
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxTextBytes)
            return false;
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8(file.readAll());
        // Text with invalid UTF-8 is refused rather than shown with replacement characters.
        if (utf8.hasError())
            return false;
        m_text->setPlainText(text);
        m_stack->setCurrentWidget(m_text);
        break;
    }
    case FileDesktop::PreviewKind::None:
        return false;
    }
    m_path = path;
    peertext::setWindowTitle(this, QFileInfo(path).fileName());
    return true;
}

QString VLFilePreviewWindow::shownKind() const
{
    // Empty until a first file was shown; without this check the picture page, current from the
    // start, would be reported as "image".
    if (m_path.isEmpty())
        return {};
    if (m_stack->currentWidget() == m_pdfView)
        return QStringLiteral("pdf");
    if (m_stack->currentWidget() == m_text)
        return QStringLiteral("text");
    return QStringLiteral("image");
}

// Counts the pages in m_pdf, which keeps its document while a picture or a text is on screen.
int VLFilePreviewWindow::pdfPageCount() const { return m_pdf->pageCount(); }

} // namespace velune
