#include "DevServerFixture.h"

namespace contact_query_test {

using namespace velune::devserver;
using namespace velune::devserver::test;

namespace {

using ContactQueryTest = DevServerTest;

// Colleagues and friends are contacts; an outsider who is no friend is not; unknown ids are refused.
TEST_F(ContactQueryTest, ColleaguesAndFriendsAreContacts)
{
    struct Case {
        const char* user;
        const char* other;
        const char* result;
        bool contact;
    };
    const Case cases[] = {
        {"100002", "100003", "true", true},   // same company
        {"100002", "100102", "true", true},   // outside friend
        {"100002", "100101", "true", false},  // outside, no friend
        {"100002", "999999", "false", false}, // unknown
    };
    for (const auto& c : cases) {
        const auto reply = post(WebHost::Business, "velune/allow/buddy/isContact.do",
                                {{"c_uid", c.user}, {"c_fuid", c.other}})
                               .json();
        EXPECT_EQ(reply.value("result").toString(), c.result) << c.other;
        EXPECT_EQ(reply.value("isContact").toBool(), c.contact) << c.other;
    }
}

} // namespace
} // namespace contact_query_test
