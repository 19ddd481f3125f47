/*
 * Paints the icons of the notice rows at run time on a transparent 28 by 28 pixel pixmap.
 */
#include "groups/notices/NoticeIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace velune::notices {

QPixmap noticeIcon(const QString& name)
{
    QPixmap pixmap(28, 28);
    // Set before the painter opens, so it draws in logical units: 28 pixels at ratio 2 give
    // coordinates from 0 to 14.
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (name == QLatin1String("commonIconWarning14")) {
        QPainterPath triangle;
        triangle.moveTo(7, 1);
        triangle.lineTo(13.5, 13);
        triangle.lineTo(0.5, 13);
        triangle.closeSubpath();
        p.fillPath(triangle, QColor(0xe0, 0x3a, 0x3a));
        p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(7, 5), QPointF(7, 9));
        p.drawPoint(QPointF(7, 11));
    } else {
        // Every name other than the warning one ends here and gets the clip.
        p.setPen(QPen(QColor(0x88, 0x88, 0x88), 1.3, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(4, 1.5, 6, 11), 3, 3);
        p.drawLine(QPointF(7, 4.5), QPointF(7, 10));
    }
    return pixmap;
}

} // namespace velune::notices
