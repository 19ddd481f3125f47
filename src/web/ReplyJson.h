#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <string_view>

namespace velune {

class JsonFields;
class ReplyList;

// Replies this large are parsed off the main thread.
inline constexpr qsizetype kReplyParsedAsideAtLeast = 256 * 1024;

// A web reply parsed by simdjson, kept only where what it holds is exactly what
// QJsonDocument::fromJson gives for the same bytes; readable from any thread.
class ReplyDocument {
public:
    // Null when simdjson refuses the bytes, and where its reading could differ from Qt's (a
    // top-level value that is no object or array, a number that may have underflowed to zero,
    // nesting near the parsers' limit): Qt's parser then decides, as before.
    static std::shared_ptr<const ReplyDocument> parse(const QByteArray& bytes);
    ~ReplyDocument();

    bool isObject() const;
    // The whole document as Qt's values.
    QJsonDocument document() const;
    // The top-level object as Qt's values without the named members (every one of a repeated name).
    QJsonObject object(const QStringList& leftOut = {}) const;
    // The items of the array under a top-level member (the last of a repeated name): empty when
    // the member is missing or not an array. The list keeps the document alive.
    std::shared_ptr<const ReplyList> list(std::string_view member) const;

    struct State;

private:
    explicit ReplyDocument(std::unique_ptr<State> state);
    std::unique_ptr<State> m;
};

// Items of a parsed reply's array, each read as fields straight from the document.
class ReplyList {
public:
    virtual ~ReplyList() = default;
    virtual qsizetype size() const = 0;
    // Item i (an item that is not an object reads as an empty one). Any thread.
    virtual void read(qsizetype i, const std::function<void(const JsonFields&)>& use) const = 0;
};

// QJsonDocument::fromJson's result for the same bytes, through simdjson where that gives the same.
QJsonDocument parseReplyJson(const QByteArray& bytes);

} // namespace velune
