#include "web/ReplyJson.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

namespace velune::test {
namespace {

// A staff list large enough to be split: items with nested lists, escapes and brackets in texts.
QByteArray staff(int count)
{
    QByteArray items;
    for (int i = 0; i < count; ++i) {
        if (i)
            items += ',';
        items += QByteArray(R"({"imId":")") + QByteArray::number(20000 + i)
                 + R"(","realName":"王\"晓\\明 [x], {y}","sex":)" + QByteArray::number(i % 3)
                 + R"(,"departmentList":[{"departmentId":")" + QByteArray::number(i % 97)
                 + R"(","departmentName":"部门 ]}"}],"post":null,"n":1.5e3})";
    }
    return '[' + items + ']';
}

TEST(ReplyJson, SplitParseEqualsOneParseOrFallsBackToIt)
{
    const QByteArray list = staff(12000);
    ASSERT_GT(list.size(), 1024 * 1024);
    const QByteArray tail = list.chopped(1);
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"a staff reply", R"({"result":"true","companyId":7,"updataTime":"x","userList":)" + list + "}"},
        {"whitespace around", "  \n{ \"userList\" :\t" + list + " ,\"result\":\"true\" }\n"},
        {"the larger of two arrays", R"({"a":[1,2,3],"userList":)" + list + R"(,"b":[[],[4]]})"},
        {"a trailing comma", R"({"userList":)" + tail + ",]}"},
        {"an empty item", R"({"userList":)" + tail + ",,{}]}"},
        {"a broken item", R"({"userList":)" + tail + R"(,{"a":}]})"},
        {"the member twice, the last wins", R"({"userList":)" + list + R"(,"userList":[]})"},
        {"an escaped member name", R"({"user\u004cist":)" + list + "}"},
        {"a top-level array", "[" + list + "]"},
        {"garbage after the object", R"({"userList":)" + list + "} x"},
        {"an unclosed object", R"({"userList":)" + list},
        {"a string item with quotes", R"({"userList":["a\"],[",)" + list.mid(1) + "}"},
    };
    for (const auto& c : cases) {
        QJsonParseError error;
        const QJsonDocument expected = QJsonDocument::fromJson(c.bytes, &error);
        const QJsonDocument got = parseReplyJson(c.bytes, 4);
        EXPECT_EQ(got.isNull(), expected.isNull()) << c.what;
        EXPECT_TRUE(got == expected) << c.what;
    }
    // The plain reply really splits and keeps the items' order.
    const QJsonDocument doc = parseReplyJson(cases[0].bytes, 4);
    const QJsonArray users = doc.object().value("userList").toArray();
    ASSERT_EQ(users.size(), 12000);
    EXPECT_EQ(users.at(0).toObject().value("imId").toString(), "20000");
    EXPECT_EQ(users.at(11999).toObject().value("imId").toString(), "31999");
    EXPECT_EQ(users.at(5).toObject().value("realName").toString(), QString::fromUtf8("王\"晓\\明 [x], {y}"));
}

} // namespace
} // namespace velune::test
