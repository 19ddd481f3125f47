// What a person sees of a control: an icon that draws something and a tooltip in words.
#pragma once

#include <QAbstractButton>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>

namespace velune::test {

// True when the icon paints at least one visible pixel at the size.
inline bool iconDraws(const QIcon& icon, QSize size = QSize(20, 20))
{
    if (icon.isNull())
        return false;
    const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

// A tooltip a user can read: not empty, and not an identifier such as "addgroupchat".
inline bool readableTip(const QString& tip)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return !tip.trimmed().isEmpty() && !identifier.match(tip).hasMatch();
}

// A button with no text must show an icon and say what it does.
inline bool labelled(const QAbstractButton* button)
{
    return button && readableTip(button->toolTip()) && (!button->text().trimmed().isEmpty() || iconDraws(button->icon()));
}

} // namespace velune::test
