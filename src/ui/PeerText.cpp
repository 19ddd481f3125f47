#include "ui/PeerText.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QWidget>

namespace velune::peertext {

void setLabel(QLabel* label, const QString& text)
{
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

QString html(const QString& text)
{
    return text.toHtmlEscaped();
}

QString toolTip(const QString& text)
{
    if (text.isEmpty())
        return QString();
    // Escaped text alone would not look like markup and would show its entities; the paragraph
    // makes the tip rich, so the entities show as the characters they stand for.
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

void setToolTip(QWidget* widget, const QString& text)
{
    widget->setToolTip(toolTip(text));
}

QString mnemonicSafe(const QString& text)
{
    QString out = text;
    out.replace(u'&', QStringLiteral("&&"));
    return out;
}

void setButtonText(QAbstractButton* button, const QString& text)
{
    button->setText(mnemonicSafe(text));
}

void setActionText(QAction* action, const QString& text)
{
    // A tab would split the item into a text and a shortcut column.
    QString shown = mnemonicSafe(text);
    shown.replace(u'\t', u' ');
    action->setText(shown);
}

QString windowTitle(const QString& text)
{
    QString out = text;
    out.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    return out;
}

void setWindowTitle(QWidget* window, const QString& text)
{
    window->setWindowTitle(windowTitle(text));
}

} // namespace velune::peertext
