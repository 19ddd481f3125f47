/*
 * Evens out the forms in which page arguments arrive. parsedPageData first turns JSON text or
 * objects into plain variants, and the other functions then read single values as text, flag or
 * integer, giving an empty or zero result for a missing one.
 */
#include "msgview/PageArgs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

namespace velune::msgview {

QVariant parsedPageData(const QVariant& data)
{
    // Text that does not parse yields no entries, so a caller's toMap() is simply empty.
    if (data.typeId() == QMetaType::QString)
        return QJsonDocument::fromJson(data.toString().toUtf8()).toVariant();
    if (data.typeId() == QMetaType::QJsonObject)
        return data.toJsonObject().toVariantMap();
    if (data.typeId() == QMetaType::QJsonArray)
        return data.toJsonArray().toVariantList();
    if (data.typeId() == QMetaType::QJsonValue)
        return data.toJsonValue().toVariant();
    return data;
}

QString pageText(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return {};
    // JSON numbers arrive as doubles, whose default text may use an exponent for a long id. Going
    // through qint64 writes the digits out; doubles are exact for whole numbers up to 2^53.
    if (value.typeId() == QMetaType::Double) {
        const double n = value.toDouble();
        if (n == std::floor(n))
            return QString::number(qint64(n));
    }
    return value.toString();
}

bool pageFlag(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    const QString text = pageText(value).trimmed().toLower();
    return text == QLatin1String("true") || text == QLatin1String("yes") || text.toLongLong() != 0;
}

qint64 integerOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        int i = 0;
        bool negative = false;
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            negative = text[i++] == '-';
        qint64 n = 0;
        // Stops at the first non-digit: "-12abc" gives -12, "abc" gives 0.
        for (; i < text.size() && text[i].isDigit(); ++i)
            n = n * 10 + text[i].digitValue();
        return negative ? -n : n;
    }
    return value.isValid() ? value.toLongLong() : 0;
}

} // namespace velune::msgview
