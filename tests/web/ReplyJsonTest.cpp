/*
 * Holds the reply parser to Qt's own JSON parser, which serves as the reference throughout. The
 * first test compares whole documents and also pins which texts simdjson keeps and which are
 * refused or left to Qt. The others read members straight from a ReplyDocument, without building
 * Qt values for the whole list, and check repeated members, names beyond ASCII and the user
 * entities made from the records. A change in the parser may move a text from one path to the
 * other, but must not change the value that comes out.
 */
#include "web/ReplyJson.h"

#include "model/JsonFields.h"
#include "model/MTUserEntity.h"
#include "support/JsonSame.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

namespace velune::test {
namespace {

// A staff list: items with nested lists, escapes and brackets in texts.
QByteArray staff(int count)
{
    // With a count of 0 this gives "[]". The remainders vary the values from item to item while
    // keeping the output the same on every run.
    QByteArray items;
    for (int i = 0; i < count; ++i) {
        if (i)
            items += ',';
        // The name reads 王"晓\明 [x], {y} once unescaped. Quotes, commas and brackets inside texts
        // would mislead a parser that looked for the items' ends without minding strings.
        items += QByteArray(R"({"imId":")") + QByteArray::number(20000 + i)
                 + R"(","realName":"王\"晓\\明 [x], {y}","sex":)" + QByteArray::number(i % 3)
                 + R"(,"departmentList":[{"departmentId":")" + QByteArray::number(i % 97)
                 + R"(","departmentName":"部门 ]}"}],"post":null,"n":1.5e3})";
    }
    return '[' + items + ']';
}

// nested(3) gives [[[]]], that is, depth counts the arrays.
QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

TEST(ReplyJson, ParsesAsQtsParserOrRefusesAsIt)
{
    const QByteArray list = staff(3000);
    // The list without its closing bracket, so that a case can append a faulty item and close the
    // list itself. The last case does the reverse: list.mid(1) drops the opening bracket to put an
    // item in front.
    const QByteArray tail = list.chopped(1);
    struct Case {
        const char* what;
        QByteArray bytes;
        bool simdjsonKeepsIt; // false: refused, or left to Qt's parser
    };
    // The integer cases sit on the edges: 9007199254740993 is 2^53 + 1, which a double would round
    // to ...992. 2^63 is past qint64 and still kept, while 2^64 and anything below the smallest
    // qint64 are not. The integer -0 is kept, but 0.0 and -0.0 are not. The 900 arrays lie within
    // an object, making 901 levels. The NUL case passes its length of 3, since a plain C string
    // would end before the NUL.
    const Case cases[] = {
        {"a staff reply", R"({"result":"true","companyId":7,"updataTime":"x","userList":)" + list + "}", true},
        {"whitespace around", "  \n{ \"userList\" :\t" + list + " ,\"result\":\"true\" }\r\n", true},
        {"a top-level array", "[" + list + "]", true},
        {"a trailing comma in an array", R"({"userList":)" + tail + ",]}", false},
        {"a trailing comma in an object", R"({"a":1,})", false},
        {"an empty item", R"({"userList":)" + tail + ",,{}]}", false},
        {"a broken item", R"({"userList":)" + tail + R"(,{"a":}]})", false},
        {"a repeated member, the last wins", R"({"userList":)" + list + R"(,"b":1,"userList":[]})", true},
        {"a repeated key inside an item", R"({"userList":[{"imId":"1","imId":"2","x":[1],"x":{"y":2}}]})", true},
        {"an escaped member name", R"({"user\u004cist":)" + list + "}", true},
        {"escapes", R"({"s":"\" \\ \/ \b \f \n \r \t \u00e9 \u0000 \ud83d\ude00 \uFFFE"})", true},
        {"a lone high surrogate", R"({"s":"\ud800"})", false},
        {"a lone low surrogate", R"({"s":"a\udc00b"})", false},
        {"a high surrogate before a letter", R"({"s":"\ud800\u0041"})", false},
        {"two high surrogates", R"({"s":"\ud83d\ud83d"})", false},
        {"an unknown escape", R"({"s":"\a"})", false},
        {"a raw tab in a text", "{\"s\":\"a\tb\"}", false},
        {"invalid UTF-8", "{\"s\":\"\xff\"}", false},
        {"an encoded surrogate", "{\"s\":\"\xed\xa0\x80\"}", false},
        {"integers beyond 2^53", R"({"a":9007199254740993,"b":-9007199254740993,"c":9223372036854775807,"d":-9223372036854775808})", true},
        {"an integer beyond qint64", R"({"a":9223372036854775808})", true},
        {"an integer beyond 2^64", R"({"a":18446744073709551616})", false},
        {"an integer below qint64", R"({"a":-9223372036854775809})", false},
        {"integral doubles", R"({"a":1.0,"b":1e2,"c":-0,"d":100e-2,"e":9223372036854775807.0,"f":-9223372036854775808.0})", true},
        {"fractions", R"({"a":1.5,"b":-2.25e-3,"c":5e-324,"d":1.7976931348623157e308})", true},
        {"zero doubles", R"({"a":0.0,"b":-0.0})", false},
        {"an underflow", R"({"a":1e-400})", false},
        {"an overflow", R"({"a":1e400})", false},
        {"a point without digits", R"({"a":1.})", false},
        {"a leading zero", R"({"a":01})", false},
        {"nesting well inside the limit", "{\"a\":" + nested(900) + "}", true},
        {"nesting at the limit", nested(1024), false},
        {"nesting beyond the limit", nested(1025), false},
        {"a byte order mark", "\xef\xbb\xbf{\"a\":1}", false},
        {"a top-level number", "1", false},
        {"a top-level text", "\"x\"", false},
        {"nothing", "", false},
        {"only white space", " \n ", false},
        {"garbage after the object", R"({"userList":)" + list + "} x", false},
        {"a NUL after the object", QByteArray("{}\0", 3), false},
        {"an unclosed object", R"({"userList":)" + list, false},
        {"a text item with quotes and brackets", R"({"userList":["a\"],[",)" + list.mid(1) + "}", true},
    };
    for (const auto& c : cases) {
        // For a text Qt refuses this is a null document, and parseReplyJson has to come out the
        // same, so refusals are compared as well as values.
        const QJsonDocument expected = QJsonDocument::fromJson(c.bytes);
        const QJsonDocument got = parseReplyJson(c.bytes);
        EXPECT_TRUE(sameJson(got, expected)) << c.what << "\ngot:      " << got.toJson(QJsonDocument::Compact).left(200).constData()
                                             << "\nexpected: " << expected.toJson(QJsonDocument::Compact).left(200).constData();
        // Needed beside the comparison above: a parser that handed everything to Qt would pass
        // that one and never use simdjson.
        EXPECT_EQ(ReplyDocument::parse(c.bytes) != nullptr, c.simdjsonKeepsIt) << c.what;
    }
}

