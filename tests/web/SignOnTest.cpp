// The key-store exchange and the tax-plate sign-on against the development back end, which
// decrypts both the way the real services do.

#include "web/WebFixture.h"

#include "core/crypto/Aes.h"
#include "web/GKHttpModuleSignOn.h"
#include "web/VLParrinKeystore.h"

#include <QRegularExpression>

namespace velune::test {
namespace {

// Collects what one key exchange reports. Completions are counted, so a second report of the same
// exchange shows up as calls == 2 instead of silently overwriting the first.
struct KeyOutcome {
    int calls = 0;
    QString sskey;
    QString guid;
    std::optional<SignOnError> error;
    // The returned callback captures this, so the KeyOutcome must stay in place and outlive the
    // exchange it was handed to.
    VLParrinKeystore::Completion completion()
    {
        return [this](const QString& k, const QString& g, std::optional<SignOnError> e) {
            ++calls;
            sskey = k;
            guid = g;
            error = e;
        };
    }
};

class SignOnTest : public WebClientTest {
protected:
    // The base set-up comes first because it starts the back end and points the settings at it.
    // The two UI handlers write into this fixture's lists, which is why TearDown has to take them
    // out again.
    void SetUp() override
    {
        WebClientTest::SetUp();
        GKHttpModuleSignOn::setSignOnUi({[this](bool shown) { progress << shown; }, [this](const QString& m) { refusals << m; }});
    }
    // The handlers go first, so nothing that is still delivered can write into progress or
    // refusals. The in-flight marks sit in a shared instance that outlives the test; without the
    // clock step, an address marked here could be ignored as a repeat in the next test.
    void TearDown() override
    {
        GKHttpModuleSignOn::setSignOnUi({});
        // Addresses still marked in flight are released 0.2 s after their sign-on.
        clock.advance(1000);
        drainMainQueue();
        WebClientTest::TearDown();
    }

    // Read from the settings at each call, since the base SetUp replaces them and its TearDown
    // loads them again.
    static QString key() { return DeploymentSettings::instance().string("web.keyStoreKey"); }

    // Holds the shown flags in order of arrival: one complete sign-on leaves true, then false.
    QList<bool> progress;
    QStringList refusals;
};

// Undoes the request layer by layer: Base64, then the one-byte mask, then hex, then AES. The
// result must be the GUID that encryptGuid left in the store, so vlGuid is read after that call.
TEST_F(SignOnTest, RequestIsTheMaskedHexOfTheEncryptedGuid)
{
    auto& store = VLParrinKeystore::shareInstance();
    const QString first = store.encryptGuid();
    const QString guid = store.vlGuid;
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(guid).hasMatch()) << guid.toStdString();
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9+/]+=*$").match(first).hasMatch()) << "standard Base64 with padding";

    // Unmasked, the bytes are upper-case hex that decrypts to the GUID.
    QByteArray bytes = QByteArray::fromBase64(first.toLatin1());
    const char mask = char(DeploymentSettings::instance().integer("web.keyStoreMask"));
    // XOR with the same byte is its own inverse, so applying the mask again restores the hex
    // digits.
    for (char& b : bytes)
        b = char(b ^ mask);
    // Each group of 32 hex digits is one 16-byte AES block. The GUID is 32 characters, so PKCS
    // padding adds a whole extra block: 48 bytes, or 96 hex digits.
    EXPECT_TRUE(QRegularExpression("^([0-9A-F]{32})+$").match(QString::fromLatin1(bytes)).hasMatch()) << bytes.toStdString();
    EXPECT_EQ(TeskAES::decryptPKCS5(*TeskAES::dataForHexString(QString::fromLatin1(bytes)), key()), guid);

    store.encryptGuid();
    EXPECT_NE(store.vlGuid, guid) << "every exchange sends a new GUID";
}

TEST_F(SignOnTest, ExchangeKeepsTheServiceKeyOfItsGuid)
{
    auto& store = VLParrinKeystore::shareInstance();
    KeyOutcome a, b;
    store.getParrinKey(a.completion());
    ASSERT_TRUE(waitUntil([&] { return a.calls == 1; }));
    ASSERT_FALSE(a.error);
    EXPECT_EQ(a.guid, store.vlGuid);
    EXPECT_EQ(a.sskey.size(), 16);
    store.getParrinKey(b.completion());
    ASSERT_TRUE(waitUntil([&] { return b.calls == 1; }));
    EXPECT_NE(b.guid, a.guid);
    // The store holds one key, and a later exchange replaces the earlier one. Callers that need a
    // matching pair take key and GUID from their own completion.
    EXPECT_EQ(store.sskey, b.sskey);

    // Side by side, each exchange reports the GUID it sent.
    KeyOutcome c, d;
    store.getParrinKey(c.completion());
    // Must be read between the two calls: getParrinKey sets vlGuid before it returns, and the next
    // call overwrites it. If the completion reported the store's current GUID instead of its own,
    // c would get d's GUID here.
    const QString first = store.vlGuid;
    store.getParrinKey(d.completion());
    ASSERT_TRUE(waitUntil([&] { return c.calls == 1 && d.calls == 1; }));
    EXPECT_EQ(c.guid, first);
    EXPECT_EQ(d.guid, store.vlGuid);
    EXPECT_NE(c.sskey, d.sskey);
}

