/*
 * Builds a separate window with a fixed title bar above a render view that takes the remaining
 * space, and announces its closing through willClose(). The owner reaches the label and the render
 * view through the accessors and fills them from outside.
 */
#include "meetings/VLCapturePreviewWindowCon.h"

#include "meetings/TXRenderView.h"
#include "ui/SmallViews.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace velune {

VLCapturePreviewWindowCon::VLCapturePreviewWindowCon(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("VLCapturePreviewWindowCon"));
    setWindowTitle(QStringLiteral("屏幕分享"));
    // With the 28 high title bar this leaves 800 x 500 for the preview.
    resize(800, 528);
    auto* bar = new VLCustomViewCanMoveWindow(this);
    bar->setObjectName(QStringLiteral("titleBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the background from cascading to the label inside the bar.
    bar->setStyleSheet(QStringLiteral("#titleBar { background-color: rgb(61, 61, 61); }"));
    bar->setFixedHeight(kTitleBarHeight);
    m_titleBar = bar;
    m_titleLabel = new QLabel(bar);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setStyleSheet(QStringLiteral("color: white; background: transparent; font-size: 14px;"));
    auto* barLayout = new QVBoxLayout(bar);
    barLayout->setContentsMargins(60, 0, 60, 0);
    barLayout->addWidget(m_titleLabel);
    m_capturePreview = new TXRenderView(this);
    m_capturePreview->setObjectName(QStringLiteral("capturePreview"));
    m_capturePreview->setAttribute(Qt::WA_StyledBackground);
    m_capturePreview->setStyleSheet(QStringLiteral("#capturePreview { background-color: rgb(45, 45, 45); }"));
    m_capturePreview->setVolumeHidden(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(m_capturePreview, 1);
}

void VLCapturePreviewWindowCon::closeEvent(QCloseEvent* event)
{
    // Emitted before the base class handles the event, so directly connected listeners run while
    // the window is still open.
    emit willClose();
    QWidget::closeEvent(event);
}

} // namespace velune
