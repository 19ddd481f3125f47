#pragma once

#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QImage>
#include <QPointer>
#include <QRectF>

namespace velune {

// The picture of the preview window inside its scroll view. Zooming works on the scroll view's
// visible part of the document (its clip bounds), not on the picture: a step in shows a part
// 1.5 times smaller, a step out one 1.5 times larger. Clicks on the picture do nothing.
class VLDocumentView : public QGraphicsPixmapItem {
public:
    static constexpr double kZoomFactor = 1.5;

    // The picture drawn at the given size; the natural frame is (0, 0, width, height).
    VLDocumentView(const QImage& image, const QSizeF& imgSize);

    const QRectF& naturalSize() const { return m_naturalSize; }
    QGraphicsView* scrollView() const { return m_scrollView; }
    void setScrollView(QGraphicsView* view) { m_scrollView = view; }

    // One step on the enclosing scroll view; nothing without one.
    void zoomIn();
    void zoomOut();
    // The zoom factor from the drawn width over the natural width.
    double contentBoundsDidChange() const;

    // The clip bounds after one step: origin and size scaled by the factor.
    static QRectF zoomedInBounds(const QRectF& bounds);
    static QRectF zoomedOutBounds(const QRectF& bounds);
    // The part of the scene the view shows, and showing a given part (the view then centres or
    // clamps it as it always does).
    static QRectF clipBounds(const QGraphicsView& view);
    static void setClipBounds(QGraphicsView& view, const QRectF& bounds, double scaleChange);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;

private:
    QRectF m_naturalSize;
    QPointer<QGraphicsView> m_scrollView;
};

} // namespace velune
