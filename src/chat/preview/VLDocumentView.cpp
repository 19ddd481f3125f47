/*
 * Shows a scaled pixmap and zooms the QGraphicsView around it in fixed steps. A step reads the
 * visible scene rectangle, derives a new one from it, then multiplies the view's transform and
 * centres on the new rectangle's middle. The item itself is not rescaled, and without a view a
 * step does nothing.
 */
#include "chat/preview/VLDocumentView.h"

#include <QGraphicsSceneMouseEvent>
#include <QPixmap>

namespace velune {

VLDocumentView::VLDocumentView(const QImage& image, const QSizeF& imgSize)
    : m_naturalSize(0, 0, imgSize.width(), imgSize.height())
{
    // Rounded to whole pixels and raised to at least 1 by 1, so 0.3 by 40 becomes 1 by 40 rather
    // than an empty pixmap.
    const QSize pixels = imgSize.toSize().expandedTo(QSize(1, 1));
    setPixmap(QPixmap::fromImage(image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    setTransformationMode(Qt::SmoothTransformation);
    setShapeMode(QGraphicsPixmapItem::BoundingRectShape);
}

QRectF VLDocumentView::zoomedInBounds(const QRectF& b)
{
    return QRectF(b.x() * kZoomFactor, b.y() * kZoomFactor, b.width() / kZoomFactor, b.height() / kZoomFactor);
}

QRectF VLDocumentView::zoomedOutBounds(const QRectF& b)
{
    return QRectF(b.x() / kZoomFactor, b.y() / kZoomFactor, b.width() * kZoomFactor, b.height() * kZoomFactor);
}

QRectF VLDocumentView::clipBounds(const QGraphicsView& view)
{
    return view.mapToScene(view.viewport()->rect()).boundingRect();
}

// Takes just the centre from bounds; the scale comes from scaleChange alone.
void VLDocumentView::setClipBounds(QGraphicsView& view, const QRectF& bounds, double scaleChange)
{
    // The view's scale changes by exactly the step, so repeated steps stay exact.
    QTransform t = view.transform();
    t.scale(scaleChange, scaleChange);
    view.setTransform(t);
    view.centerOn(bounds.center());
}

void VLDocumentView::zoomIn()
{
    if (!m_scrollView)
        return;
    setClipBounds(*m_scrollView, zoomedInBounds(clipBounds(*m_scrollView)), kZoomFactor);
}

void VLDocumentView::zoomOut()
{
    if (!m_scrollView)
        return;
    setClipBounds(*m_scrollView, zoomedOutBounds(clipBounds(*m_scrollView)), 1 / kZoomFactor);
}

double VLDocumentView::contentBoundsDidChange() const
{
    if (m_naturalSize.width() <= 0)
        return 1;
    // Without a view the drawn width equals the natural width, so the result is 1.
    const double drawn = m_scrollView ? m_scrollView->transform().m11() * m_naturalSize.width() : m_naturalSize.width();
    return drawn / m_naturalSize.width();
}

void VLDocumentView::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // Taken and ignored: a click neither selects nor starts a drag.
    event->accept();
}

} // namespace velune