TEST(ReplyJson, KeptMembersAreLeftOutAndReadFromTheDocument)
{
    // Here userList stands twice. Leaving it out of the object must drop both, while reading it as
    // a list must give the three items of the second.
    const QByteArray bytes = R"({"result":"true","userList":[1],"companyId":7,"userList":[{"imId":"5"},2,null]})";
    const auto document = ReplyDocument::parse(bytes);
    ASSERT_TRUE(document);
    EXPECT_TRUE(sameJson(QJsonValue(document->object({"userList"})), QJsonValue(QJsonObject{{"result", "true"}, {"companyId", 7}})));
    // The last of the repeated member, items that are not objects read as empty ones.
    const auto users = document->list("userList");
    ASSERT_EQ(users->size(), 3);
    QStringList ids;
    for (qsizetype i = 0; i < users->size(); ++i)
        users->read(i, [&](const JsonFields& f) { ids << f.value(QLatin1StringView("imId")).toString(QStringLiteral("-")); });
    EXPECT_EQ(ids, QStringList({"5", "-", "-"}));
    // A member that is not an array and one that is absent both give an empty list to call size()
    // on, not a null pointer.
    EXPECT_EQ(document->list("companyId")->size(), 0);
    EXPECT_EQ(document->list("missing")->size(), 0);
}

// Fields are named in Latin-1 and the document's names are UTF-8: a name beyond ASCII is the
// same text, not the same bytes (found by the reply fuzzer).
TEST(ReplyJson, FieldsBeyondAsciiAreFoundByTheirText)
{
    // The item's three names are café, cafés and Ã©. The last is chosen because its two
    // characters, written in Latin-1, are the bytes C3 A9, which are also the UTF-8 form of é.
    const QByteArray bytes = "{\"userList\":[{\"caf\u00e9\":1,\"caf\xc3\xa9s\":[{\"x\u009c\":\"a\"}],"
                             "\"\xc3\x83\xc2\xa9\":\"not \u00e9\"}]}";
    const auto document = ReplyDocument::parse(bytes);
    ASSERT_TRUE(document);
    const QJsonObject expected = QJsonDocument::fromJson(bytes).object().value("userList").toArray().at(0).toObject();
    // Makes sure the three names really are distinct to Qt, so that none has replaced another as a
    // repeated key.
    ASSERT_EQ(expected.size(), 3);
    document->list("userList")->read(0, [&](const JsonFields& f) {
        EXPECT_EQ(f.value(QLatin1StringView("caf\xe9")), QJsonValue(1));
        // No member is named é alone, so this must find nothing; the next lookup, of the Latin-1
        // bytes C3 A9, means Ã© and must find the third member. A comparison of raw bytes would
        // fail there.
        EXPECT_EQ(f.value(QLatin1StringView("\xe9")).type(), QJsonValue::Undefined);
        EXPECT_EQ(f.value(QLatin1StringView("\xc3\xa9")), QJsonValue("not \u00e9"));
        QStringList inner;
        f.items(QLatin1StringView("caf\xe9s"), [&](const JsonFields& item) {
            inner << item.value(QLatin1StringView("x\x9c")).toString(QStringLiteral("-"));
        });
        EXPECT_EQ(inner, QStringList{"a"});
    });
}

