#pragma once

#include <QWidget>

class QLabel;

namespace velune {

class TXRenderView;

// The window in which the local user watches another member's shared screen: a title bar
// naming the sharer over the surface the engine draws the stream into. The meeting controller
// owns it, fills the title and closes it; closing only hides it for the next share.
class VLCapturePreviewWindowCon : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTitleBarHeight = 28;

    explicit VLCapturePreviewWindowCon(QWidget* parent = nullptr);

    TXRenderView* capturePreview() const { return m_capturePreview; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QWidget* titleBar() const { return m_titleBar; }

signals:
    // The window is about to close (by the user or by the end of the share).
    void willClose();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    TXRenderView* m_capturePreview = nullptr;
    QLabel* m_titleLabel = nullptr;
    QWidget* m_titleBar = nullptr;
};

} // namespace velune
