/*
 * Escapes text for HTML attributes and percent-encodes it byte by byte, building a new string in
 * one pass and keeping no state.
 */
#include "model/ModelMarkup.h"

namespace velune::markup {

QString attribute(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // One pass means the "&" of an entity just written isn't escaped again; input that already
    // holds "&amp;" does become "&amp;amp;".
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        case '[': out += QLatin1String("&#91;"); break;
        case ']': out += QLatin1String("&#93;"); break;
        default: out += c;
        }
    }
    return out;
}

QString percentEncodeAll(const QString& text)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    for (const char ch : utf8) {
        // Where char is signed, bytes from 0x80 up would be negative and index outside hex. "é" is
        // C3 A9 in UTF-8 and gives "%C3%A9".
        const auto b = static_cast<unsigned char>(ch);
        out += u'%';
        out += QLatin1Char(hex[b >> 4]);
        out += QLatin1Char(hex[b & 0x0F]);
    }
    return out;
}

} // namespace velune::markup
