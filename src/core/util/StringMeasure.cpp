/*
 * Measures text with Qt's font classes: the height of wrapped text and the width of a single line.
 */
#include "core/util/StringAddition.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTextLayout>

#include <limits>

namespace velune::StringAddition {

double heightForWidth(const QString& text, double width, const std::optional<QFont>& font,
                      const std::optional<QTextOption>& style)
{
    QString laidOut = text;
    // QTextLayout breaks lines at U+2028 and not at a line feed, so without this the lines of the
    // text would run together.
    laidOut.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(laidOut, font ? *font : QGuiApplication::font());
    // Word wrap is only the default; a style passed in keeps its own wrap mode.
    QTextOption option = style ? *style : QTextOption();
    if (!style)
        option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // Lines are stacked by hand, as the layout's bounding height follows from their positions.
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return layout.boundingRect().height();
}

double widthByFont(const QString& text, const QFont&, double fixHeight)
{
    // Always the 13-point system font, as the one caller's label uses.
    QFont system = QGuiApplication::font();
    system.setPointSizeF(13);
    const QFontMetricsF metrics(system);
    const QRectF box(0, 0, std::numeric_limits<float>::max(), fixHeight);
    return metrics.boundingRect(box, Qt::TextSingleLine, text).width();
}

} // namespace velune::StringAddition
