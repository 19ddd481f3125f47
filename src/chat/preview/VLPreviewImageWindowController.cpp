/*
 * Shows one picture of a list in a graphics view, with a button bar below it. Setting a list sizes
 * the window first and then loads the chosen picture; stepping through the list reloads through
 * the same path, which rebuilds the scene item and resets zoom and rotation. The magnification is
 * kept as a number beside the view's transform, and every zoom path has to change both together.
 * Rotation belongs to the item and zoom to the view, so neither disturbs the other. Event filters
 * turn wheel, pinch and arrow keys into the same calls the buttons make or their continuous
 * counterpart.
 */
#include "chat/preview/VLPreviewImageWindowController.h"

#include "chat/preview/SavePanel.h"
#include "chat/preview/VLDocumentView.h"
#include "core/util/UtilToolsImage.h"
#include "ui/VLTextPopoverManager.h"
#include "ui/VLWindowControllersManager.h"

#include <QFileInfo>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QMovie>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace velune {

namespace {

// Gives a null image for an empty path or a file that cannot be decoded; the callers test for that
// and switch to the placeholder. Auto-transform applies the orientation stored in the file, so
// width and height are those of the upright picture.
QImage readImage(const QString& path)
{
    if (path.isEmpty())
        return {};
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace

VLPreviewImageWindowController::VLPreviewImageWindowController(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(kWindowKey);
    resize(800, 600);
    screenSize = [] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->geometry().size() : QSize(1280, 800);
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_scene = new QGraphicsScene(this);
    m_scrollView = new QGraphicsView(m_scene, this);
    layout->addWidget(m_scrollView, 1);

    auto* bar = new QWidget(this);
    // The height has to stay kBarHeight, because imageArea() subtracts that constant instead of
    // measuring the bar.
    bar->setFixedHeight(kBarHeight);
    auto* buttons = new QHBoxLayout(bar);
    buttons->addStretch();
    const std::pair<QString, void (VLPreviewImageWindowController::*)()> actions[] = {
        {QStringLiteral("上一张"), &VLPreviewImageWindowController::actionFrontImage},
        {QStringLiteral("下一张"), &VLPreviewImageWindowController::actionNextImage},
        {QStringLiteral("放大"), &VLPreviewImageWindowController::zoomInImage},
        {QStringLiteral("缩小"), &VLPreviewImageWindowController::zoomOutImage},
        {QStringLiteral("旋转"), &VLPreviewImageWindowController::rotateImage},
        {QStringLiteral("另存为"), &VLPreviewImageWindowController::saveAsImage},
    };
    for (const auto& [title, slot] : actions) {
        auto* button = new QPushButton(title, bar);
        // Without this a clicked button would take the keyboard focus, and the arrow keys would no
        // longer reach the view's event filter.
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QPushButton::clicked, this, [this, slot = slot] { (this->*slot)(); });
        buttons->addWidget(button);
    }
    buttons->addStretch();
    layout->addWidget(bar);

    // Runs last: it needs the view, and centring may call screenSize when there is no primary
    // screen.
    initPreview();
}

VLPreviewImageWindowController::~VLPreviewImageWindowController() = default;

void VLPreviewImageWindowController::initPreview()
{
    centreOnScreen();
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollView->setAlignment(Qt::AlignCenter);
    m_scrollView->setTransformationAnchor(QGraphicsView::AnchorViewCenter);
    m_scrollView->setResizeAnchor(QGraphicsView::AnchorViewCenter);
    m_scrollView->setDragMode(QGraphicsView::ScrollHandDrag);
    m_scrollView->setRenderHint(QPainter::SmoothPixmapTransform);
    m_scrollView->setBackgroundBrush(QColor(231, 231, 231));
    // Wheel and gesture events arrive at the viewport, key presses at the view itself, so both are
    // watched.
    m_scrollView->viewport()->installEventFilter(this);
    m_scrollView->installEventFilter(this);
    m_magnification = 1;
    applyTransform();
}

void VLPreviewImageWindowController::centreOnScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(QPoint(0, 0), screenSize());
    // The screen's own origin is added because it need not be (0, 0). An 800 by 600 window on a
    // 1920 by 1080 screen at the origin moves to (560, 240).
    move(area.x() + area.width() / 2 - width() / 2, area.y() + area.height() / 2 - height() / 2);
}

QSizeF VLPreviewImageWindowController::imageArea() const
{
    return QSizeF(width(), height() - kBarHeight);
}

