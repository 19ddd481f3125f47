/*
 * Paints a checkable button entirely by itself; the base class supplies only the checked state and
 * the click handling.
 */
#include "ui/SwitchButton.h"

#include <QPainter>

namespace velune {

SwitchButton::SwitchButton(QWidget* parent) : QPushButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
}

void SwitchButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;
    QColor fill = isChecked() ? kOnColour : kOffColour;
    if (!isEnabled())
        fill.setAlpha(120);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, radius, radius);
    const qreal inset = 2;
    const qreal knob = track.height() - 2 * inset;
    // A 40 by 20 widget gives a 39 by 19 track and a 15-wide knob, so x is 2.5 when off and 22.5
    // when on.
    const qreal x = isChecked() ? track.right() - inset - knob : track.left() + inset;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + inset, knob, knob));
}

} // namespace velune
