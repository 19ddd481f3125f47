// What a person reads of a text a widget shows: markup laid out, mnemonics taken away.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QTextDocument>

#include "support/QtPrinters.h"

namespace velune::test {

inline bool readAsRich(const QString& text, Qt::TextFormat format)
{
    return format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
}

inline QString shownText(const QString& text, Qt::TextFormat format)
{
    if (!readAsRich(text, format))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

inline QString shownText(const QLabel* label)
{
    return shownText(label->text(), label->textFormat());
}

// A tool tip is a label of its own that guesses the format.
inline QString shownToolTip(const QString& tip)
{
    return shownText(tip, Qt::AutoText).replace(QChar::LineSeparator, u'\n').replace(QChar::ParagraphSeparator, u'\n');
}

// Buttons, menu items and tabs: "&&" shows "&", a lone "&" marks the next character.
inline QString shownMnemonicText(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'&' && i + 1 < text.size()) {
            ++i;
            out += text.at(i);
            continue;
        }
        out += text.at(i);
    }
    return out;
}

} // namespace velune::test
