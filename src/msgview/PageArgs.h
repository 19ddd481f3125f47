#pragma once

#include <QString>
#include <QVariant>

// Reading the arguments the page posts: JSON text or objects, numbers that came as doubles.
namespace velune::msgview {

// JSON text parsed; JSON objects, arrays and values as variants; anything else unchanged.
QVariant parsedPageData(const QVariant& data);
// Whole numbers without a fraction ("12", not "12.0"); a null or invalid value is empty.
QString pageText(const QVariant& value);
// true, "true", "yes" or a non-zero number.
bool pageFlag(const QVariant& value);
// NSString integerValue: optional sign and leading digits of a text, or the number itself.
qint64 integerOf(const QVariant& value);

} // namespace velune::msgview
