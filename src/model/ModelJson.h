#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace velune::modeljson {

// Web dictionaries and content JSON are loose: a missing key and a JSON null both mean "no
// value", and numbers come as numbers or numeric texts. These readers apply that one rule.

// The value as text: a string as is, a number in decimal, a boolean as "1"/"0"; a null
// QString for a missing key, null or a container.
QString text(const QJsonValue& value);
inline QString text(const QJsonObject& object, const QString& key) { return text(object.value(key)); }

// The integer value: numbers truncated, texts by their leading decimal digits (optional sign,
// leading white space), booleans 1/0; 0 for anything else.
qint64 integer(const QJsonValue& value);
inline qint64 integer(const QJsonObject& object, const QString& key) { return integer(object.value(key)); }

// Truth of a flag: true/false, a non-zero number, or a text starting with a non-zero digit,
// "t" or "y" (any case).
bool boolean(const QJsonValue& value);

// True when the key is there and its value is not a JSON null.
inline bool has(const QJsonObject& object, const QString& key)
{
    const QJsonValue v = object.value(key);
    return !v.isUndefined() && !v.isNull();
}

// A JSON text read as an object or an array; undefined when it does not parse.
QJsonValue parse(const QString& text);
inline QJsonObject parseObject(const QString& text) { return parse(text).toObject(); }

// Pretty-printed JSON text; null for a value that is neither object nor array.
QString pretty(const QJsonValue& value);
// One-line JSON text.
QString compact(const QJsonValue& value);

// True when the list holds a number equal to the given integer.
bool containsNumber(const QJsonArray& list, qint64 number);

} // namespace velune::modeljson
