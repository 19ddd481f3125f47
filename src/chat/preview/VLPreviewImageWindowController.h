#pragma once

#include <QImage>
#include <QPointer>
#include <QSizeF>
#include <QStringList>
#include <QWidget>

#include <functional>

class QGraphicsPixmapItem;
class QGraphicsScene;
class QGraphicsView;
class QMovie;

namespace velune {

class VLDocumentView;

namespace PreviewTexts {
inline const QString kLoading = QStringLiteral("图片正在加载，请稍后重新打开查看");
inline const QString kFirst = QStringLiteral("已是第一张");
inline const QString kLast = QStringLiteral("已是最后一张");
inline const QString kSaveFailed = QStringLiteral("保存失败");
} // namespace PreviewTexts

// The window that shows a message page's pictures one at a time: previous and next, zoom in
// steps of 1.5, quarter turns and save-as. Every picture starts at magnification 1, upright,
// fitted into the area above the 50-point button bar. The window registry owns it while it is
// registered under kWindowKey; closing it leaves the registry. Main thread only.
class VLPreviewImageWindowController : public QWidget {
    Q_OBJECT
public:
    // The registry key the chat web view keeps the open preview under.
    static inline const QString kWindowKey = QStringLiteral("VLPreviewImageWindowController");
    static constexpr int kBarHeight = 50;
    static constexpr double kZoomStep = 1.5;
    static constexpr double kMaxScale = 10;
    static constexpr double kMinScale = 0.25;
    static constexpr int kScreenMargin = 100;

    explicit VLPreviewImageWindowController(QWidget* parent = nullptr);
    ~VLPreviewImageWindowController() override;

    // The main screen's size; tests fix it.
    std::function<QSize()> screenSize;

    // Shows the list at the index (kept within the list); the window grows for a large
    // picture, never shrinks.
    void setPreviewImageUrls(const QStringList& paths, int index);
    void setPreviewImageUrl(const QString& path);

    void actionFrontImage();
    void actionNextImage();
    void zoomInImage();
    void zoomOutImage();
    // Pinch or Ctrl+wheel: any factor, kept within the limits.
    void magnifyBy(double factor);
    void rotateImage();
    void saveAsImage();

    const QStringList& imageUrls() const { return m_imageUrls; }
    int imageIndex() const { return m_imageIndex; }
    const QImage& currentImg() const { return m_currentImg; }
    bool showsPlaceholder() const { return m_placeholder; }
    double magnification() const { return m_magnification; }
    // Quarter turns of the shown picture, 0-3.
    int quarterTurns() const { return m_turns; }
    // The document view's frame size: the fitted picture, swapped by odd quarter turns.
    QSizeF documentSize() const;
    // The size of the area the picture is fitted into.
    QSizeF imageArea() const;
    QGraphicsView* scrollView() const { return m_scrollView; }

    // The stand-in picture for a file that cannot be read.
    static QImage defaultEmotion();

signals:
    // The window is about to close; its registry entry is gone by then.
    void windowWillClose();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void initPreview();
    void centreOnScreen();
    void applyTransform();
    void showHud(const QString& text);

    QGraphicsView* m_scrollView = nullptr;
    QGraphicsScene* m_scene = nullptr;
    VLDocumentView* m_documentView = nullptr;
    QPointer<QMovie> m_movie;
    QStringList m_imageUrls;
    int m_imageIndex = 0;
    QImage m_currentImg;
    bool m_placeholder = false;
    QSizeF m_fitted;
    double m_magnification = 1;
    int m_turns = 0;
};

} // namespace velune
