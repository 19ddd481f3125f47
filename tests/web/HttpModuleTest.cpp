/*
 * Runs the HTTP client against servers on the loopback address and checks both what arrives there
 * and how each call ends. The far end is the fixture's back end, which checks signatures and
 * tokens, a host with one scripted answer, or a bare TCP server that never replies. A test sets up
 * its route or host first, starts the call with the callbacks of a WebOutcome and waits for it;
 * many then drain the main queue, so that a second answer would show in the counts. Signatures
 * compare exactly because the time and the random number are fixed, and time-outs run on a clock
 * the test moves by hand.
 */
#include "WebFixture.h"

#include "core/crypto/Aes.h"
#include "core/crypto/DeviceTools.h"
#include "devserver/HttpServer.h"
#include "web/ReplyJson.h"

#include <QTcpServer>
#include <QTimer>

namespace velune::test {
namespace {

using devserver::HttpRequest;
using devserver::HttpResponse;
using devserver::HttpServer;
using devserver::test::md5Hex;

// A fake host that answers every request with the same scripted response and keeps the requests.
struct ScriptedHost {
    // A test may replace this between calls, since the handler returns a copy of whatever it holds
    // when a request comes in.
    HttpResponse response = HttpResponse::json(R"({"result":"true"})");
    QList<HttpRequest> requests;
    // The handler captures this, so a ScriptedHost must stay where it was built. The server is
    // declared last: the two members its handler uses exist before it and are destroyed after it.
    HttpServer server{[this](const HttpRequest& r) {
        requests.append(r);
        return response;
    }};
    // Port 0 lets the system pick a free port, so hosts never collide; url() reads the chosen port
    // back and is right only once listen() has run.
    ScriptedHost() { server.listen(QHostAddress::LocalHost, 0); }
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(server.port()).arg(path); }
};

// Both kinds of host get the same fields, but the salt sits at opposite ends of the hashed text:
// after 093015123000042 for the business host, before it for customer service.
TEST_F(WebClientTest, SignatureFieldsOnEachHostKind)
{
    struct Case {
        WebHost host;
        QString result;
    };
    // These are the values the fixture makes the client produce. The times text has nine digits
    // and the random text keeps its leading zeros, so both must be handled as text, not as
    // numbers.
    const QString times = "093015123", random = "000042";
    const Case cases[] = {
        {WebHost::Business, md5Hex(times + random + devserver::test::kSalt)},
        {WebHost::CustomerService, md5Hex(devserver::test::kCsSalt + times + random)},
    };
    for (const auto& c : cases) {
        QList<SeenCall> seen;
        // The route has to be in place before the call goes out; each request it serves is added
        // to seen.
        record(c.host, "velune/allow/test/echo.do", seen);
        WebOutcome o;
        GKHttpModule::httpsPostWithUrl(url(c.host, "velune/allow/test/echo.do"), {{"a", "1"}}, o.onSuccess(), o.onFailure());
        ASSERT_TRUE(wait(o));
        ASSERT_EQ(o.successes, 1) << o.error.message.toStdString(); // the back end checked the signature
        // An ASSERT rather than an EXPECT, because seen[0] below would be out of range if nothing
        // had arrived.
        ASSERT_EQ(seen.size(), 1);
        const auto& p = seen[0].params;
        EXPECT_EQ(p.value("times"), times);
        EXPECT_EQ(p.value("random"), random);
        EXPECT_EQ(p.value("result"), c.result);
        EXPECT_EQ(p.value("macversion"), UtilTools::getVersion());
        EXPECT_EQ(p.value("User-Agent"), "Mac Velune/" + UtilTools::getVersion() + "/" + UtilTools::getSystemVersion());
        EXPECT_EQ(p.value("a"), "1");
        EXPECT_TRUE(seen[0].headers.value("user-agent").startsWith("VeluneMac/" + UtilTools::getVersion().toLatin1() + " (MacOS;"));
        EXPECT_EQ(seen[0].headers.value("content-type"), "application/x-www-form-urlencoded; charset=utf-8");
        EXPECT_FALSE(seen[0].headers.contains("user-token"));
    }

    // A caller's field replaces the computed one.
    const auto fields = GKHttpModule::signedFields(url(WebHost::Business, "x"), {{"random", "999999"}, {"times", "1"}});
    // The signature does not follow the replaced fields: result is still the hash over 093015123
    // and 000042, not over 1 and 999999. The caller's values take the place of the generated ones
    // only in the fields that are sent.
    EXPECT_EQ(fields.value("random").toString(), "999999");
    EXPECT_EQ(fields.value("times").toString(), "1");
    EXPECT_EQ(fields.value("result").toString(), md5Hex(times + random + devserver::test::kSalt));
}

// Whether the header is sent depends on host and path together. On the user centre the login path
// goes without it while another path carries it; on the OA host even a path with "allow" in it
// carries it; the business and customer service hosts get none although the client is signed in.
TEST_F(WebClientTest, TokenHeaderOnlyForTheUserCentreAfterLoginAndTheOaHost)
{
    struct Case {
        WebHost host;
        QString path;
        bool header;
    };
    const Case cases[] = {
        {WebHost::UserCenter, "usercenter/app/user/allow/login.do", false},
        {WebHost::UserCenter, "usercenter/app/test/echo.do", true},
        {WebHost::Oa, "oa/allow/test/echo.do", true},
        {WebHost::Business, "velune/allow/test/echo.do", false},
        {WebHost::CustomerService, "velune/allow/test/echo.do", false},
    };
    // Signing in comes before the loop, so a missing header in the false cases is due to the host
    // or path and not to a missing token. The expected header is built from the id and token of
    // this very login.
    const auto user = signInClient();
    const auto expected = GKHttpModule::userTokenHeader(user.value("cUserId").toString(), user.value("sectoken").toString());
    for (const auto& c : cases) {
        QList<SeenCall> seen;
        record(c.host, c.path, seen);
        WebOutcome o;
        GKHttpModule::httpsPostWithUrl(url(c.host, c.path), {}, o.onSuccess(), o.onFailure());
        ASSERT_TRUE(wait(o));
        EXPECT_EQ(o.successes, 1) << c.path.toStdString();
        ASSERT_EQ(seen.size(), 1);
        // The cases without a header expect an empty value, which is what looking up an absent
        // header gives.
        EXPECT_EQ(seen[0].headers.value("user-token"), c.header ? expected : QByteArray()) << c.path.toStdString();
    }

    // The header is compact JSON with id first. A null id and the literal text "null" both become
    // an empty id, so neither is sent as if it were a real user.
    EXPECT_EQ(GKHttpModule::userTokenHeader("501", "s"), R"({"id":"501","sectoken":"s"})");
    EXPECT_EQ(GKHttpModule::userTokenHeader("null", "s"), R"({"id":"","sectoken":"s"})");
    EXPECT_EQ(GKHttpModule::userTokenHeader(QString(), "s"), R"({"id":"","sectoken":"s"})");
}

// Covers a signed-in client that has lost only its token: the caller sees one success and nothing
// of the refusal in between.
TEST_F(WebClientTest, EmptyTokenSendsNoHeaderAndTheExpiredReplyFetchesOne)
{
    // The back end refuses the headerless call with "404"; the refresh gets a token and the retry passes.
    signInClient();
    // Only the token is cleared, after the login, so the client still knows which user to fetch a
    // new one for.
    PVMangerToken::shareInstance().setSecTokenString(QString());
    QList<SeenCall> seen;
    record(WebHost::UserCenter, "usercenter/app/test/echo.do", seen);
    WebOutcome o;
    GKHttpModule::httpsPostWithUrl(url(WebHost::UserCenter, "usercenter/app/test/echo.do"), {}, o.onSuccess(), o.onFailure());
    ASSERT_TRUE(wait(o));
    EXPECT_EQ(o.successes, 1);
    // One recorded call, not two: the back end turns the headerless attempt away before it reaches
    // the recording route, so seen[0] is the retry.
    ASSERT_EQ(seen.size(), 1);
    EXPECT_FALSE(PVMangerToken::shareInstance().secTokenString().isEmpty());
    EXPECT_TRUE(seen[0].headers.value("user-token").contains(PVMangerToken::shareInstance().secTokenString().toUtf8()));
}

// The expiry signal is narrow: the code must be the text "404" and the host the user centre or the
// OA host. Then the client fetches one token and repeats the call; in the other cases the reply
// goes to the caller as it came.
TEST_F(WebClientTest, TextCode404RefreshesOnceAndRetriesWithTheSameSignature)
{
    signInClient();
    QList<SeenCall> fetches;
    // This route counts the token fetches, yet still issues a real token from the server's
    // accounts. The retry has to carry a token the back end accepts, or it would be refused before
    // reaching the handler.
    server.web().route(WebHost::UserCenter, "usercenter/app/user/allow/getSectoken.do", [&](const WebCall& c) {
        fetches.append({c.path, c.params, c.http->headers, c.http->method, c.http->body});
        const auto token = server.accounts().issueSecurityToken(c.params.value("userId"));
        return QJsonObject{{"result", "true"}, {"data", QJsonObject{{"sectoken", token}, {"invalid", "7200"}}}};
    });
    struct Case {
        WebHost host;
        QString path;
        QJsonValue code;
        // handlerCalls counts how often the echo route runs, and fetches how often the token route
        // does: 2 and 1 when the client refreshes, 1 and 0 when it does not.
        int handlerCalls;
        int fetches;
    };
    const Case cases[] = {
        {WebHost::UserCenter, "usercenter/app/test/a.do", "404", 2, 1},
        {WebHost::Oa, "oa/allow/test/a.do", "404", 2, 1},
        {WebHost::UserCenter, "usercenter/app/test/b.do", 404, 1, 0},   // a number is no expiry
        {WebHost::Business, "velune/allow/test/a.do", "404", 1, 0},    // nor is the business host's
    };
    for (const auto& c : cases) {
        fetches.clear();
        QList<SeenCall> seen;
        // n is the number of the call, starting at 1. The first reply carries the case's code and
        // later ones succeed with their own number, so n in the caller's reply tells which attempt
        // it came from.
        record(c.host, c.path, seen, {}, [code = c.code](int n) {
            return n == 1 ? QJsonObject{{"result", "false"}, {"code", code}} : QJsonObject{{"result", "true"}, {"n", n}};
        });
        WebOutcome o;
        GKHttpModule::httpsPostWithUrl(url(c.host, c.path), {{"k", "v"}}, o.onSuccess(), o.onFailure());
        ASSERT_TRUE(wait(o));
        // A surplus fetch or a second answer could still be queued when the first answer arrives;
        // draining lets it happen before the counts are read.
        drainMainQueue();
        // This holds for the cases without a refresh too: a reply whose result is "false" still
        // reaches the success callback, and judging it is left to the caller.
        EXPECT_EQ(o.successes, 1) << c.path.toStdString();
        EXPECT_EQ(o.failures, 0);
        ASSERT_EQ(seen.size(), c.handlerCalls) << c.path.toStdString();
        EXPECT_EQ(fetches.size(), c.fetches);
        if (c.handlerCalls == 2) {
            EXPECT_EQ(o.reply.value("n").toInt(), 2); // the retry's reply reaches the caller
            for (const char* field : {"times", "random", "result", "k"})
                EXPECT_EQ(seen[1].params.value(field), seen[0].params.value(field)) << field;
            // Only the token header may change between the attempts. Were it the same, the retry
            // would be repeating the token that had just been refused.
            EXPECT_NE(seen[1].headers.value("user-token"), seen[0].headers.value("user-token"));
        } else {
            EXPECT_EQ(o.reply.value("code"), c.code);
        }
    }
}

// Checks how status, content type and body decide the ending, and that each call ends exactly
// once.
TEST_F(WebClientTest, RepliesEndByStatusContentTypeAndBody)
{
    struct Case {
        int status;
        QByteArray type;
        QByteArray body;
        bool keyStore;
        int failureKind; // -1: success
    };
    // Each check has a case where the later ones would pass: a 500 with good JSON fails as
    // HttpStatus, and application/xml with good JSON fails as ContentType. [1,2] is valid JSON but
    // NotJson, as a reply must be an object. The key store call has its own list of types: it
    // refuses text/plain, which the ordinary call takes, and accepts text/javascript.
    const Case cases[] = {
        {200, "application/json", R"({"result":"true"})", false, -1},
        {200, "text/plain; charset=utf-8", R"({"result":"true"})", false, -1},
        {200, "text/html", R"({"result":"true"})", false, -1},
        {200, "application/xml", R"({"result":"true"})", false, WebError::ContentType},
        {200, "text/html", "<html>busy</html>", false, WebError::NotJson},
        {200, "application/json", "[1,2]", false, WebError::NotJson},
        {500, "application/json", R"({"result":"true"})", false, WebError::HttpStatus},
        {200, "text/plain", R"({"code":200})", true, WebError::ContentType},
        {200, "text/javascript", R"({"code":200})", true, -1},
    };
    for (const auto& c : cases) {
        ScriptedHost host;
        host.response = HttpResponse::json(c.body, c.status);
        // Removes the content type that came with the JSON response, whatever its letter case, so
        // that the type under test is the only one sent.
        host.response.headers.removeIf([](const auto& h) { return h.first.toLower() == "content-type"; });
        host.response.setHeader("Content-Type", c.type);
        WebOutcome o;
        if (c.keyStore)
            GKHttpModule::httpsKeystorePOST(host.url("secret/v1/swap"), "{}", o.onSuccess(), o.onFailure());
        else
            GKHttpModule::httpsPostWithUrl(host.url("x.do"), {}, o.onSuccess(), o.onFailure());
        ASSERT_TRUE(wait(o));
        drainMainQueue();
        const auto what = (c.type + " " + c.body).toStdString();
        // The sum is checked first because a call that answered twice, once each way, would
        // otherwise satisfy either branch below.
        EXPECT_EQ(o.successes + o.failures, 1) << what;
        if (c.failureKind < 0) {
            EXPECT_EQ(o.successes, 1) << what;
        } else {
            EXPECT_EQ(o.failures, 1) << what;
            EXPECT_EQ(o.error.kind, c.failureKind) << what;
        }
    }
}

// A large reply is parsed aside: the kept member stays in the parsed document when simdjson
// took it, the reply's object holds it otherwise, and what neither parser takes fails as before.
TEST_F(WebClientTest, LargeRepliesKeepTheNamedMemberInTheirDocument)
{
    // 12000 items of some 36 bytes each make a list of about 430 KB.
    QByteArray users = "[";
    for (int i = 0; i < 12000; ++i)
        users += (i ? "," : "") + QByteArray(R"({"imId":")") + QByteArray::number(i) + R"(","realName":"同事"})";
    users += "]";
    // Guards the test itself: if the threshold were raised above this size, the large cases would
    // quietly take the path for small replies.
    ASSERT_GT(users.size(), kReplyParsedAsideAtLeast);
    struct Case {
        const char* what;
        QByteArray body;
        bool inDocument;
        int failureKind; // -1: success
    };
    const Case cases[] = {
        {"a large reply", R"({"result":"true","userList":)" + users + "}", true, -1},
        {"the member twice", R"({"userList":[],"result":"true","userList":)" + users + "}", true, -1},
        {"a large reply only Qt reads", R"({"result":"true","s":"\ud800","userList":)" + users + "}", false, -1},
        {"a small reply", R"({"result":"true","userList":[{"imId":"0"}]})", false, -1},
        {"a large array", "[" + users + "]", false, WebError::NotJson},
        {"a large reply cut short", R"({"result":"true","userList":)" + users.chopped(1), false, WebError::NotJson},
    };
    for (const auto& c : cases) {
        ScriptedHost host;
        host.response = HttpResponse::json(c.body);
        // Successes are counted here because this call's success callback also takes the document,
        // which WebOutcome's is not used for; o records the failures only.
        int successes = 0;
        QJsonObject reply;
        std::shared_ptr<const ReplyDocument> document;
        WebOutcome o;
        GKHttpModule::httpsPostWithUrlKeeping(
            host.url("x.do"), {}, {"userList"},
            [&](const QJsonObject& r, std::shared_ptr<const ReplyDocument> d) {
                ++successes;
                reply = r;
                document = std::move(d);
            },
            o.onFailure());
        // Waits for either ending. Waiting for success alone would run into the time limit in
        // every failing case.
        ASSERT_TRUE(waitUntil([&] { return successes > 0 || o.done(); })) << c.what;
        drainMainQueue();
        if (c.failureKind >= 0) {
            EXPECT_EQ(successes, 0) << c.what;
            EXPECT_EQ(o.failures, 1) << c.what;
            EXPECT_EQ(o.error.kind, c.failureKind) << c.what;
            continue;
        }
        ASSERT_EQ(successes, 1) << c.what;
        EXPECT_EQ(reply.value("result").toString(), "true") << c.what;
        // Qt's reading of the same bytes gives the expected count, so the table needs no numbers
        // of its own.
        const qsizetype expected = QJsonDocument::fromJson(c.body).object().value("userList").toArray().size();
        if (c.inDocument) {
            ASSERT_TRUE(document) << c.what;
            // The member must be in exactly one place: in the document and absent from the reply
            // object, or in the object with no document at all.
            EXPECT_FALSE(reply.contains("userList")) << c.what;
            EXPECT_EQ(document->list("userList")->size(), expected) << c.what;
        } else {
            EXPECT_FALSE(document) << c.what;
            EXPECT_EQ(reply.value("userList").toArray().size(), expected) << c.what;
        }
    }
}

TEST_F(WebClientTest, SilentHostTimesOutOnceOnTheClock)
{
    // A call is under way once its request has reached the host. Its connection may be taken
    // before the client has written on it; a call that times out before that leaves the
    // connection to the next call.
    QByteArray received;
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        // Takes every pending connection, as one signal may find several waiting. The socket is
        // also the context of its own connection, so the handler goes when the socket does.
        while (QTcpSocket* s = silent.nextPendingConnection())
            QObject::connect(s, &QTcpSocket::readyRead, s, [&received, s] { received += s->readAll(); });
    });
    // Counts request lines over everything received so far, so the numbers add up through the
    // test: x.do is 1 in the loop and 2 for the cancelled call at the end.
    const auto arrived = [&](const char* path) { return received.count(QByteArray("POST /") + path + " HTTP/1.1"); };
    const auto at = QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort());
    // Ordinary calls have 15 seconds and key store calls 10.
    for (const auto& [keyStore, limitMs] : {std::pair{false, 15000}, std::pair{true, 10000}}) {
        WebOutcome o;
        const EndsCall call{keyStore ? GKHttpModule::httpsKeystorePOST(at + "ks", "{}", o.onSuccess(), o.onFailure())
                                     : GKHttpModule::httpsPostWithUrl(at + "x.do", {}, o.onSuccess(), o.onFailure())};
        ASSERT_TRUE(waitUntil([&, keyStore = keyStore] { return arrived(keyStore ? "ks" : "x.do") == 1; }));
        // One millisecond short of the limit, 14999 or 9999, the call must still be open; the
        // single step after that ends it. This pins the limit exactly.
        clock.advance(limitMs - 1);
        drainMainQueue();
        EXPECT_FALSE(o.done());
        clock.advance(1);
        ASSERT_TRUE(wait(o));
        drainMainQueue();
        EXPECT_EQ(o.failures, 1);
        EXPECT_EQ(o.error.kind, WebError::Timeout);
        EXPECT_TRUE(call.task->isFinished());
        call.task->cancel(); // ended calls stay ended
        drainMainQueue();
        EXPECT_EQ(o.failures + o.successes, 1);
    }

    // A cancelled call ends at once, and its time-out later changes nothing.
    WebOutcome o;
    const EndsCall call{GKHttpModule::httpsPostWithUrl(at + "x.do", {}, o.onSuccess(), o.onFailure())};
    ASSERT_TRUE(waitUntil([&] { return arrived("x.do") == 2; }));
    call.task->cancel();
    ASSERT_TRUE(wait(o));
    // Moves the clock over the whole limit, so a timer left running would fire now and add a
    // second failure or change the kind from Cancelled.
    clock.advance(15000);
    drainMainQueue();
    EXPECT_EQ(o.failures, 1);
    EXPECT_EQ(o.successes, 0);
    EXPECT_EQ(o.error.kind, WebError::Cancelled);
}

