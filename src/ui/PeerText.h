#pragma once

#include <QString>

class QAbstractButton;
class QAction;
class QLabel;
class QWidget;

namespace velune {

// What another person wrote (a name, nickname, remark, greeting, group or file name, notice,
// message) is shown as the characters typed, never read as markup, mnemonics or a title
// placeholder. Every widget that shows such a text goes through these; only our own fixed texts
// may be rich.
namespace peertext {

// The label reads its text as plain text from now on.
void setLabel(QLabel* label, const QString& text);

// The text escaped into HTML, for a rich template of ours that shows it among our markup.
QString html(const QString& text);

// A tool tip shows rich text once it looks like markup, so the text goes escaped inside a
// paragraph that keeps it on one line. Empty stays empty (no tip).
QString toolTip(const QString& text);
void setToolTip(QWidget* widget, const QString& text);

// Buttons, menu items and tabs read "&" as a mnemonic: doubled, it shows as itself.
QString mnemonicSafe(const QString& text);
void setButtonText(QAbstractButton* button, const QString& text);
void setActionText(QAction* action, const QString& text);

// A window title reads "[*]" as the modified marker: doubled, it shows as itself.
QString windowTitle(const QString& text);
void setWindowTitle(QWidget* window, const QString& text);

} // namespace peertext
} // namespace velune
