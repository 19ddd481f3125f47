#include "ui/ToolTips.h"

#include <QApplication>
#include <QProxyStyle>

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