TEST_F(WebClientTest, ACallStillWaitingForItsReplyWhenTheApplicationQuitsEndsWithIt)
{
    // A call keeps itself until its reply or time-out, and after the loop's end neither comes.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket*> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { held << silent.nextPendingConnection(); });
    WebOutcome o;
    // Only a weak pointer is kept. A shared one would hold the call alive itself, and expired()
    // below could not show that the client had let go of it.
    const std::weak_ptr<WebTask> call = GKHttpModule::httpsPostWithUrl(
        QStringLiteral("http://127.0.0.1:%1/x.do").arg(silent.serverPort()), {}, o.onSuccess(), o.onFailure());
    // The connection must have been taken before the quit, so that the call really is open when
    // the loop ends.
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
    // The quit is queued and runs once exec() has started; called directly here it would have no
    // effect, and exec() would not return.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    EXPECT_TRUE(call.expired());
    EXPECT_EQ(GKHttpModule::liveCalls(), 0);
    EXPECT_FALSE(o.done()) << "nobody is answered while the application ends";
}

TEST_F(WebClientTest, EnvelopeOpensOnTheBackEnd)
{
    QList<SeenCall> seen;
    record(WebHost::Business, "velune/allow/group/test.do", seen);
    // The name mixes text beyond ASCII with a space and the signs & = + /, which have a meaning of
    // their own in form bodies, so a slip in encoding at either end would change it.
    const QJsonObject real{{"groupId", "group_30001"}, {"name", "研发 & co=+/"}, {"count", 3}};
    const auto params = GKHttpModule::envelope(real);
    // The whole object travels as one encrypted field. Decrypting it gives the compact JSON byte
    // for byte.
    ASSERT_EQ(params.keys(), QStringList{"c_data"});
    EXPECT_FALSE(params.value("c_data").toString().contains(u'\n'));
    EXPECT_EQ(aesDecryptString(params.value("c_data").toString(), devserver::test::kEnvelopeKey),
              QJsonDocument(real).toJson(QJsonDocument::Compact));
    WebOutcome o;
    GKHttpModule::httpsPostWithUrl(url(WebHost::Business, "velune/allow/group/test.do"), params, o.onSuccess(), o.onFailure());
    ASSERT_TRUE(wait(o));
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].params.value("groupId"), "group_30001");
    EXPECT_EQ(seen[0].params.value("name"), "研发 & co=+/");
    // The number 3 arrives as the text "3": the back end opens the envelope before the handler
    // runs and hands its members over as ordinary text parameters, with c_data itself gone.
    EXPECT_EQ(seen[0].params.value("count"), "3");
    EXPECT_FALSE(seen[0].params.contains("c_data"));

    // Null and empty input both give a null string rather than an encrypted empty text.
    EXPECT_TRUE(GKHttpModule::aesEncrypt(QString()).isNull());
    EXPECT_TRUE(GKHttpModule::aesEncrypt("").isNull());
}

