/*
 * Writes text so that it keeps its meaning inside a script or HTML. scriptString and htmlEscape go
 * through it one character at a time, so their own escapes are not escaped again, and scriptCall
 * builds on scriptString.
 */
#include "msgview/ScriptLiteral.h"

namespace velune::msgview {

QString scriptString(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('\'');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\'': out += QLatin1String("\\'"); break;
        case '"': out += QLatin1String("\\\""); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        // Keeps a closing script tag in the text from ending an inline script block; the script
        // still reads "\x3c" as "<".
        case '<': out += QLatin1String("\\x3c"); break;
        // Older script engines treat these two separators as line ends, which would break the
        // literal.
        case 0x2028: out += QLatin1String("\\u2028"); break;
        case 0x2029: out += QLatin1String("\\u2029"); break;
        default:
            // "\x" takes exactly two hex digits, hence the zero padding: character 1 becomes
            // "\x01".
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('\'');
    return out;
}

// The function name goes in unescaped, so it must not come from message text. With no arguments
// the result is "fn()".
QString scriptCall(const QString& function, const QStringList& textArguments)
{
    QStringList quoted;
    quoted.reserve(textArguments.size());
    for (const QString& a : textArguments)
        quoted << scriptString(a);
    return function + QLatin1Char('(') + quoted.join(QLatin1Char(',')) + QLatin1Char(')');
}

QString htmlEscape(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

} // namespace velune::msgview
