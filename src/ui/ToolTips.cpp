#include "ui/ToolTips.h"

#include <QApplication>
#include <QHash>
#include <QIcon>
#include <QProxyStyle>
#include <QStyleOption>
#include <QWidget>

namespace velune {

namespace {

class ToolTipDelayStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* data) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return 50;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
    // Each look-up of a standard icon walks the icon theme's folders on disk, at every call: a
    // search field's clear button cost about 20 ms of the turn that builds it. The base style
    // picks them by direction alone.
    QIcon standardIcon(StandardPixmap sp, const QStyleOption* option, const QWidget* widget) const override
    {
        const bool rtl = option ? option->direction == Qt::RightToLeft
                                : (widget ? widget->isRightToLeft() : QGuiApplication::isRightToLeft());
        const int key = int(sp) * 2 + (rtl ? 1 : 0);
        if (const auto it = m_icons.constFind(key); it != m_icons.cend())
            return *it;
        const QIcon icon = QProxyStyle::standardIcon(sp, option, widget);
        m_icons.insert(key, icon);
        return icon;
    }
    // A new icon theme or palette: the icons are looked up again.
    void polish(QApplication* app) override
    {
        m_icons.clear();
        QProxyStyle::polish(app);
    }
    using QProxyStyle::polish;

private:
    mutable QHash<int, QIcon> m_icons;
};

} // namespace

void installToolTipDelay()
{
    if (dynamic_cast<ToolTipDelayStyle*>(QApplication::style()))
        return;
    // A fresh base of the same kind: the application deletes the style it replaces.
    QApplication::setStyle(new ToolTipDelayStyle(QApplication::style()->name()));
}

} // namespace velune
