#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// Null-tolerant reads and writes of maps as parsed JSON gives them, JSON parsing, deep copies.
// The null marker is the value parsed JSON uses for null (a QVariant holding nullptr).
namespace velune::DictionaryAddition {

QVariant nullMarker();
bool isNullMarker(const QVariant& value);

// Invalid for a null key, a missing key and a null-marker value.
QVariant safeObjectForKey(const QVariantMap& map, const QString& key);
int intValueForKey(const QVariantMap& map, const QString& key);
double doubleValueForKey(const QVariantMap& map, const QString& key);
// The decimal text of a number; null for anything else, texts included.
QString stringValueForKey(const QVariantMap& map, const QString& key);
bool containKey(const QVariantMap& map, const QString& key);
QVariant safeDataForKey(const QVariantMap& map, const QString& key);

// A null key changes nothing; an invalid value removes the key.
void safeSetObject(QVariantMap& map, const QVariant& value, const QString& key);
void setIntValue(QVariantMap& map, int value, const QString& key);       // stored as "42"
void setDoubleValue(QVariantMap& map, double value, const QString& key); // stored as "2.5"
void setStringValueForKey(QVariantMap& map, const QVariant& value, const QString& key);

// A key lookup on whatever a JSON reply holds: invalid unless container is a map.
QVariant objectForKey(const QVariant& container, const QString& key);

// A map or a list; invalid for bad JSON or another top level. The reason is not reported.
QVariant objectFromJSONData(const QByteArray& data);
QVariant objectFromJSONDataWithOptions(const QByteArray& data, unsigned options, QString* error = nullptr);

// Fresh maps and lists all the way down; other values are shared.
QVariant deepMutableCopy(const QVariant& container);

} // namespace velune::DictionaryAddition