TEST_F(WebClientTest, JsonGetAndKeyStoreBodies)
{
    ScriptedHost host;
    WebOutcome json, slogin, get, keyStore;
    GKHttpModule::httpsPostJsonRequestWithUrl(host.url("tax/login"), {{"a", "1"}}, json.onSuccess(), json.onFailure());
    // Each call is awaited before the next starts, which fixes the order of host.requests that the
    // indexes 0 to 3 below rely on.
    ASSERT_TRUE(wait(json));
    GKHttpModule::httpsPostJsonRequestWithUrl(host.url("u/v1/auth/slogin"), {{"a", "1"}}, slogin.onSuccess(), slogin.onFailure());
    ASSERT_TRUE(wait(slogin));
    // The address already has a query, so the client must add its fields to x=1 and not replace
    // it; the & in the value must be escaped or it would split the field in two.
    GKHttpModule::httpsGetJsonRequestWithUrl(host.url("qr/info?x=1"), {{"a", "b c&d"}}, get.onSuccess(), get.onFailure());
    ASSERT_TRUE(wait(get));
    const QString keyStoreText = R"({"request":"QUJD+/=="})";
    GKHttpModule::httpsKeystorePOST(host.url("secret/v1/swap"), keyStoreText, keyStore.onSuccess(), keyStore.onFailure());
    ASSERT_TRUE(wait(keyStore));
    ASSERT_EQ(host.requests.size(), 4);

    // Both posts carry JSON bodies with the signature fields inside. They differ only in the
    // declared type: the slogin path is announced as a form although its body is JSON.
    for (int i : {0, 1}) {
        const auto& r = host.requests[i];
        const auto body = QJsonDocument::fromJson(r.body).object();
        EXPECT_EQ(body.value("a").toString(), "1");
        EXPECT_EQ(body.value("random").toString(), "000042");
        EXPECT_EQ(body.value("times").toString(), "093015123");
        EXPECT_FALSE(r.headers.contains("user-token"));
    }
    EXPECT_EQ(host.requests[0].header("content-type"), "application/json;charset=utf-8");
    EXPECT_EQ(host.requests[1].header("content-type"), "application/x-www-form-urlencoded; charset=utf-8");

    const auto& g = host.requests[2];
    EXPECT_EQ(g.method, "GET");
    EXPECT_EQ(g.query.queryItemValue("x"), "1");
    EXPECT_EQ(g.query.queryItemValue("a", QUrl::FullyDecoded), "b c&d");
    EXPECT_EQ(g.query.queryItemValue("random"), "000042");
    EXPECT_TRUE(g.body.isEmpty());

    const auto& k = host.requests[3];
    EXPECT_EQ(k.body, keyStoreText.toUtf8()); // as given, not compressed despite the header
    EXPECT_EQ(k.header("content-encoding"), "gzip");
    EXPECT_EQ(k.header("content-type"), "application/json");
    EXPECT_EQ(k.header("x-parrin-sver"), "1652166970018");
    EXPECT_EQ(keyStore.successes, 1);
}