void VLPreviewImageWindowController::setPreviewImageUrls(const QStringList& paths, int index)
{
    m_imageUrls = paths;
    // With three paths, index 7 becomes 2 and -1 becomes 0. The empty list is handled apart, since
    // clamp needs an upper bound that is not below the lower one.
    m_imageIndex = paths.isEmpty() ? 0 : std::clamp(index, 0, int(paths.size()) - 1);
    const QString path = m_imageUrls.value(m_imageIndex);
    // This read serves to size the window; setPreviewImageUrl() reads the file again for display.
    QImage image = readImage(path);
    if (image.isNull())
        image = defaultEmotion();

    const QSizeF area = imageArea();
    const QSizeF size = image.size();
    if (size.width() > area.width() || size.height() > area.height()) {
        const QSize screen = screenSize();
        // Each side is capped at the screen less kScreenMargin: a 3000 by 2000 picture on a 1920
        // by 1080 screen gets a bound of 1820 by 980.
        const QSizeF bound(std::min(size.width(), qreal(screen.width() - kScreenMargin)),
                           std::min(size.height(), qreal(screen.height() - kScreenMargin)));
        const QSizeF fitted = UtilTools::targetSizeFromOriginalSize(size, bound);
        // Taking the larger of the current area and the fitted size keeps the window from
        // shrinking. A fitted size of 1470 by 980 in an 800 by 550 area gives a window of 1470 by
        // 1030, bar included.
        const int w = int(std::max(area.width(), fitted.width()));
        const int h = kBarHeight + int(std::max(area.height(), fitted.height()));
        resize(w, h);
        centreOnScreen();
    }
    if (paths.isEmpty())
        return;
    // Comes after the resize, because the picture is fitted into the area the window has at this
    // moment.
    setPreviewImageUrl(path);
}

void VLPreviewImageWindowController::setPreviewImageUrl(const QString& path)
{
    if (m_movie) {
        m_movie->stop();
        m_movie->deleteLater();
    }
    // Clearing the scene deletes the document view, so the pointer is reset at once; zooming,
    // rotating and documentSize() test it.
    m_scene->clear();
    m_documentView = nullptr;

    m_currentImg = readImage(path);
    m_placeholder = m_currentImg.isNull();
    if (m_placeholder) {
        showHud(PreviewTexts::kLoading);
        m_currentImg = defaultEmotion();
    }

    // A new picture starts unzoomed and upright.
    m_magnification = 1;
    m_turns = 0;
    const QSizeF area = imageArea();
    m_fitted = UtilTools::targetSizeFromOriginalSize(
        QSizeF(float(m_currentImg.width()), float(m_currentImg.height())),
        QSizeF(float(area.width()), float(area.height())));
    // The same whole-pixel size serves the item, its rotation centre and the movie frames, so they
    // line up.
    const QSize pixels = m_fitted.toSize().expandedTo(QSize(1, 1));
    m_documentView = new VLDocumentView(m_currentImg, QSizeF(pixels));
    m_scene->addItem(m_documentView);
    m_documentView->setScrollView(m_scrollView);
    // Quarter turns go round the middle; the default origin would swing the picture about its top
    // left corner.
    m_documentView->setTransformOriginPoint(QPointF(pixels.width() / 2.0, pixels.height() / 2.0));

    if (!m_placeholder) {
        QImageReader probe(path);
        // A count of 1 is a still picture. Any other value, including a count the reader cannot
        // tell, is played as a movie.
        if (probe.supportsAnimation() && probe.imageCount() != 1) {
            m_movie = new QMovie(path, QByteArray(), this);
            m_movie->setScaledSize(pixels);
            VLDocumentView* item = m_documentView;
            QMovie* movie = m_movie;
            connect(m_movie, &QMovie::frameChanged, this, [this, item, movie] {
                // The pointers are compared before the item is touched, so a late frame of an
                // earlier picture is dropped instead of being written to a deleted item.
                if (item == m_documentView)
                    item->setPixmap(movie->currentPixmap());
            });
            m_movie->start();
        }
    }
    // Set explicitly because a scene's automatic rectangle grows but does not shrink, which would
    // leave the scroll range of a larger earlier picture.
    m_scene->setSceneRect(m_documentView->sceneBoundingRect());
    applyTransform();
}

QSizeF VLPreviewImageWindowController::documentSize() const
{
    if (!m_documentView)
        return {};
    return m_turns % 2 ? QSizeF(m_fitted.height(), m_fitted.width()) : m_fitted;
}

void VLPreviewImageWindowController::actionFrontImage()
{
    if (m_imageIndex > 0) {
        --m_imageIndex;
        setPreviewImageUrl(m_imageUrls.value(m_imageIndex));
    } else {
        showHud(PreviewTexts::kFirst);
    }
}

void VLPreviewImageWindowController::actionNextImage()
{
    // The size is signed, so an empty list compares 0 with -1 and ends in the message.
    if (m_imageIndex < m_imageUrls.size() - 1) {
        ++m_imageIndex;
        setPreviewImageUrl(m_imageUrls.value(m_imageIndex));
    } else {
        showHud(PreviewTexts::kLast);
    }
}

