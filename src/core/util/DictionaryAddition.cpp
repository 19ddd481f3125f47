/*
 * Reads and writes loosely typed values in string-keyed maps, and decodes JSON into such maps and
 * lists. The typed readers go through safeObjectForKey, which makes a missing key and a null
 * marker look the same, and then fall back to 0 or a null string. The setters meet in
 * safeSetObject, where an invalid value means removal. Numbers are written as text, which the int
 * and double readers accept as well.
 */
#include "core/util/DictionaryAddition.h"

#include "core/util/StringAddition.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QVariantList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velune::DictionaryAddition {

namespace {

// Goes by the stored type, not by whether QVariant could convert it, so a numeric string is no
// number here. Bool is included, which makes true read as 1.
bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

QString numberText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

QVariant nullMarker()
{
    // A valid variant holding nullptr, the same form Qt gives a JSON null, so decoded nulls are
    // recognised by isNullMarker.
    return QVariant::fromValue(nullptr);
}

bool isNullMarker(const QVariant& value)
{
    return value.typeId() == QMetaType::Nullptr;
}

QVariant safeObjectForKey(const QVariantMap& map, const QString& key)
{
    if (key.isNull())
        return QVariant();
    const auto it = map.constFind(key);
    if (it == map.cend() || isNullMarker(it.value()))
        return QVariant();
    return it.value();
}

int intValueForKey(const QVariantMap& map, const QString& key)
{
    const QVariant value = safeObjectForKey(map, key);
    if (value.typeId() == QMetaType::QString)
        return StringAddition::intValue(value.toString());
    if (!isNumber(value))
        return 0;
    // Fractions are cut toward zero and large values clamped, as converting an out-of-range double
    // to int is undefined: -3.9 gives -3 and 1e12 gives 2147483647. Integer types wrap instead, so
    // a LongLong of 4294967301 gives 5.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double d = value.toDouble();
        // Clamping lets NaN through, so it has to be caught first.
        if (std::isnan(d))
            return 0;
        return int(std::clamp(std::trunc(d), double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
    }
    return int(value.toLongLong()); // the low 32 bits, as a 32-bit read of a wider number gives
}

double doubleValueForKey(const QVariantMap& map, const QString& key)
{
    const QVariant value = safeObjectForKey(map, key);
    if (value.typeId() == QMetaType::QString)
        return StringAddition::doubleValue(value.toString());
    return isNumber(value) ? value.toDouble() : 0.0;
}

QString stringValueForKey(const QVariantMap& map, const QString& key)
{
    const QVariant value = safeObjectForKey(map, key);
    // Only numbers get a text; a stored string gives a null result, just as a missing key does.
    if (!isNumber(value))
        return QString();
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return numberText(value.toDouble());
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    // Needs its own branch: read as signed, 18446744073709551615 would come out as "-1".
    case QMetaType::ULongLong:
        return QString::number(value.toULongLong());
    default:
        return QString::number(value.toLongLong());
    }
}

bool containKey(const QVariantMap& map, const QString& key)
{
    return map.contains(key);
}

QVariant safeDataForKey(const QVariantMap& map, const QString& key)
{
    // Unlike safeObjectForKey, this hands a null marker on to the caller.
    return containKey(map, key) ? map.value(key) : QVariant();
}

void safeSetObject(QVariantMap& map, const QVariant& value, const QString& key)
{
    if (key.isNull())
        return;
    // A null marker is a valid variant, so it is stored; only an invalid value removes the key.
    if (!value.isValid())
        map.remove(key);
    else
        map.insert(key, value);
}

void setIntValue(QVariantMap& map, int value, const QString& key)
{
    safeSetObject(map, QString::number(value), key);
}

void setDoubleValue(QVariantMap& map, double value, const QString& key)
{
    // The shortest text that reads back as the same double, so 0.1 is stored as "0.1".
    safeSetObject(map, numberText(value), key);
}

void setStringValueForKey(QVariantMap& map, const QVariant& value, const QString& key)
{
    safeSetObject(map, value, key);
}

QVariant objectForKey(const QVariant& container, const QString& key)
{
    // Only a QVariantMap is searched; a list, a string or an invalid variant gives an invalid
    // result.
    if (container.typeId() != QMetaType::QVariantMap)
        return QVariant();
    return container.toMap().value(key);
}

QVariant objectFromJSONData(const QByteArray& data)
{
    return objectFromJSONDataWithOptions(data, 0, nullptr);
}

QVariant objectFromJSONDataWithOptions(const QByteArray& data, unsigned, QString*)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    // A parse error discards everything, with no partial result. An empty object still gives a
    // valid, empty map, so callers can tell the two apart.
    if (error.error != QJsonParseError::NoError || doc.isNull())
        return QVariant();
    if (doc.isObject())
        return doc.object().toVariantMap();
    if (doc.isArray())
        return doc.array().toVariantList();
    return QVariant();
}

QVariant deepMutableCopy(const QVariant& container)
{
    // Rebuilds nested maps and lists at every depth; other values are copied as they are, null
    // markers included.
    if (container.typeId() == QMetaType::QVariantMap) {
        QVariantMap copy;
        const QVariantMap source = container.toMap();
        for (auto it = source.cbegin(); it != source.cend(); ++it)
            copy.insert(it.key(), deepMutableCopy(it.value()));
        return copy;
    }
    if (container.typeId() == QMetaType::QVariantList) {
        QVariantList copy;
        const QVariantList source = container.toList();
        copy.reserve(source.size());
        for (const auto& element : source)
            copy.append(deepMutableCopy(element));
        return copy;
    }
    return container;
}

} // namespace velune::DictionaryAddition