// Flattens an entity into one list, so that a single comparison covers every field read here and a
// failure prints them all. The avatar flag is passed in because the conversion returns it through
// a separate argument.
QStringList fieldsOf(const MTUserEntity& u, bool hasAvatar)
{
    // Qt treats a null and an empty QString as equal; the marker makes a difference between them
    // show.
    const auto text = [](const QString& s) { return s.isNull() ? QStringLiteral("<null>") : s; };
    return {text(u.ID()),        text(u.realName()),       text(u.pyRealName()), text(u.avatar()),
            text(u.email()),     text(u.tel()),            QString::number(u.gender()), text(u.empname()),
            text(u.pyname()),    text(u.userId()),         text(u.eId()),        text(u.simpPy()),
            text(u.departmentName()), text(u.departmentId()), text(u.position()), QString::number(u.status()),
            hasAvatar ? QStringLiteral("avatar") : QStringLiteral("no avatar")};
}

// The colleagues' entities made straight from the parsed reply are those Qt's values give.
TEST(ReplyJson, RecordsReadFromTheDocumentMakeTheSameEntities)
{
    // Most records are deliberately odd: numbers and booleans where text is expected, integers
    // beyond the range of a double or qint64, repeated keys, nulls, an object in place of the
    // department list, and items that are no objects at all.
    const QByteArray records[] = {
        R"({"imId":"20001","realName":"王晓明","pyRealName":"wangxiaoming","avatarUrl":"http://a/1.png","email":"w@x",
            "userTel":"138","sex":1,"empName":"E1","pyName":"wxm","userId":"u1","eid":"e1","post":"工程师","state":0,
            "departmentList":[{"departmentId":"12","departmentName":"研发"},{"departmentId":"3","departmentName":"总部"}]})",
        R"({"imId":9007199254740993,"userId":18446744073709551615,"sex":"2abc","state":1.9,"eid":-0,"email":true,
            "empName":12.5,"pyName":1e300})",
        R"({"imId":"1","imId":"2","realName":null,"avatarUrl":null,"post":{"a":1},"sex":[1],"state":"x",
            "departmentList":[5,null,{"departmentId":7,"departmentName":null},{"departmentName":"null"},{}]})",
        R"({"departmentList":{"departmentId":"1"}})",
        R"({"departmentList":[],"pyRealName":"li jing","pyName":"lj"})",
        R"({})",
        R"(42)",
        R"("text")",
    };
    QByteArray list = "[";
    // The length is 1 while only the bracket is there, so the first record gets no comma in front.
    for (const auto& r : records)
        list += (list.size() > 1 ? "," : "") + r;
    list += "]";
    const QByteArray bytes = R"({"result":"true","userList":)" + list + "}";
    const auto document = ReplyDocument::parse(bytes);
    ASSERT_TRUE(document);
    const auto fromDocument = document->list("userList");
    const QJsonArray fromQt = QJsonDocument::fromJson(bytes).object().value("userList").toArray();
    ASSERT_EQ(fromDocument->size(), fromQt.size());
    for (qsizetype i = 0; i < fromQt.size(); ++i) {
        bool qtAvatar = false;
        // For the items 42 and "text", toObject() gives an empty object, which matches the
        // document's rule that such items read as empty ones.
        const auto expected = MTUserEntity::userCenterRecordToEntity(fromQt.at(i).toObject(), &qtAvatar);
        QStringList got;
        // If read() never called back, got would stay empty and differ from the 17 entries
        // expected, so a skipped item fails the test.
        fromDocument->read(i, [&](const JsonFields& f) {
            bool avatar = false;
            const auto user = MTUserEntity::userCenterRecordToEntity(f, &avatar);
            got = fieldsOf(*user, avatar);
        });
        EXPECT_EQ(got, fieldsOf(*expected, qtAvatar)) << records[i].constData();
    }
}

} // namespace
} // namespace velune::test