// The shipped back end reads the very settings the client signs and encrypts with.
TEST(WebSettings, DevelopmentBackEndSharesTheClientsSecrets)
{
    QString error;
    const auto settings = devserver::DevServerSettings::load(VELUNE_DEVSERVER_SETTINGS, &error);
    ASSERT_TRUE(settings) << error.toStdString();
    const auto& deployment = DeploymentSettings::instance();
    EXPECT_EQ(settings->signSalt, deployment.string("crypto.requestSalt"));
    EXPECT_EQ(settings->customerServiceSalt, deployment.string("web.customerServiceSalt"));
    EXPECT_EQ(settings->envelopeKey, deployment.string("web.envelopeKey"));
    // Equality alone would also hold if both sides were empty; the sizes rule that out.
    EXPECT_EQ(settings->customerServiceSalt.size(), 42);
    EXPECT_EQ(settings->envelopeKey.size(), 16);
    // The overrides hold placeholders, not addresses: web.oa.url, for instance, has the text
    // ${web.oa.url} as its value.
    for (const char* host : {"userCenter", "business", "customerService", "versionCheck", "oa", "keyStore"})
        EXPECT_EQ(settings->clientOverrides.value(QStringLiteral("web.%1.url").arg(host)).toString(),
                  QStringLiteral("${web.%1.url}").arg(host));
}

// Weights start at 1 and fall by 0.1 for each language, so the sixth gets 0.5 and g and h are
// dropped. The first is written "1", without a decimal point.
TEST(WebHeaders, AcceptLanguageListsAtMostSixByPreference)
{
    EXPECT_EQ(GKHttpModule::acceptLanguage({"zh-Hans-CN", "en-US", "de"}), "zh-Hans-CN;q=1, en-US;q=0.9, de;q=0.8");
    EXPECT_EQ(GKHttpModule::acceptLanguage({"a", "b", "c", "d", "e", "f", "g", "h"}),
              "a;q=1, b;q=0.9, c;q=0.8, d;q=0.7, e;q=0.6, f;q=0.5");
    EXPECT_EQ(GKHttpModule::acceptLanguage({}), "");
}

TEST(WebHeaders, ClientUserAgentIsAscii)
{
    const auto agent = GKHttpModule::clientUserAgent();
    EXPECT_TRUE(agent.startsWith("VeluneMac/"));
    // The bound of 0x7f shuts out DEL as well as everything beyond ASCII.
    for (const QChar c : agent)
        EXPECT_LT(c.unicode(), 0x7f);
}

} // namespace
} // namespace velune::test
