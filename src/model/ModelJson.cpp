/*
 * Reads loosely typed JSON values as text, integers and flags, and turns JSON text into values and
 * back. The readers switch on the type stored in the value and give a neutral result for types
 * they don't handle, so callers need no type check first. Texts used as numbers go through one
 * digit scanner, which the flag reader also uses. Parsing and writing accept just objects and
 * arrays at the top level. No state is kept between calls.
 */
#include "model/ModelJson.h"

#include <QJsonDocument>

#include <cmath>

namespace velune::modeljson {

QString text(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // The bound lies just under the qint64 limit of about 9.223e18, so the cast below can't
        // overflow. A whole number such as 5.0 becomes "5" with no exponent.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18)
            return QString::number(static_cast<qint64>(d));
        // Seventeen significant digits are enough to read the same double back; 0.1 becomes
        // "0.10000000000000001".
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return QString();
    }
}

// Scans by hand and stops at the first character that isn't a digit, so " -12px" gives -12 and
// "abc" or an empty text gives 0.
static qint64 leadingInteger(const QString& s)
{
    int i = 0;
    const int n = s.size();
    while (i < n && s.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < n && (s.at(i) == u'-' || s.at(i) == u'+')) {
        negative = s.at(i) == u'-';
        ++i;
    }
    qint64 v = 0;
    for (; i < n && s.at(i) >= u'0' && s.at(i) <= u'9'; ++i) {
        // Tested before multiplying, so v * 10 + 9 still fits; signed overflow would be undefined
        // behaviour. Longer numbers end at the limit for their sign.
        if (v > (std::numeric_limits<qint64>::max() - 9) / 10)
            return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
        v = v * 10 + (s.at(i).unicode() - u'0');
    }
    return negative ? -v : v;
}

qint64 integer(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return 0;
        // Casting a double outside the qint64 range is undefined, so large values are pinned to
        // the limits first. Inside the range the cast drops the fraction: 12.9 gives 12 and -12.9
        // gives -12.
        if (d >= 9.2e18)
            return std::numeric_limits<qint64>::max();
        if (d <= -9.2e18)
            return std::numeric_limits<qint64>::min();
        return static_cast<qint64>(d);
    }
    case QJsonValue::String:
        return leadingInteger(value.toString());
    case QJsonValue::Bool:
        return value.toBool() ? 1 : 0;
    default:
        return 0;
    }
}

bool boolean(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return value.toDouble() != 0;
    case QJsonValue::String: {
        const QString s = value.toString().trimmed();
        if (s.isEmpty())
            return false;
        const QChar c = s.at(0).toLower();
        // The digit scan catches what the first character misses: "-1" and "007" are true, while
        // "0" and "no" are false.
        return c == u't' || c == u'y' || (c >= u'1' && c <= u'9') || leadingInteger(s) != 0;
    }
    default:
        return false;
    }
}

QJsonValue parse(const QString& text)
{
    // Undefined marks both empty and malformed input; parseObject then turns it into an empty
    // object.
    if (text.isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return QJsonValue(QJsonValue::Undefined);
    if (doc.isObject())
        return doc.object();
    if (doc.isArray())
        return doc.array();
    return QJsonValue(QJsonValue::Undefined);
}

static QString serialise(const QJsonValue& value, QJsonDocument::JsonFormat format)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(format));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(format));
    // QJsonDocument can hold just an object or an array, so a scalar has no document to write.
    return QString();
}

QString pretty(const QJsonValue& value) { return serialise(value, QJsonDocument::Indented); }
QString compact(const QJsonValue& value) { return serialise(value, QJsonDocument::Compact); }

bool containsNumber(const QJsonArray& list, qint64 number)
{
    for (const QJsonValue& v : list) {
        // The type test comes first, so the text "5" doesn't match the number 5.
        if (v.isDouble() && v.toDouble() == static_cast<double>(number))
            return true;
    }
    return false;
}

} // namespace velune::modeljson