TEST_F(SignOnTest, KeyStoreRepliesThatGiveNoKeyAreErrors)
{
    // One reply of the key store and the error expected from it. An empty description means the
    // text is not checked for that case.
    struct Case {
        const char* name;
        QJsonObject reply;
        int code;
        QString description;
    };
    // The code may arrive as a number or as text, and both end up as the same integer. "ABCDEF" is
    // only three bytes of hex, less than one AES block, so it cannot decrypt. The last reply
    // decrypts to valid JSON but has no sskey. These last two report an error although their code
    // is 200.
    const QList<Case> cases{
        {"refused", {{"code", 401}}, 401, "异常错误code:401"},
        {"refused as text", {{"code", "500"}}, 500, "异常错误code:500"},
        {"data that does not decrypt", {{"code", 200}, {"data", "ABCDEF"}}, 200, {}},
        {"data without sskey",
         {{"code", 200}, {"data", TeskAES::encyptPKCS5(R"({"other":"x"})", DeploymentSettings::instance().string("web.keyStoreKey"))}},
         200, {}},
    };
    auto& store = VLParrinKeystore::shareInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A leftover key makes the clearing visible: without it, the empty check below would pass
        // even if the store were never touched.
        store.sskey = QStringLiteral("previous");
        // Routing the path again replaces the previous case's answer. The handler keeps a
        // reference to c, which stays valid because cases lives until the test ends.
        server.web().route(WebHost::KeyStore, "secret/v1/swap", [&c](const WebCall&) { return c.reply; });
        KeyOutcome o;
        store.getParrinKey(o.completion());
        ASSERT_TRUE(waitUntil([&] { return o.calls > 0; }));
        // Waits until no call is left, so that a second completion would already be counted when
        // calls is compared with 1.
        ASSERT_TRUE(webIdle());
        EXPECT_EQ(o.calls, 1);
        ASSERT_TRUE(o.error);
        EXPECT_EQ(o.error->code, c.code);
        if (!c.description.isEmpty()) {
            EXPECT_EQ(o.error->description, c.description);
        }
        EXPECT_TRUE(o.sskey.isEmpty());
        EXPECT_TRUE(o.guid.isEmpty());
        if (c.code == 200) {
            EXPECT_TRUE(store.sskey.isEmpty()) << "an unreadable key is not kept";
        }
    }
}

// Follows one address through its whole life: running, marked for a moment after the end, then
// free again. The back end's own count of sign-ons shows which calls really went out.
TEST_F(SignOnTest, SignOnIsAcceptedByTheBackEndAndRunsOncePerAddress)
{
    signInClient();
    const QString app = server.web().baseUrl(WebHost::Oa) + "apps/demo/index.html";
    int successes = 0, failures = 0;
    QJsonObject reply;
    const auto onSuccess = [&](const QJsonObject& r) {
        ++successes;
        reply = r;
    };
    const auto onFailure = [&](const SignOnError&) { ++failures; };
    GKHttpModuleSignOn::authLoginToJumpUrl(app, onSuccess, onFailure);
    GKHttpModuleSignOn::authLoginToJumpUrl(app, onSuccess, onFailure); // a double click
    ASSERT_TRUE(waitUntil([&] { return successes + failures > 0; }));
    ASSERT_TRUE(webIdle());
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(server.webSignOn().signOns(), 1);
    EXPECT_EQ(reply.value("code").toInt(), 200);
    EXPECT_FALSE(reply.value("data").toObject().value("token").toString().isEmpty());
    EXPECT_EQ(progress, (QList<bool>{true, false}));

    // Still marked for 0.2 s after it ended.
    EXPECT_TRUE(GKHttpModuleSignOn::shareInstance().isReqingWithUrl(app));
    // Made while the address is still marked, so it is dropped without a request or a callback.
    // The final count of 3 depends on that.
    GKHttpModuleSignOn::authLoginToJumpUrl(app, onSuccess, onFailure);
    // The release is due at 200 ms: at 199 the mark must still stand, and one more millisecond
    // removes it. The queue is drained after each step so that work posted to the main thread has
    // run before the check.
    clock.advance(199);
    drainMainQueue();
    EXPECT_TRUE(GKHttpModuleSignOn::shareInstance().isReqingWithUrl(app));
    clock.advance(1);
    drainMainQueue();
    EXPECT_FALSE(GKHttpModuleSignOn::shareInstance().isReqingWithUrl(app));

    // Two addresses run side by side.
    successes = 0;
    GKHttpModuleSignOn::authLoginToJumpUrl(app, onSuccess, onFailure);
    // The query is part of the address, so this is not taken for a repeat of the call above.
    GKHttpModuleSignOn::authLoginToJumpUrl(app + "?second", onSuccess, onFailure);
    ASSERT_TRUE(waitUntil([&] { return successes == 2; }));
    // One sign-on from the first part plus these two; the double click and the call during the
    // mark added none.
    EXPECT_EQ(server.webSignOn().signOns(), 3);
}

