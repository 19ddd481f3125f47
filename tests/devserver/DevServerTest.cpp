/*
 * Checks what the dev server is built from, namely the demo company fixture and the settings file,
 * and the deployment a running server hands to the client. The loaders return an empty result and
 * fill an error text on failure, so the cases pass in a string and either print it or require it.
 * The last case joins the parts: settings made in memory name the shipped fixture, a local
 * DevServer starts from them, and its real addresses are compared with the values the client would
 * receive.
 */
#include "DevServerFixture.h"
#include "core/DeploymentSettings.h"

#include <QJsonArray>

namespace dev_server_test {

using namespace velune::devserver;
using namespace velune::devserver::test;

namespace {

TEST(DemoCompanyFixture, TheShippedCompanyHasItsColleaguesGroupsAndHistory)
{
    QString error;
    const auto company = DemoCompany::load(VELUNE_DEMO_FIXTURE, &error);
    ASSERT_TRUE(company) << error.toStdString();
    // Users with another companyId are left out, so the fixture may hold outsiders without moving
    // the count of 30.
    int colleagues = 0;
    for (const auto& u : company->users)
        colleagues += u.companyId == company->companyId ? 1 : 0;
    EXPECT_EQ(colleagues, 30);
    EXPECT_EQ(company->groups.size(), 3);
    // Being a manager does not stand in for membership: each manager must also appear in the
    // group's member list.
    for (const auto& g : company->groups) {
        EXPECT_FALSE(g.managers.isEmpty()) << g.name.toStdString();
        for (auto m : g.managers)
            EXPECT_TRUE(g.members.contains(m)) << g.name.toStdString();
    }
    bool unread = false;
    for (const auto& m : company->messages)
        unread |= !m.read;
    EXPECT_TRUE(unread);
}

TEST(DemoCompanyFixture, InconsistentFixturesAreRefusedWithAReason)
{
    // The userId is the IM id plus 1000, written as text: user(1, "a") has userId "1001" and imId
    // 1. Users with different IM ids therefore differ in both ids, and "same account twice"
    // clashes on the account alone.
    const auto user = [](int imId, const char* account) {
        return QJsonObject{{"account", account}, {"userId", QString::number(imId + 1000)}, {"imId", imId}};
    };
    const std::pair<const char*, QJsonObject> cases[] = {
        {"user without IM id", QJsonObject{{"users", QJsonArray{QJsonObject{{"account", "a"}, {"userId", "1"}}}}}},
        {"same account twice", QJsonObject{{"users", QJsonArray{user(1, "a"), user(2, "a")}}}},
        {"friend unknown", QJsonObject{{"users", QJsonArray{user(1, "a")}}, {"friends", QJsonArray{QJsonArray{1, 9}}}}},
        {"group member unknown", QJsonObject{{"users", QJsonArray{user(1, "a")}},
                                             {"groups", QJsonArray{QJsonObject{{"groupId", 5}, {"creator", 1},
                                                                               {"members", QJsonArray{1, 2}}}}}}},
        {"message to unknown group", QJsonObject{{"users", QJsonArray{user(1, "a")}},
                                                 {"messages", QJsonArray{QJsonObject{{"from", 1}, {"group", 7}}}}}},
    };
    // The error text is new for each case, so a reason left by an earlier refusal cannot satisfy
    // the check for this one.
    for (const auto& [what, json] : cases) {
        QString error;
        EXPECT_FALSE(DemoCompany::fromJson(QJsonDocument(json).toJson(), &error)) << what;
        EXPECT_FALSE(error.isEmpty()) << what;
    }
}

TEST(DevServerSettingsFile, TheShippedSettingsParse)
{
    QString error;
    const auto settings = DevServerSettings::load(VELUNE_DEVSERVER_SETTINGS, &error);
    ASSERT_TRUE(settings) << error.toStdString();
    EXPECT_TRUE(QFile::exists(settings->fixturePath));
    EXPECT_EQ(settings->web.size(), 6);
    // Every bucket on an address of its own.
    QSet<QString> hosts;
    // The set drops duplicates: two buckets sharing one host would leave it one entry short of the
    // bucket count.
    for (const auto& b : settings->buckets)
        hosts.insert(b.host.toString());
    EXPECT_EQ(hosts.size(), settings->buckets.size());
}

TEST(DevServerSettingsFile, BadEndpointsAndSecretsFromDeploymentSettings)
{
    QString error;
    EXPECT_FALSE(DevServerSettings::fromJson(QJsonObject{{"im", QJsonObject{{"host", "not-an-address"}}}}, "/", &error));
    EXPECT_TRUE(error.contains("im"));
    EXPECT_FALSE(DevServerSettings::fromJson(QJsonObject{{"web", QJsonObject{{"mail", QJsonObject{}}}}}, "/", &error));
    // 70000 is above 65535, the highest port there is. Cut to 16 bits it would pass as 4464, so it
    // has to be refused while it is still a full number.
    EXPECT_FALSE(DevServerSettings::fromJson(QJsonObject{{"im", QJsonObject{{"port", 70000}}}}, "/", &error));

    auto& deployment = velune::DeploymentSettings::instance();
    const auto saved = QJsonObject{{"web", QJsonObject{{"salt", "from-deployment"}}}};
    deployment.setValues(saved);
    // A value starting with "@" is looked up in the deployment settings, here key "salt" in
    // section "web". Any other text is taken as it stands, as "literal" shows.
    const auto s = DevServerSettings::fromJson(QJsonObject{{"secrets", QJsonObject{{"signSalt", "@web.salt"},
                                                                                    {"customerServiceSalt", "literal"}}}},
                                               "/", &error);
    // The deployment settings are one instance shared by the whole process. They are reloaded
    // before the assertion because a failing ASSERT leaves the test at once and would keep the
    // test values in place for later tests.
    deployment.load();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->signSalt, "from-deployment");
    EXPECT_EQ(s->customerServiceSalt, "literal");
}

TEST(ClientDeployment, OverridesPointTheClientAtTheRunningServices)
{
    // Declared before the server, so it is destroyed after it and the data directory outlives its
    // user.
    QTemporaryDir dir;
    QString error;
    // Port 0 lets the system pick a free port, so the user center's address is known only once
    // start() has run. The client values therefore use placeholders, which clientDeployment()
    // fills in.
    auto settings = DevServerSettings::fromJson(
        QJsonObject{{"fixture", VELUNE_DEMO_FIXTURE},
                    {"dataDir", dir.path()},
                    {"web", QJsonObject{{"userCenter", QJsonObject{{"port", 0}}}}},
                    {"cloud", QJsonObject{{"buckets", QJsonObject{{"general", QJsonObject{{"host", "127.0.0.2"}}}}}}},
                    {"client", QJsonObject{{"login.userCenterBaseUrl", "${web.userCenter.url}"},
                                           {"login.userCenterPort", "${web.userCenter.port}"},
                                           {"cloud.general.mediaHost", "${cloud.general.mediaHost}"},
                                           {"cloud.general.url", "http://${cloud.general.mediaHost}/"},
                                           {"cloud.missing", "${cloud.nothing.mediaHost}"}}}},
        dir.path(), &error);
    ASSERT_TRUE(settings) << error.toStdString();
    DevServer local;
    ASSERT_TRUE(local.start(*settings, &error)) << error.toStdString();

    // The base already holds a userCenterBaseUrl, which must be replaced, and two values without
    // an override, which must survive. Dotted override names such as "login.userCenterPort" end up
    // as nested objects.
    const QJsonObject base{{"app", QJsonObject{{"name", "Velune"}}},
                           {"login", QJsonObject{{"other", 1}, {"userCenterBaseUrl", "https://old/"}}}};
    const auto out = local.clientDeployment(base);
    const auto login = out.value("login").toObject();
    EXPECT_EQ(login.value("userCenterBaseUrl").toString(), local.web().baseUrl(WebHost::UserCenter));
    // Compared as a JSON value: a placeholder standing alone must yield a number here, not the
    // port written as text.
    EXPECT_EQ(login.value("userCenterPort"), QJsonValue(local.web().port(WebHost::UserCenter)));
    EXPECT_EQ(login.value("other").toInt(), 1);
    EXPECT_EQ(out.value("app").toObject().value("name").toString(), "Velune");
    const auto cloud = out.value("cloud").toObject();
    EXPECT_EQ(cloud.value("general").toObject().value("url").toString(),
              "http://" + local.cloud().mediaHost("general") + "/");
    // An override whose placeholder names nothing known is dropped, so the client never sees the
    // raw "${...}" text.
    EXPECT_FALSE(cloud.contains("missing"));
    EXPECT_TRUE(local.demoAccountsText().contains("wangxiaoming"));
}

} // namespace
} // namespace dev_server_test
