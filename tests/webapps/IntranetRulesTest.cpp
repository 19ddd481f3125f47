// What the web applications pane and the mail pane decide before any page loads.

#include "core/DeploymentSettings.h"
#include "webapps/IntranetRules.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QUrlQuery>

using namespace velune;
using namespace velune::intranet;

namespace {

// Replaces two web addresses in the shared settings with fixed test hosts, so the expected
// addresses below don't depend on the shipped deployment file.
class IntranetRulesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile file(QStringLiteral(":/velune/deployment.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // QJsonObject is a value type, so web is a copy. The edited copy has to be inserted back
        // into all, or setValues would get the original addresses.
        QJsonObject all = QJsonDocument::fromJson(file.readAll()).object();
        QJsonObject web = all.value("web").toObject();
        web.insert("userCenter", QJsonObject{{"url", "https://uc.test/"}});
        web.insert("oa", QJsonObject{{"url", "http://127.0.0.1:8084/"}});
        all.insert("web", web);
        DeploymentSettings::instance().setValues(all);
    }
    // The settings are one instance for the whole process. Reloading them keeps the test hosts
    // from leaking into tests that run later.
    void TearDown() override { DeploymentSettings::instance().load(); }
};

TEST_F(IntranetRulesTest, EscapesTouchOnlyTheirCharacters)
{
    // Braces, bar, brackets, quote, caret, backtick, angle brackets and backslash are escaped. The
    // separators ? & = and the plus must survive, since the address is already assembled.
    EXPECT_EQ(escapeForLoad("http://a/b?x={1}|\"[q]\"^`<>\\&y=1+2"),
              "http://a/b?x=%7B1%7D%7C%22%5Bq%5D%22%5E%60%3C%3E%5C&y=1+2");
    EXPECT_EQ(escapeForLoad("http://a/?q=1+2", true), "http://a/?q=1%2B2") << "page links escape the plus too";
    // A component is escaped in full: the percent of %41 becomes %25, giving %2541, é becomes its
    // two UTF-8 bytes C3 A9, and ~ stays as it is.
    EXPECT_EQ(escapeComponent("a b&c=%41/é~"), "a%20b%26c%3D%2541%2F%C3%A9~");
}

TEST_F(IntranetRulesTest, CompanyAddressesCarryEncodedValues)
{
    // The employee id holds & and =, which would start a new query parameter if it were left raw.
    // The name brings a space and characters beyond ASCII.
    const Identity me{"880001", "e1&x=1", "王 晓明", "null"};
    EXPECT_EQ(approvalAssistantUrl("https://oa/", me),
              "https://oa/oa/allow/app/message/wap/loadMessage.do?companyId=880001&employeeId=e1%26x%3D1"
              "&userName=%E7%8E%8B%20%E6%99%93%E6%98%8E");
    EXPECT_EQ(oaNoticeUrl("https://oa/", me), "https://oa/oa/allow/wap/notice/noticeMessage.do?employeeId=e1%26x%3D1&companyId=880001");
    EXPECT_FALSE(approvalAssistantUrl("https://oa/", me).contains("newSSO")) << "rebuilt addresses drop the first open's flag";
    EXPECT_TRUE(signOnTarget("https://app/x", me).endsWith("&taxnum=")) << "\"null\" enters as nothing";

    // The jump: the back address escaped as one value, existing escapes escaped again.
    const QString jump = jumpUrl("https://uc.test/", "https://app/x?companyId=1&e=%41", "tok");
    ASSERT_TRUE(jump.startsWith("https://uc.test/u/v1/auth/look?redirect_online="));
    const QUrlQuery query(QUrl(jump).query());
    EXPECT_EQ(query.queryItemValue("u_snap"), "tok");
    // FullyDecoded undoes one level of escaping. That e=%41 is still escaped afterwards shows it
    // travelled as %2541, so the receiver gets the back address unchanged.
    EXPECT_EQ(query.queryItemValue("redirect_online", QUrl::FullyDecoded),
              "https://app/x?companyId=1&e=%41&redirect_offline=https://uc.test/Contents/usercenter/wap/allow/entrance/"
              "login.jsp?redirecturl=qmv&jumpurl=https://app/x?companyId=1&e=%41");
}

TEST_F(IntranetRulesTest, LinksFromPages)
{
    struct Case {
        const char* link;
        bool companyScoped;
        const char* title;
        bool ssoPane;
        LinkAction action;
        const char* url;
    };
    const Case cases[] = {
        {"", true, "审批助手", true, LinkAction::None, ""},
        {"http://127.0.0.1:8084/oa/form?id=1", true, "审批助手", false, LinkAction::SignOnOa, "http://127.0.0.1:8084/oa/form?id=1"},
        {"sso://https://uc.test/app?a=1+1", false, "协同办公", false, LinkAction::SignOnSso, "https://uc.test/app?a=1%2B1"},
        {"https://uc.test/u/v1/auth/look?x=1", false, "协同办公", true, LinkAction::OpenInBrowser, "https://uc.test/u/v1/auth/look?x=1"},
        {"https://uc.test/page", false, "协同办公", false, LinkAction::OpenInBrowser, "https://uc.test/page"},
        {"https://uc.test/page", false, "协同办公", true, LinkAction::SignOn, "https://uc.test/page"},
        // The user's token goes to the maker's hosts only.
        {"https://elsewhere.test/page", false, "协同办公", true, LinkAction::OpenInBrowser, "https://elsewhere.test/page"},
        {"sso://https://elsewhere.test/", false, "协同办公", false, LinkAction::OpenInBrowser, "https://elsewhere.test/"},
        {"http://127.0.0.1:9999/oa", true, "OA通知", false, LinkAction::OpenInBrowser, "http://127.0.0.1:9999/oa"},
    };
    for (const Case& c : cases) {
        // Adds the link to a failure message, which would otherwise not tell which row failed.
        SCOPED_TRACE(c.link);
        const LinkDecision d = decideLink(c.link, c.companyScoped, c.title, c.ssoPane);
        EXPECT_EQ(int(d.action), int(c.action));
        EXPECT_EQ(d.url, c.url);
    }
}

TEST_F(IntranetRulesTest, BridgeRules)
{
    // Values above 1000 are milliseconds, so 1500 gives 1.5. Numeric text such as "5" is accepted
    // too.
    EXPECT_DOUBLE_EQ(lightPromptSeconds(1500), 1.5);
    EXPECT_DOUBLE_EQ(lightPromptSeconds("5"), 5);
    EXPECT_DOUBLE_EQ(lightPromptSeconds(1000), 1000) << "1000 itself is taken as seconds";

    EXPECT_TRUE(isConfiguredHost(QUrl("https://uc.test/any")));
    // 443 is the default port of https, so writing it out names the same host as leaving it off.
    EXPECT_TRUE(isConfiguredHost(QUrl("https://uc.test:443/")));
    EXPECT_TRUE(isConfiguredHost(QUrl("http://127.0.0.1:8084")));
    EXPECT_FALSE(isConfiguredHost(QUrl("http://127.0.0.1:8085"))) << "another port is another host";
    EXPECT_FALSE(isConfiguredHost(QUrl("http://uc.test/"))) << "another scheme";
    EXPECT_FALSE(isConfiguredHost(QUrl("file:///etc/passwd")));

    // Both token fields are dropped and the other fields pass through unchanged.
    const QJsonObject info = pageUserInfo({{"cUserId", "1"}, {"token", "t"}, {"sectoken", "s"}, {"cRealName", "王"}});
    EXPECT_EQ(info, (QJsonObject{{"cUserId", "1"}, {"cRealName", "王"}}));
}

TEST_F(IntranetRulesTest, MailProviderAndFillScript)
{
    // SetUp changes only the web section, so the mail address still comes from the deployment file
    // and is compared with the setting itself.
    EXPECT_EQ(mailLoginPage("imap.qiye.aliyun.com"),
              DeploymentSettings::instance().string("mail.companyMail.loginUrl"));
    EXPECT_EQ(mailLoginPage("imap.qq.com"), "https://mail.qq.com/");
    EXPECT_TRUE(mailLoginPage("IMAP.QQ.COM").isEmpty()) << "hosts match exactly";
    EXPECT_TRUE(mailLoginPage("").isEmpty());
    // A quote, backslash or newline in the password would break the script's string literal unless
    // escaped. The raw string shows the script exactly, so its \n is a backslash and an n.
    EXPECT_EQ(mailFillScript("a@b.example", "p\"w\\d\n"), R"($(username).val("a@b.example");$(password).val("p\"w\\d\n"))");
}

} // namespace
