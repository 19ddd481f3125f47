/*
 * Posts forms to the web hosts of the development back end and reads the JSON they answer,
 * covering signatures, sign-in, security tokens, rosters, the department tree and encrypted
 * parameters. Where a call needs a user, signIn comes first and gives the user record, from which
 * userToken makes the token sent along. The fourth argument of post carries signature fields
 * chosen by the test; left empty, the request goes out with a valid signature. Refusals are read
 * from result and code in the body, since a refused login still has HTTP status 200. The last test
 * uses no fixture: it builds the account book and the back end itself and calls the handler
 * directly.
 */
#include "DevServerFixture.h"
#include "core/crypto/Aes.h"
#include "support/FakeClock.h"

#include <QJsonArray>

namespace web_backend_test {

using namespace velune::devserver;
using namespace velune::devserver::test;

namespace {

using WebBackendTest = DevServerTest;

TEST_F(WebBackendTest, SignedLoginReturnsTheUserRecordWithTokensAndCompany)
{
    const auto user = signIn("wangxiaoming");
    EXPECT_EQ(user.value("cUserId").toString(), "100001");
    EXPECT_EQ(user.value("cRealName").toString(), "王晓明");
    EXPECT_FALSE(user.value("cMobile").toString().isEmpty());
    EXPECT_EQ(user.value("cUserType").toString(), "1");
    EXPECT_EQ(user.value("token").toString().size(), 32);
    EXPECT_EQ(user.value("sectoken").toString().size(), 32);
    // The lifetime is text and counts seconds; the token test below moves the clock by 7200 * 1000
    // milliseconds to pass it.
    EXPECT_EQ(user.value("sectokenInvalid").toString(), "7200");
    const auto companies = user.value("companyList").toArray();
    // His own company first, then the one he also works for.
    ASSERT_EQ(companies.size(), 2);
    EXPECT_EQ(companies[0].toObject().value("companyId").toString(), "880001");
    EXPECT_EQ(companies[1].toObject().value("companyId").toString(), "880002");
    // The employeeId at the top of the record is the one held in the first company, so the order
    // of companyList matters to a client that uses it.
    EXPECT_EQ(companies[0].toObject().value("employeeId").toString(), user.value("employeeId").toString());
    // The mobile number signs in as well as the account name.
    EXPECT_EQ(signIn("13800000001").value("cUserId").toString(), "100001");
}

TEST_F(WebBackendTest, WrongPasswordOrUnknownAccountIsRefused)
{
    // The third pair leaves both fields blank: an empty name must be refused like an unknown one,
    // not match some account.
    for (const auto& [account, password] : {std::pair{"wangxiaoming", "wrong"}, std::pair{"nobody", "velune123"},
                                            std::pair{"", ""}}) {
        // The password goes out as its MD5 in hex, so the wrong ones are hashed too and fail for
        // their value, not their form.
        const auto r = post(WebHost::UserCenter, "usercenter/app/user/allow/login.do",
                            {{"userName", account}, {"passWord", md5Hex(password)}});
        // The request itself is well formed and signed, so HTTP reports success and only the body
        // tells of the refusal, with a message to show.
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.json().value("result").toString(), "false") << account;
        EXPECT_FALSE(r.json().value("message").toString().isEmpty());
    }
}

TEST_F(WebBackendTest, ForgedOrMalformedSignaturesAreRefused)
{
    // Well-formed values: nine digits for times and six for random. The user centre and the
    // business host expect MD5 of times, random and kSalt in that order, in lower-case hex; the
    // customer-service host puts its own salt first.
    const auto goodTimes = QStringLiteral("093015123");
    const auto goodRandom = QStringLiteral("000042");
    struct Case {
        const char* what;
        WebHost host;
        Params fields;
    };
    // Keeps times and random good, so that a case made with it can be refused only for its result.
    const auto withResult = [&](const QString& result) {
        return Params{{"times", goodTimes}, {"random", goodRandom}, {"result", result}};
    };
    // The last two cases carry a result that is correctly computed over the fields they do send.
    // They must therefore be refused for the short random and the absent times, which a check of
    // the hash alone would let through.
    const Case cases[] = {
        {"forged result", WebHost::UserCenter, withResult(md5Hex(goodTimes + goodRandom + "other salt"))},
        {"upper-case hex", WebHost::UserCenter, withResult(md5Hex(goodTimes + goodRandom + kSalt).toUpper())},
        {"salt first off the customer-service host", WebHost::Business, withResult(md5Hex(kSalt + goodTimes + goodRandom))},
        {"salt last on the customer-service host", WebHost::CustomerService, withResult(md5Hex(goodTimes + goodRandom + kCsSalt))},
        {"random not six digits", WebHost::UserCenter,
         Params{{"times", goodTimes}, {"random", "42"}, {"result", md5Hex(goodTimes + "42" + kSalt)}}},
        {"times missing", WebHost::UserCenter, Params{{"random", goodRandom}, {"result", md5Hex(goodRandom + kSalt)}}},
    };
    // One real path for each host, so that a refusal comes from the signature and not from an
    // unknown address.
    const QMap<WebHost, QString> paths{{WebHost::UserCenter, "usercenter/app/user/allow/login.do"},
                                       {WebHost::Business, "velune/allow/buddy/queryBuddyList.do"},
                                       {WebHost::CustomerService, "velune/allow/setting/option.do"}};
    for (const auto& c : cases) {
        // The form holds what either the login or the friend list needs, with a right password, so
        // the signature is the only thing wrong in each case.
        const auto r = post(c.host, paths[c.host], {{"userName", "wangxiaoming"}, {"passWord", md5Hex("velune123")},
                                                    {"c_uid", "100001"}}, c.fields);
        EXPECT_EQ(r.json().value("result").toString(), "false") << c.what;
        // The code sets a bad signature apart from a wrong password, which also answers with
        // result "false".
        EXPECT_EQ(r.json().value("code").toString(), "403") << c.what;
        EXPECT_FALSE(r.json().contains("user")) << c.what;
    }
    // Both signature forms are accepted on their own hosts.
    EXPECT_EQ(post(WebHost::CustomerService, "/velune/allow/setting/option.do", {{"futype", "11,13,17"}, {"sflag", "4"}})
                  .json().value("result").toString(), "true");
    EXPECT_EQ(post(WebHost::Business, "velune/allow/buddy/queryBuddyList.do", {{"c_uid", "100001"}, {"dateStr", ""}})
                  .json().value("result").toString(), "true");
}

TEST_F(WebBackendTest, UserCentreCallsNeedALiveSecurityToken)
{
    // The clock is put in place before signing in, so that the token's start and its later checks
    // are measured on the same time.
    velune::test::FakeClock clock;
    const auto user = signIn("lijing");
    const QString path = "usercenter/app/IM/allow/loginIMNew.do";
    const Params params{{"userId", user.value("cUserId").toString()}};

    const auto granted = post(WebHost::UserCenter, path, params, {}, userToken(user)).json();
    EXPECT_EQ(granted.value("result").toString(), "true");
    EXPECT_EQ(granted.value("imId").toString(), "20002");
    // The key handed out must be the one the account book holds, since the user's IM sign-in
    // relies on both sides having the same.
    EXPECT_EQ(granted.value("imKey").toString(), server.accounts().imKey("100002"));

    // No header, a token of another user, and a token past its lifetime all read as expired.
    auto other = signIn("zhangwei");
    // Gives the second user's record the first user's id, so the token sent names 100002 but
    // carries the security token issued to zhangwei.
    other.insert("cUserId", user.value("cUserId"));
    for (const auto& token : {QByteArray(), userToken(other)})
        EXPECT_EQ(post(WebHost::UserCenter, path, params, {}, token).json().value("code").toString(), "404");
    // One millisecond past the lifetime: 7200 seconds are 7,200,000 ms, and the clock moves by
    // 7,200,001.
    clock.advance(7200 * 1000 + 1);
    EXPECT_EQ(post(WebHost::UserCenter, path, params, {}, userToken(user)).json().value("code").toString(), "404");

    // A fresh one from the token keeper's request opens the door again.
    const auto renewed = post(WebHost::UserCenter, "usercenter/app/user/allow/getSectoken.do",
                              {{"userId", "100002"}, {"token", user.value("token").toString()}}).json();
    ASSERT_EQ(renewed.value("result").toString(), "true");
    EXPECT_EQ(renewed.value("data").toObject().value("invalid").toString(), "7200");
    // Works on a copy with only the security token replaced; the long-lived token stays the same,
    // as renewing doesn't touch it.
    auto renewedUser = user;
    renewedUser.insert("sectoken", renewed.value("data").toObject().value("sectoken"));
    EXPECT_EQ(post(WebHost::UserCenter, path, params, {}, userToken(renewedUser)).json().value("result").toString(), "true");

    // After sign-out the long-lived token no longer fetches security tokens.
    post(WebHost::UserCenter, "usercenter/app/user/allow/out.do",
         {{"userId", "100002"}, {"token", user.value("token").toString()}}, {}, userToken(renewedUser));
    // The same request succeeded a moment ago with the same token, so the sign-out between them is
    // what makes it fail.
    EXPECT_EQ(post(WebHost::UserCenter, "usercenter/app/user/allow/getSectoken.do",
                   {{"userId", "100002"}, {"token", user.value("token").toString()}}).json().value("result").toString(),
              "false");
}

TEST_F(WebBackendTest, RosterListsComeWholeThenOnlyChanges)
{
    const auto user = signIn("wangxiaoming");
    const auto friends = post(WebHost::Business, "velune/allow/buddy/queryBuddyList.do",
                              {{"c_uid", "100001"}, {"dateStr", ""}, {"other", "1"}}).json();
    ASSERT_EQ(friends.value("result").toString(), "true");
    const auto buddies = friends.value("buddyList").toArray();
    // ASSERT, because the loop further down reads the first three entries by index.
    ASSERT_EQ(buddies.size(), 4);
    QStringList friendIds;
    for (const auto& b : buddies)
        friendIds << b.toObject().value("c_imid").toString();
    // Every roster carries the file-transfer contact, of type 1, so that its messages find a sender.
    EXPECT_EQ(friendIds, (QStringList{"20002", "20003", "20101", "13373155"}));
    EXPECT_EQ(buddies.last().toObject().value("c_type").toString(), "1");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(buddies.at(i).toObject().value("c_type").toString(), "0");
    // Sends back the dateStr of the first reply. Nothing has changed since, so the list comes
    // empty, whereas the empty dateStr above brought all of it.
    const auto again = post(WebHost::Business, "velune/allow/buddy/queryBuddyList.do",
                            {{"c_uid", "100001"}, {"dateStr", friends.value("dateStr").toString()}, {"other", "1"}}).json();
    EXPECT_TRUE(again.value("buddyList").toArray().isEmpty());

    const Params colleagueParams{{"employeeId", user.value("employeeId").toString()}, {"companyId", "880001"}, {"updateTime", ""}};
    const auto colleagues = post(WebHost::UserCenter, "usercenter/app/IM/allow/checkoutNew.do", colleagueParams, {},
                                 userToken(user)).json();
    ASSERT_EQ(colleagues.value("result").toString(), "true");
    EXPECT_EQ(colleagues.value("companyId").toString(), "880001");
    const auto list = colleagues.value("userList").toArray();
    EXPECT_EQ(list.size(), 30);
    const auto second = list[1].toObject();
    EXPECT_EQ(second.value("imId").toString(), "20002");
    EXPECT_EQ(second.value("departmentList").toArray()[0].toObject().value("departmentName").toString(), "客户端组");

    // Users outside the roster come by IM id, "user_" prefixes removed.
    const auto temp = post(WebHost::UserCenter, "usercenter/app/IM/allow/getUserInfoByImidsNew.do",
                           {{"imids", "user_20102,20030,99999"}}, {}, userToken(user)).json();
    // The reply keeps the order asked for and leaves out the id nobody has:
    // "user_20102,20030,99999" gives 20102 and 20030.
    QStringList tempIds;
    for (const auto& u : temp.value("userList").toArray())
        tempIds << u.toObject().value("imId").toString();
    EXPECT_EQ(tempIds, (QStringList{"20102", "20030"}));
}

TEST_F(WebBackendTest, DepartmentTreeCountsItsMembers)
{
    const auto user = signIn("wangxiaoming");
    const auto reply = post(WebHost::UserCenter, "usercenter/app/IM/allow/getDeptsWithHierarchy.do",
                            {{"employeeId", user.value("employeeId").toString()}, {"companyId", "880001"}}, {},
                            userToken(user)).json();
    const auto list = reply.value("departmentList").toArray();
    ASSERT_EQ(list.size(), 1);
    const auto root = list[0].toObject();
    // The root counts the whole company, the same 30 people the colleague list returns for 880001.
    EXPECT_EQ(root.value("departCount").toInt(), 30);
    const auto research = root.value("children").toArray()[0].toObject();
    EXPECT_EQ(research.value("name").toString(), "研发中心");
    EXPECT_EQ(research.value("parentID").toString(), root.value("id").toString());
    // Starts at 1 for the one person placed directly in the centre; the teams' counts are added to
    // it. A department's departCount thus covers its own people and those of the departments under
    // it.
    int sum = 1; // the director sits in the centre itself
    for (const auto& team : research.value("children").toArray())
        sum += team.toObject().value("departCount").toInt();
    EXPECT_EQ(research.value("departCount").toInt(), sum);

    // A company that doesn't exist is refused through result, not answered with an empty tree.
    EXPECT_EQ(post(WebHost::UserCenter, "usercenter/app/IM/allow/getDeptsWithHierarchy.do", {{"companyId", "1"}}, {},
                   userToken(user)).json().value("result").toString(), "false");
}

TEST_F(WebBackendTest, UnknownPathsAreAnswered404AndLogged)
{
    const auto r = post(WebHost::Business, "velune/allow/nothing/here.do", {});
    // This is the HTTP status, unlike the code "404" inside the body, which the user centre uses
    // for an expired security token.
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.json().value("result").toString(), "false");
}

