#include "web/ReplyJson.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>

#include <optional>
#include <thread>
#include <vector>

namespace velune {

namespace {

// Below the default size one parse on one thread is about as fast as splitting.
ReplySplitLimits g_limits;
// Qt's parser refuses deeper nesting than its own limit; documents near it are parsed whole.
constexpr int kDepthAtMost = 512;

// The largest array that is a member of the top-level object: its brackets, the commas between
// its items and the token of its key.
struct LargestArray {
    qsizetype open = -1;
    qsizetype close = -1;
    QList<qsizetype> commas;
    qsizetype keyFrom = -1;
    qsizetype keyTo = -1;
    qsizetype size() const { return close - open; }
};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A scan of the bytes as JSON tokens (strings and brackets); nullopt where the split could
// differ from one parse: no top-level object, deep nesting, a repeated or escaped member name.
std::optional<LargestArray> findLargestArray(const QByteArray& bytes)
{
    const char* p = bytes.constData();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n && isSpace(p[i]))
        ++i;
    if (i == n || p[i] != '{')
        return std::nullopt;
    int depth = 0;
    bool inString = false;
    qsizetype stringFrom = -1;
    qsizetype lastFrom = -1; // the last string closed at depth 1
    qsizetype lastTo = -1;
    qsizetype keyFrom = -1;
    qsizetype keyTo = -1;
    QSet<QByteArrayView> keys;
    LargestArray best;
    LargestArray current;
    bool inMember = false;
    for (; i < n; ++i) {
        const char c = p[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"') {
                inString = false;
                if (depth == 1) {
                    lastFrom = stringFrom;
                    lastTo = i + 1;
                }
            }
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            stringFrom = i;
            break;
        case ':':
            if (depth == 1 && lastFrom >= 0) {
                const QByteArrayView key(p + lastFrom, lastTo - lastFrom);
                if (key.contains('\\') || keys.contains(key))
                    return std::nullopt;
                keys.insert(key);
                keyFrom = lastFrom;
                keyTo = lastTo;
                lastFrom = -1;
            }
            break;
        case '{':
        case '[':
            if (++depth > kDepthAtMost)
                return std::nullopt;
            if (depth == 2 && c == '[') {
                current = LargestArray{i, -1, {}, keyFrom, keyTo};
                inMember = true;
            }
            break;
        case '}':
        case ']':
            if (depth == 2 && inMember) {
                inMember = false;
                current.close = i;
                if (best.open < 0 || current.size() > best.size())
                    best = std::move(current);
            }
            --depth;
            break;
        case ',':
            if (depth == 2 && inMember)
                current.commas << i;
            break;
        default:
            break;
        }
    }
    if (best.open < 0 || best.keyFrom < 0)
        return std::nullopt;
    return best;
}

bool onlySpace(const char* from, const char* to)
{
    for (; from < to; ++from)
        if (!isSpace(*from))
            return false;
    return true;
}

} // namespace

void setReplySplitLimits(const ReplySplitLimits& limits)
{
    g_limits = limits;
}

QJsonDocument parseReplyJson(const QByteArray& bytes, int threads)
{
    const auto whole = [&bytes] { return QJsonDocument::fromJson(bytes); };
    if (bytes.size() < g_limits.bytesAtLeast || threads < 2)
        return whole();
    const auto found = findLargestArray(bytes);
    if (!found)
        return whole();
    const LargestArray& array = *found;
    const qsizetype items = array.commas.size() + 1;
    const int parts = int(std::min<qsizetype>(threads, items / std::max<qsizetype>(1, g_limits.itemsPerPartAtLeast)));
    if (parts < 2)
        return whole();

    // Part k holds the items between two of the commas; each becomes an array of its own.
    QList<QByteArray> texts(parts);
    const char* p = bytes.constData();
    for (int part = 0; part < parts; ++part) {
        const qsizetype firstItem = items * part / parts;
        const qsizetype endItem = items * (part + 1) / parts;
        const qsizetype from = firstItem == 0 ? array.open + 1 : array.commas[firstItem - 1] + 1;
        const qsizetype to = endItem == items ? array.close : array.commas[endItem - 1];
        // An empty item ("[a,]") would be dropped by the split and refused by one parse.
        if (onlySpace(p + from, p + to))
            return whole();
        texts[part].reserve(to - from + 2);
        texts[part].append('[').append(p + from, to - from).append(']');
    }
    QList<QJsonDocument> parsed(parts);
    QJsonDocument rest;
    {
        std::vector<std::thread> helpers;
        for (int part = 1; part < parts; ++part)
            helpers.emplace_back([&, part] { parsed[part] = QJsonDocument::fromJson(texts[part]); });
        parsed[0] = QJsonDocument::fromJson(texts[0]);
        // The document around the array, with the array left empty.
        QByteArray outside;
        outside.reserve(bytes.size() - array.size() + 2);
        outside.append(p, array.open).append("[]").append(p + array.close + 1, bytes.size() - array.close - 1);
        rest = QJsonDocument::fromJson(outside);
        for (auto& helper : helpers)
            helper.join();
    }
    const QJsonDocument keyDocument =
        QJsonDocument::fromJson('[' + QByteArray(p + array.keyFrom, array.keyTo - array.keyFrom) + ']');
    if (!rest.isObject() || keyDocument.array().size() != 1 || !keyDocument.array().first().isString())
        return whole();
    QJsonArray merged;
    for (const QJsonDocument& part : parsed) {
        if (!part.isArray())
            return whole();
        for (const QJsonValue& value : part.array())
            merged.append(value);
    }
    QJsonObject object = rest.object();
    object.insert(keyDocument.array().first().toString(), merged);
    return QJsonDocument(object);
}

} // namespace velune
