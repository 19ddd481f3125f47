/*
 * Parses reply bytes with simdjson and offers them as Qt values, in whole or member by member. A
 * parsed document is accepted only where Qt's own parser would read the same; otherwise parse
 * returns null and parseReplyJson lets Qt decide. Accepted documents can be converted completely,
 * converted without some top-level members, or read as a list whose items are turned into Qt
 * values only when asked for. The simdjson elements are mere references into the parser's memory,
 * so whatever holds them must keep the document alive.
 */
#include "web/ReplyJson.h"

#include "model/JsonFields.h"

#include <QJsonArray>

#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velune {

namespace dom = simdjson::dom;

namespace {

// Qt's parser and simdjson both refuse nesting deeper than 1024; near it Qt decides.
constexpr int kDepthVouchedAtMost = 1000;

QString textOf(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// A number as Qt stores it: an integral value in qint64's range as an integer, any other a double.
QJsonValue numberOf(double d)
{
    // The range is tested before the cast, as casting a double outside it is undefined. The upper
    // bound is excluded because 2^63 itself doesn't fit, while -2^63 does. So 3.0 becomes the
    // integer 3, and 2.5 and 1e19 stay doubles.
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && d == std::trunc(d))
        return QJsonValue(qint64(d));
    return QJsonValue(d);
}

QJsonValue scalarOf(dom::element e)
{
    switch (e.type()) {
    case dom::element_type::STRING: return textOf(std::string_view(e));
    case dom::element_type::INT64: return QJsonValue(qint64(int64_t(e)));
    // simdjson uses this type only for integers above the qint64 maximum, so the value ends as a
    // double.
    case dom::element_type::UINT64: return numberOf(double(uint64_t(e)));
    case dom::element_type::DOUBLE: return numberOf(double(e));
    case dom::element_type::BOOL: return QJsonValue(bool(e));
    case dom::element_type::NULL_VALUE: return QJsonValue(QJsonValue::Null);
    // A container comes back empty: the caller sees its kind but not its content. valueOf handles
    // containers before it gets here, so this serves ElementFields::value.
    case dom::element_type::ARRAY: return QJsonArray();
    case dom::element_type::OBJECT: return QJsonObject();
    }
    return QJsonValue(QJsonValue::Undefined);
}

QJsonValue valueOf(dom::element e);

QJsonArray arrayOf(dom::array a)
{
    QJsonArray out;
    for (dom::element item : a)
        out.append(valueOf(item));
    return out;
}

// A repeated name keeps its last value, as in Qt's parser.
QJsonObject objectOf(dom::object o, const QStringList& leftOut = {})
{
    QJsonObject out;
    for (dom::key_value_pair field : o) {
        const QString key = textOf(field.key);
        // Tested before the value is converted, so a large member left out costs no conversion.
        // The list isn't passed down: a nested member of the same name stays.
        if (!leftOut.isEmpty() && leftOut.contains(key))
            continue;
        out.insert(key, valueOf(field.value));
    }
    return out;
}

QJsonValue valueOf(dom::element e)
{
    switch (e.type()) {
    case dom::element_type::ARRAY: return arrayOf(dom::array(e));
    case dom::element_type::OBJECT: return objectOf(dom::object(e));
    default: return scalarOf(e);
    }
}

// Whether Qt's parser reads the element as simdjson did. A zero double may be an underflow,
// which Qt refuses ("1e-400") while simdjson reads 0.
bool vouched(dom::element e, int depth)
{
    switch (e.type()) {
    case dom::element_type::ARRAY:
        // The root counts as depth 1, so 999 nested containers pass and the thousandth is refused,
        // even an empty one. This also bounds the recursion.
        if (depth >= kDepthVouchedAtMost)
            return false;
        for (dom::element item : dom::array(e))
            if (!vouched(item, depth + 1))
                return false;
        return true;
    case dom::element_type::OBJECT:
        if (depth >= kDepthVouchedAtMost)
            return false;
        for (dom::key_value_pair field : dom::object(e))
            if (!vouched(field.value, depth + 1))
                return false;
        return true;
    // A plain 0 is an integer element and passes. A written 0.0 is refused along with the
    // underflows, which costs no more than a second parse by Qt.
    case dom::element_type::DOUBLE: return double(e) != 0;
    default: return true;
    }
}

// The last member of that name, or nothing.
bool lastMember(dom::object o, std::string_view key, dom::element* found);

// The last member of a Latin-1 name: the document's names are UTF-8, the same text beyond ASCII
// is other bytes.
bool lastMember(dom::object o, QLatin1StringView key, dom::element* found)
{
    const std::string_view raw(key.data(), size_t(key.size()));
    if (std::all_of(raw.begin(), raw.end(), [](char c) { return uchar(c) < 0x80; }))
        return lastMember(o, raw, found);
    // An é is the byte E9 in Latin-1 but C3 A9 in UTF-8, so the raw bytes would never match. The
    // array is a named local because the view passed on points into it.
    const QByteArray utf8 = QString(key).toUtf8();
    return lastMember(o, std::string_view(utf8.constData(), size_t(utf8.size())), found);
}

bool lastMember(dom::object o, std::string_view key, dom::element* found)
{
    // The loop doesn't stop at the first match, so {"a":1,"a":2} gives 2, the same value objectOf
    // keeps. Without a match found is left untouched, so callers must test the result before using
    // it.
    bool any = false;
    for (dom::key_value_pair field : o)
        if (field.key == key) {
            *found = field.value;
            any = true;
        }
    return any;
}

// One object of the document as fields; anything else reads as an empty object.
class ElementFields final : public JsonFields {
public:
    explicit ElementFields(dom::element e) : m_isObject(e.type() == dom::element_type::OBJECT), m_element(e) {}