TEST_F(SignOnTest, RefusalShowsItsMessageAndCallsNeitherCallback)
{
    signInClient();
    server.web().route(WebHost::UserCenter, "usercenter/app/user/allow/getUserLoginInfoVeluneByTaxPlate.do",
                       [](const WebCall&) { return QJsonObject{{"code", 500}, {"message", "应用未授权"}}; });
    // One counter serves both callbacks, since neither may run.
    int calls = 0;
    GKHttpModuleSignOn::authLoginToJumpUrl("http://127.0.0.1:1/app", [&](const QJsonObject&) { ++calls; },
                                     [&](const SignOnError&) { ++calls; });
    // No callback will come, so the refusal message is the signal to wait for. The idle wait after
    // it gives a wrong late callback the chance to be counted.
    ASSERT_TRUE(waitUntil([&] { return !refusals.isEmpty(); }));
    ASSERT_TRUE(webIdle());
    EXPECT_EQ(refusals, QStringList{"应用未授权"});
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(progress, (QList<bool>{true, false}));
}

// Builds the envelope directly with a fixed GUID and service key, so no exchange is needed, then
// opens it from the outside in. The outer layer uses the deployment's sign-on key, and the inner
// data uses the service key.
TEST_F(SignOnTest, EnvelopeCarriesTheDeviceTargetAndDigest)
{
    signInClient();
    const QString time = GKHttpModuleSignOn::signOnRequestTime();
    EXPECT_TRUE(QRegularExpression("^\\d{14}$").match(time).hasMatch()) << time.toStdString();
    const QString serviceKey = QStringLiteral("0123456789abcdef");
    const QString text = GKHttpModuleSignOn::newEncryptData("https://app.parrin.example/x", "g1", serviceKey, time);
    const auto& settings = DeploymentSettings::instance();
    const auto outerBytes = aesCrypt(QByteArray::fromBase64(text.toLatin1()), settings.string("web.signOnKey").toUtf8(),
                                     AesOperation::Decrypt, settings.string("crypto.aesIvUserCenter"));
    ASSERT_TRUE(outerBytes);
    const QJsonObject outer = QJsonDocument::fromJson(*outerBytes).object();
    EXPECT_EQ(outer.value("guid"), "g1");
    EXPECT_EQ(outer.value("redirectOnline"), "https://app.parrin.example/x");
    EXPECT_EQ(outer.value("redirectOffline"), "");
    EXPECT_EQ(outer.value("source"), "2") << "the sister platform's domain";
    const QString data = outer.value("data").toString();
    // The digest below is taken over this exact text, so the case of the hex digits matters:
    // upper-case data would give a different MD5.
    EXPECT_EQ(data, data.toLower());
    EXPECT_EQ(outer.value("encData").toString(),
              devserver::test::md5Hex(settings.string("web.signOnDigestKey") + ",data:" + data));
    const QJsonObject inner = QJsonDocument::fromJson(TeskAES::aes256_decrypt(serviceKey, data).toUtf8()).object();
    EXPECT_EQ(inner.value("userId").toString(), UserData::instance().cUserId);
    EXPECT_EQ(inner.value("requestTime").toString(), time);
    EXPECT_EQ(inner.value("randomNum").toString(), time);
    EXPECT_EQ(inner.value("ssoSource"), "15");
    // The host decides the source. The sister domain in the path does not turn this address into a
    // "2".
    EXPECT_EQ(GKHttpModuleSignOn::signOnSource("https://oa.velune.example/parrin.example"), "1");
}

} // namespace
} // namespace velune::test
