// Any bytes as a web reply: the reply parser gives exactly what one parse by Qt gives (or both
// refuse), and the items of its arrays read straight from the document hold Qt's values.
#include "web/ReplyJson.h"

#include "model/JsonFields.h"
#include "support/JsonSame.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>

using namespace velune;

namespace {

[[noreturn]] void differs(const char* what, const QJsonValue& got, const QJsonValue& expected)
{
    const auto text = [](const QJsonValue& v) {
        return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    };
    std::fprintf(stderr, "%s differs from Qt's parse\ngot:      %s\nexpected: %s\n", what, text(got).constData(),
                 text(expected).constData());
    std::abort();
}

// The value as fields give it: scalars as they are, containers without their contents.
QJsonValue shallow(const QJsonValue& v)
{
    if (v.isArray())
        return QJsonArray();
    if (v.isObject())
        return QJsonObject();
    return v;
}

void compareFields(const JsonFields& fields, const QJsonObject& expected, int depth)
{
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const QByteArray key = it.key().toLatin1();
        if (QString::fromLatin1(key) != it.key())
            continue; // fields are asked for by Latin-1 names only
        const QJsonValue got = fields.value(QLatin1StringView(key));
        if (!test::sameJson(got, shallow(it.value())))
            differs("a field", got, it.value());
        if (depth > 2)
            continue;
        qsizetype count = 0;
        fields.items(QLatin1StringView(key), [&](const JsonFields&) { ++count; });
        const qsizetype want = it.value().isArray() ? it.value().toArray().size() : 0;
        if (count != want)
            differs("the items of a field", QJsonValue(count), QJsonValue(want));
        qsizetype i = 0;
        fields.items(QLatin1StringView(key), [&](const JsonFields& item) {
            compareFields(item, it.value().toArray().at(i++).toObject(), depth + 1);
        });
    }
    if (fields.value(QLatin1StringView("\x01missing")).type() != QJsonValue::Undefined)
        differs("a missing field", fields.value(QLatin1StringView("\x01missing")), QJsonValue(QJsonValue::Undefined));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QJsonDocument expected = QJsonDocument::fromJson(bytes);
    const QJsonDocument got = parseReplyJson(bytes);
    if (!test::sameJson(got, expected))
        differs("the parse", got.isObject() ? QJsonValue(got.object()) : QJsonValue(got.array()),
                expected.isObject() ? QJsonValue(expected.object()) : QJsonValue(expected.array()));
    const auto document = ReplyDocument::parse(bytes);
    if (!document || !document->isObject())
        return 0;
    // Each top-level array's items as the roster reads them.
    const QJsonObject object = expected.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QByteArray key = it.key().toUtf8();
        const auto list = document->list(std::string_view(key.constData(), size_t(key.size())));
        const QJsonArray items = it.value().toArray();
        if (list->size() != items.size())
            differs("a list's size", QJsonValue(list->size()), QJsonValue(items.size()));
        for (qsizetype i = 0; i < items.size(); ++i)
            list->read(i, [&](const JsonFields& fields) { compareFields(fields, items.at(i).toObject(), 0); });
    }
    return 0;
}
