#include "core/util/StringAddition.h"

#include <QRegularExpression>

#include <limits>

namespace velune::StringAddition {

namespace {

qsizetype skipLeadingSpace(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return i;
}

// Clamps at the bounds of T instead of wrapping, as text-to-number conversions do.
template <typename T>
T leadingInteger(const QString& text)
{
    qsizetype i = skipLeadingSpace(text);
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'-' || text.at(i) == u'+')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    // Accumulate toward the sign so the most negative value fits.
    T value = 0;
    for (; i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i) {
        const T digit = T(text.at(i).unicode() - u'0');
        if (negative) {
            if (value < (std::numeric_limits<T>::min() + digit) / 10)
                return std::numeric_limits<T>::min();
            value = value * 10 - digit;
        } else {
            if (value > (std::numeric_limits<T>::max() - digit) / 10)
                return std::numeric_limits<T>::max();
            value = value * 10 + digit;
        }
    }
    return value;
}

} // namespace

int intValue(const QString& text)
{
    return leadingInteger<int>(text);
}

qint64 longLongValue(const QString& text)
{
    return leadingInteger<qint64>(text);
}

double doubleValue(const QString& text)
{
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?"));
    const auto match = number.match(text.mid(skipLeadingSpace(text)));
    return match.hasMatch() ? match.captured(0).toDouble() : 0.0;
}

} // namespace velune::StringAddition
