#pragma once

#include <QString>
#include <QStringList>

namespace velune::msgview {

// Every text that goes into a script call passes through here: the result is a single-quoted
// script string literal that no value can end early (quotes, backslashes, line breaks, the
// two script line separators and "<" are escaped).
QString scriptString(const QString& text);

// fn('a','b',...) with each argument written by scriptString.
QString scriptCall(const QString& function, const QStringList& textArguments);

// Text safe to insert as HTML: & < > " ' escaped.
QString htmlEscape(const QString& text);

} // namespace velune::msgview