void VLPreviewImageWindowController::zoomInImage()
{
    // The limit is tested before the step, so the last step may pass it.
    if (m_magnification < kMaxScale) {
        // From 1 the steps run 1.5, 2.25, 3.375, 5.06, 7.59 and 11.39, where the test stops them.
        // The item multiplies the view's transform by the same factor, which keeps this number and
        // the view in step.
        m_magnification *= kZoomStep;
        // The picture zooms its scroll view's visible part; the scale ends where applyTransform puts it.
        if (m_documentView)
            m_documentView->zoomIn();
        else
            applyTransform();
    }
}

void VLPreviewImageWindowController::zoomOutImage()
{
    if (m_magnification > kMinScale) {
        // From 1 the steps run 0.667, 0.444, 0.296 and 0.198; the last one starts above kMinScale
        // and ends below it.
        m_magnification /= kZoomStep;
        if (m_documentView)
            m_documentView->zoomOut();
        else
            applyTransform();
    }
}

void VLPreviewImageWindowController::magnifyBy(double factor)
{
    if (factor <= 0)
        return;
    // Unlike the button steps, the result is clamped: after buttons have reached 11.39, a further
    // pinch outwards brings it back to 10.
    m_magnification = std::clamp(m_magnification * factor, kMinScale, kMaxScale);
    applyTransform();
}

void VLPreviewImageWindowController::rotateImage()
{
    if (!m_documentView)
        return;
    m_turns = (m_turns + 1) % 4;
    m_documentView->setRotation(90.0 * m_turns);
    // A quarter turn swaps the bounding width and height, so the scroll range must be taken again.
    m_scene->setSceneRect(m_documentView->sceneBoundingRect());
}

void VLPreviewImageWindowController::applyTransform()
{
    m_scrollView->setTransform(QTransform::fromScale(m_magnification, m_magnification));
}

void VLPreviewImageWindowController::saveAsImage()
{
    const QString path = m_imageUrls.value(m_imageIndex);
    if (path.isEmpty())
        return;
    // The callbacks hold a QPointer, so a failure reported after the window is gone shows nothing.
    // The path is captured by value, so stepping to another picture meanwhile does not change what
    // is copied.
    QPointer<VLPreviewImageWindowController> self(this);
    SavePanel::run(this, QFileInfo(path).fileName(), [self, path](const QString& target) {
        SavePanel::copyReplacingAsync(path, target, [self](const QString& error) {
            if (!error.isEmpty() && self)
                self->showHud(PreviewTexts::kSaveFailed);
        });
    });
}

void VLPreviewImageWindowController::showHud(const QString& text)
{
    VLTextPopoverManager::instance().showHudWithText(text, this);
}

void VLPreviewImageWindowController::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (m_movie)
        m_movie->stop();
    VLWindowControllersManager& windows = VLWindowControllersManager::instance();
    // The entry is removed only if it still names this window, so a newer preview registered under
    // the same key stays.
    if (windows.windowForKey(kWindowKey).data() == this)
        windows.removeWindowForKey(kWindowKey);
    emit windowWillClose();
}

void VLPreviewImageWindowController::keyPressEvent(QKeyEvent* event)
{
    QWidget::keyPressEvent(event);
    if (event->key() == Qt::Key_Left)
        actionFrontImage();
    else if (event->key() == Qt::Key_Right)
        actionNextImage();
}

bool VLPreviewImageWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scrollView->viewport()) {
        if (event->type() == QEvent::Wheel) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            if (wheel->modifiers() & Qt::ControlModifier) {
                // One wheel notch of 120 gives a factor of about 1.197, and a notch back gives its
                // inverse, so the two cancel out within the limits. Returning true keeps the view
                // from scrolling as well.
                magnifyBy(std::pow(1.0015, wheel->angleDelta().y()));
                return true;
            }
        } else if (event->type() == QEvent::NativeGesture) {
            auto* gesture = static_cast<QNativeGestureEvent*>(event);
            if (gesture->gestureType() == Qt::ZoomNativeGesture) {
                // The gesture reports a change in scale, so 0.1 means a factor of 1.1; magnifyBy()
                // ignores a result of zero or less.
                magnifyBy(1.0 + gesture->value());
                return true;
            }
        }
    } else if (watched == m_scrollView && event->type() == QEvent::KeyPress) {
        // The view would scroll on the arrows; they step through the list instead.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right) {
            keyPressEvent(key);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QImage VLPreviewImageWindowController::defaultEmotion()
{
    QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(220, 220, 220));
    QPainter painter(&image);
    painter.setPen(QPen(QColor(170, 170, 170), 4));
    painter.drawRect(QRectF(24, 30, 72, 60));
    painter.drawEllipse(QPointF(46, 50), 7, 7);
    painter.drawLine(QPointF(30, 84), QPointF(58, 60));
    painter.drawLine(QPointF(58, 60), QPointF(90, 84));
    return image;
}

} // namespace velune
