#pragma once

#include <QString>

// Additions to text values. Lengths, first and last characters are UTF-16 units throughout.
namespace velune::StringAddition {

// The decimal integer at the start of text after leading white space (an optional sign, then
// digits), clamped to the 32-bit range; 0 when there is none.
int intValue(const QString& text);
// The same for a 64-bit value.
qint64 longLongValue(const QString& text);
// The floating-point number at the start of text after leading white space; 0 when none.
double doubleValue(const QString& text);

} // namespace velune::StringAddition
