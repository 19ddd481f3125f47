#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>

#include <functional>

namespace velune {

// One record's fields whatever parsed it: Qt's JSON objects, or a large reply's own document,
// read without making Qt's values of all of it.
class JsonFields {
public:
    virtual ~JsonFields() = default;
    // The member's value as Qt's parser would give it (undefined when absent, the last of a
    // repeated name); an object or array may come without its contents.
    virtual QJsonValue value(QLatin1StringView key) const = 0;
    // Each item of the array under the key, an item that is not an object read as an empty one;
    // nothing when the member is not an array.
    virtual void items(QLatin1StringView key, const std::function<void(const JsonFields&)>& each) const = 0;
};

// A QJsonObject as fields.
class QJsonFields : public JsonFields {
public:
    explicit QJsonFields(const QJsonObject& object) : m_object(object) {}
    QJsonValue value(QLatin1StringView key) const override { return m_object.value(key); }
    void items(QLatin1StringView key, const std::function<void(const JsonFields&)>& each) const override
    {
        for (const QJsonValue& item : m_object.value(key).toArray())
            each(QJsonFields(item.toObject()));
    }

private:
    QJsonObject m_object;
};

} // namespace velune