    QJsonValue value(QLatin1StringView key) const override
    {
        dom::element found;
        if (!m_isObject || !lastMember(dom::object(m_element), key, &found))
            return QJsonValue(QJsonValue::Undefined);
        return scalarOf(found);
    }

    void items(QLatin1StringView key, const std::function<void(const JsonFields&)>& each) const override
    {
        dom::element found;
        if (!m_isObject || !lastMember(dom::object(m_element), key, &found) || found.type() != dom::element_type::ARRAY)
            return;
        // Each wrapper exists only for its call, so the callback must not keep the reference.
        // Items that aren't objects are passed too and read as having no members.
        for (dom::element item : dom::array(found))
            each(ElementFields(item));
    }

private:
    bool m_isObject;
    dom::element m_element;
};

// Holds the document along with the elements, so a caller may let go of the document and still
// read the list.
class ElementList final : public ReplyList {
public:
    ElementList(std::shared_ptr<const ReplyDocument> document, std::vector<dom::element> items)
        : m_document(std::move(document)), m_items(std::move(items))
    {
    }
    qsizetype size() const override { return qsizetype(m_items.size()); }
    void read(qsizetype i, const std::function<void(const JsonFields&)>& use) const override
    {
        // The index isn't checked; it must lie between 0 and size() - 1.
        use(ElementFields(m_items[size_t(i)]));
    }

private:
    std::shared_ptr<const ReplyDocument> m_document;
    std::vector<dom::element> m_items;
};

} // namespace

// Parser and root live together because the root points into the parser's memory. The reference to
// the document itself is weak: a shared one would form a cycle and the document would never be
// freed.
struct ReplyDocument::State {
    dom::parser parser;
    dom::element root;
    std::weak_ptr<const ReplyDocument> self;
};

ReplyDocument::ReplyDocument(std::unique_ptr<State> state) : m(std::move(state)) {}
ReplyDocument::~ReplyDocument() = default;

std::shared_ptr<const ReplyDocument> ReplyDocument::parse(const QByteArray& bytes)
{
    // Created on the heap before parsing, so that handing the state to the document moves only a
    // pointer and the root stays valid.
    auto state = std::make_unique<State>();
    // The parser reads from a padded copy of the bytes; its strings are its own.
    if (state->parser.parse(bytes.constData(), size_t(bytes.size()), true).get(state->root) != simdjson::SUCCESS)
        return nullptr;
    const auto type = state->root.type();
    // A bare number, text or literal at the top is left to Qt as well, so the other methods can
    // take a root that isn't an object to be an array.
    if ((type != dom::element_type::OBJECT && type != dom::element_type::ARRAY) || !vouched(state->root, 1))
        return nullptr;
    std::shared_ptr<ReplyDocument> document(new ReplyDocument(std::move(state)));
    // Can be set only now that a shared_ptr owns the document; list() needs it to hand out further
    // owners.
    document->m->self = document;
    return document;
}

bool ReplyDocument::isObject() const
{
    return m->root.type() == dom::element_type::OBJECT;
}

QJsonDocument ReplyDocument::document() const
{
    if (isObject())
        return QJsonDocument(objectOf(dom::object(m->root)));
    return QJsonDocument(arrayOf(dom::array(m->root)));
}

QJsonObject ReplyDocument::object(const QStringList& leftOut) const
{
    if (!isObject())
        return {};
    return objectOf(dom::object(m->root), leftOut);
}

std::shared_ptr<const ReplyList> ReplyDocument::list(std::string_view member) const
{
    // The elements are copied into a vector so that read() can reach one by its index without
    // walking the array. A missing member, or one that isn't an array, gives an empty list and not
    // a null pointer.
    std::vector<dom::element> items;
    dom::element found;
    if (isObject() && lastMember(dom::object(m->root), member, &found) && found.type() == dom::element_type::ARRAY) {
        const dom::array array(found);
        items.reserve(array.size());
        for (dom::element item : array)
            items.push_back(item);
    }
    return std::make_shared<ElementList>(m->self.lock(), std::move(items));
}

QJsonDocument parseReplyJson(const QByteArray& bytes)
{
    // A null document means either broken JSON or JSON the check wouldn't vouch for. Both go to
    // Qt, whose answer is then final, including its null document for bytes it refuses.
    if (const auto document = ReplyDocument::parse(bytes))
        return document->document();
    return QJsonDocument::fromJson(bytes);
}

} // namespace velune