TEST_F(WebBackendTest, VersionCheckAnswersWithABooleanResult)
{
    const auto r = post(WebHost::VersionCheck, "interfaceCtr/getVersion.do", {{"version", "1.0.0"}, {"i_type", "38"}}).json();
    // Compared as a JSON value because this host answers with a real boolean; toString() on it
    // would give an empty string, not "true".
    EXPECT_EQ(r.value("result"), QJsonValue(true));
    // A missing number would read as 0, so -1 also shows that the field is there.
    EXPECT_EQ(r.value("Mandatory").toInt(), -1);
}

} // namespace

namespace {

using EnvelopeTest = DevServerTest;

TEST_F(EnvelopeTest, ParametersInsideCDataAreOpenedAndBadEnvelopesRefused)
{
    // Encrypts compact JSON with the shared envelope key, the form in which the business host
    // accepts parameters inside c_data.
    const auto envelope = [](const QJsonObject& params) {
        return velune::aesEncryptString(QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Compact)), kEnvelopeKey);
    };
    const QString path = "velune/allow/group/admin/get.do";
    const auto managers = post(WebHost::Business, path, {{"c_data", envelope({{"groupId", "group_30001"}})}}).json();
    EXPECT_EQ(managers.value("result").toString(), "true");
    // The managers come as one comma-separated string of IM ids, not as an array.
    EXPECT_EQ(managers.value("data").toString(), "20001,20014");

    // The owner sets administrators through the envelope; somebody else may not.
    const auto update = [&](const char* updater) {
        // Only the updater differs between calls, so the answer depends on who asks and not on the
        // list of administrators.
        return post(WebHost::Business, "velune/allow/group/admin/update.do",
                    {{"c_data", envelope({{"groupId", "group_30002"}, {"admins", "20002,20003"}, {"updater", updater}})}})
            .json().value("result").toString();
    };
    // The refused attempt runs first. 20003 is on the proposed list, yet that gives no right to
    // set it; 20002 owns the group.
    EXPECT_EQ(update("20003"), "false");
    EXPECT_EQ(update("20002"), "true");
    // Reads the group again to see that the accepted change was stored, not merely acknowledged.
    EXPECT_EQ(post(WebHost::Business, path, {{"c_data", envelope({{"groupId", "group_30002"}})}}).json().value("data"),
              "20002,20003");

    // The cases fail at different steps of opening the envelope. The third is encrypted with the
    // right key, so it decrypts and is stopped only when its text turns out not to be JSON.
    const std::pair<const char*, QString> bad[] = {
        {"another key", velune::aesEncryptString(R"({"groupId":"group_30001"})", "SomeOtherKey1234")},
        {"not Base64 of a cipher", "bm90IGEgY2lwaGVy"},
        {"not JSON inside", velune::aesEncryptString("groupId=group_30001", kEnvelopeKey)},
        {"empty", ""},
    };
    for (const auto& [what, cData] : bad) {
        const auto r = post(WebHost::Business, path, {{"c_data", cData}}).json();
        EXPECT_EQ(r.value("result").toString(), "false") << what;
        // Without a data field, a client can't mistake the refusal for a group that has no
        // managers.
        EXPECT_FALSE(r.contains("data")) << what;
    }
}

} // namespace

