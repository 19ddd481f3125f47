/*
 * Compares two JSON values or documents for tests, descending through arrays and objects until it
 * meets a difference. The document overload settles null and the kind of root, then hands both
 * roots to the value overload.
 */
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

#include <cstring>

namespace velune::test {

// Stricter than QJsonValue's ==: an integer is not the double of the same value, and 0.0 is not
// -0.0; the keys and the order of items must be the same.
inline bool sameJson(const QJsonValue& a, const QJsonValue& b)
{
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case QJsonValue::Double: {
        const QVariant va = a.toVariant();
        const QVariant vb = b.toVariant();
        if (va.typeId() != vb.typeId())
            return false;
        // Compared as 64-bit integers, since as doubles 9007199254740992 and 9007199254740993
        // would be equal.
        if (va.typeId() != QMetaType::Double)
            return va.toLongLong() == vb.toLongLong();
        const double da = a.toDouble();
        const double db = b.toDouble();
        // Bytes decide here, because == takes 0.0 and -0.0 as equal and NaN as different from
        // itself.
        return std::memcmp(&da, &db, sizeof da) == 0;
    }
    case QJsonValue::String: return a.toString() == b.toString();
    case QJsonValue::Bool: return a.toBool() == b.toBool();
    case QJsonValue::Array: {
        const QJsonArray x = a.toArray();
        const QJsonArray y = b.toArray();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!sameJson(x.at(i), y.at(i)))
                return false;
        return true;
    }
    case QJsonValue::Object: {
        const QJsonObject x = a.toObject();
        const QJsonObject y = b.toObject();
        // keys() comes sorted, so insertion order does not count; once the lists match, each
        // lookup in y below finds its key.
        if (x.keys() != y.keys())
            return false;
        for (auto it = x.begin(); it != x.end(); ++it)
            if (!sameJson(it.value(), y.value(it.key())))
                return false;
        return true;
    }
    // Null and Undefined carry no value, so equal types are enough.
    default: return true;
    }
}

// Both refused, or the same document.
inline bool sameJson(const QJsonDocument& a, const QJsonDocument& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    // array() of an object document is empty, so without this check [] would equal {"k":1}.
    if (a.isObject() != b.isObject())
        return false;
    return a.isObject() ? sameJson(QJsonValue(a.object()), QJsonValue(b.object()))
                        : sameJson(QJsonValue(a.array()), QJsonValue(b.array()));
}

} // namespace velune::test