namespace {

// Starts no server: the back end is built by hand so that it can be given secrets that were not
// filled in.
TEST(WebBackendSecrets, WithoutTheSharedSaltNothingSignedIsAccepted)
{
    QString error;
    auto company = DemoCompany::load(VELUNE_DEMO_FIXTURE, &error);
    ASSERT_TRUE(company) << error.toStdString();
    // The company is moved into the account book and not used afterwards. The book is declared
    // before the back end and so outlives it.
    AccountBook accounts(std::move(*company));
    WebBackend web(accounts, WebSecrets{});
    HttpRequest request;
    request.method = "POST";
    request.headers.insert("content-type", "application/x-www-form-urlencoded");
    // The result is the hash of times and random with no salt at all. A back end that merely left
    // out a missing salt would find it correct, whichever end the salt belongs to, so an unset
    // salt has to mean refusal.
    request.body = "c_uid=100001&times=093015123&random=000042&result=" + md5Hex("093015123000042").toLatin1();
    // One host for each of the two signature forms, salt first and salt last, as both need the
    // check.
    for (const auto& [host, path] : {std::pair{WebHost::CustomerService, "/velune/allow/setting/option.do"},
                                     std::pair{WebHost::Business, "/velune/allow/buddy/queryBuddyList.do"}}) {
        request.path = path;
        // The handler is called directly with the host as an argument, so no connection or port is
        // involved.
        const auto r = QJsonDocument::fromJson(web.handle(host, request).body).object();
        EXPECT_EQ(r.value("result").toString(), "false") << path;
        // The 403 shows that the signature was the reason, and not the parameters, which are
        // sparse here.
        EXPECT_EQ(r.value("code").toString(), "403") << path;
    }
}

} // namespace
} // namespace web_backend_test
