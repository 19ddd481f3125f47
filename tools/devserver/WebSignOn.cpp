/*
 * Plays the server side of a chained sign-on for a development back end, keeping its state in
 * memory. A GUID swapped at the key store yields a service key, which signOn needs to open the
 * inner part of its request. A successful signOn leaves a one-time ticket that look trades for an
 * application session, and appPage resolves that session to a user. The mail half stands apart:
 * findMail hands out an account's credentials in encrypted form, and mailLogin accepts the same
 * ones.
 */
#include "devserver/WebSignOn.h"

#include "core/DeploymentSettings.h"
#include "core/Logging.h"
#include "core/crypto/Aes.h"
#include "devserver/WebBackend.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

namespace velune::devserver {

// The secrets shared with the client (key store, sign-on) are the deployment's, as the
// "@dotted.path" secrets of the settings file are.
namespace {

// Looks the value up on each call and keeps no copy here. The path is a dotted key such as
// "web.signOnKey".
QString setting(const char* path)
{
    return DeploymentSettings::instance().string(QLatin1String(path));
}

// The digest comes out in lower-case hex, and signOn compares it case-sensitively, so a client
// must send lower case too.
QString md5Hex(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Takes only arrays and objects. Any other value, null included, goes through toObject() and comes
// out as "{}".
QString compact(const QJsonValue& v)
{
    return QString::fromUtf8(v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                                         : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
}

// The refusal travels as code 500 inside the JSON answer, and its reason also goes to the log, so
// a failed sign-on can be traced to the exact check.
QJsonObject signOnRefused(const QString& message)
{
    Log::info(QStringLiteral("devserver web: sign-on refused: %1").arg(message));
    return {{QStringLiteral("code"), 500}, {QStringLiteral("message"), message}};
}

HttpResponse html(const QString& body, int status = 200)
{
    HttpResponse r;
    r.status = status;
    r.body = body.toUtf8();
    r.setHeader("Content-Type", "text/html;charset=utf-8");
    return r;
}

// Needed for any text from accounts or companies that goes into a page, as names may contain
// markup.
QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

} // namespace

// Holds references to both, so the account book and the web back end must outlive this object.
WebSignOn::WebSignOn(AccountBook& accounts, WebBackend& web, QString envelopeKey)
    : m_accounts(accounts)
    , m_web(web)
    , m_envelopeKey(std::move(envelopeKey))
{
}

// The path is appended without a separator, so baseUrl has to end in a slash. It must stay equal
// to the page path registered in addRoutes.
QString WebSignOn::appUrl() const
{
    return m_web.baseUrl(WebHost::Oa) + QStringLiteral("apps/demo/index.html");
}

QString WebSignOn::mailLoginUrl() const
{
    return m_web.baseUrl(WebHost::Business) + QStringLiteral("mail/login.html");
}

QString WebSignOn::mailImapHost()
{
    return QStringLiteral("imap.qiye.aliyun.com");
}

// Derived from the account alone, so findMail and mailLogin agree on the password without storing
// it.
QString WebSignOn::mailPassword(const QString& account)
{
    // Quote and backslash on purpose: the client must enter them as typed.
    return QStringLiteral("m\"ail\\%1").arg(account);
}

// The handlers capture this, so the object must stay alive as long as the back end can dispatch
// calls to it. Handlers that answer with a JSON object go through route(), those that build a
// whole HTTP response through page().
void WebSignOn::addRoutes()
{
    using W = WebHost;
    m_web.route(W::KeyStore, QString::fromLatin1("secret/v1/swap"), [this](const WebCall& c) { return swap(c); });
    const QString signOnPath = QStringLiteral("usercenter/app/user/allow/getUserLoginInfoVeluneByTaxPlate.do");
    m_web.route(W::UserCenter, signOnPath, [this](const WebCall& c) { return signOn(c); });
    m_web.allowWithoutToken(W::UserCenter, signOnPath); // a JSON POST carries no token header
    m_web.page(W::UserCenter, QStringLiteral("u/v1/auth/look"), [this](const WebCall& c) { return look(c); });
    m_web.page(W::Oa, QStringLiteral("apps/demo/index.html"), [this](const WebCall& c) { return appPage(c); });
    m_web.route(W::Business, QStringLiteral("velune/allow/mail/findMail.do"), [this](const WebCall& c) { return findMail(c); });
    m_web.page(W::Business, QStringLiteral("mail/login.html"), [this](const WebCall& c) { return mailLogin(c); });
    // The form posts here. Both paths share one handler, which tells showing the form from signing
    // in by the request method.
    m_web.page(W::Business, QStringLiteral("mail/login.do"), [this](const WebCall& c) { return mailLogin(c); });
}

// The body is the request text itself: Base64 of the masked upper-case hex of AES-ECB(GUID).
QJsonObject WebSignOn::swap(const WebCall& call)
{
    const QString key = setting("web.keyStoreKey");
    const char mask = char(DeploymentSettings::instance().integer(QStringLiteral("web.keyStoreMask")));
    // Undoes the client's steps in reverse: Base64, then the mask on each byte, then hex, then
    // AES. For a 32-character GUID, padding makes 48 cipher bytes, which are 96 hex characters and
    // 128 characters of Base64.
    QByteArray masked = QByteArray::fromBase64(call.http->body.trimmed());
    for (char& byte : masked)
        byte = char(byte ^ mask);
    const auto cipher = TeskAES::dataForHexString(QString::fromLatin1(masked));
    const QString guid = cipher ? TeskAES::decryptPKCS5(*cipher, key) : QString();
    // The pattern is also the test for a good decryption: a wrong key, a wrong mask or broken hex
    // leaves text that is not 32 lower-case hex digits.
    static const QRegularExpression guidPattern(QStringLiteral("^[0-9a-f]{32}$"));
    if (!guidPattern.match(guid).hasMatch())
        return {{QStringLiteral("code"), 400}, {QStringLiteral("message"), QStringLiteral("请求无法解密")}};
    const QString serviceKey = randomHex(8);
    // A second swap with the same GUID replaces the earlier key, so a request still encrypted with
    // the old one no longer opens.
    m_serviceKeys.insert(guid, serviceKey);
    m_accounts.noteIssued(serviceKey);
    return {{QStringLiteral("code"), 200},
            {QStringLiteral("data"), TeskAES::encyptPKCS5(compact(QJsonObject{{QStringLiteral("sskey"), serviceKey}}), key)}};
}

// Each check relies on the one before: the outer envelope gives the GUID, the GUID gives the
// service key, the digest vouches for the data, and only then is the data decrypted. Nothing is
// stored or counted until all checks have passed, so a refused request leaves no ticket behind.
QJsonObject WebSignOn::signOn(const WebCall& call)
{
    const auto outerBytes = aesCrypt(QByteArray::fromBase64(call.params.value(QStringLiteral("newEncryptData")).toLatin1()),
                                     setting("web.signOnKey").toUtf8(), AesOperation::Decrypt,
                                     setting("crypto.aesIvUserCenter"));
    const QJsonObject outer = outerBytes ? QJsonDocument::fromJson(*outerBytes).object() : QJsonObject();
    if (outer.isEmpty())
        return signOnRefused(QStringLiteral("请求无法解密"));
    // An unknown GUID yields an empty string, which the next check turns into a refusal. The
    // client therefore has to call swap first.
    const QString serviceKey = m_serviceKeys.value(outer.value(u"guid").toString());
    if (serviceKey.isEmpty())
        return signOnRefused(QStringLiteral("设备未登记"));
    const QString data = outer.value(u"data").toString();
    // The digest covers the still encrypted data text exactly as received, prefixed by the digest
    // key and ",data:".
    if (outer.value(u"encData").toString() != md5Hex(setting("web.signOnDigestKey") + QStringLiteral(",data:") + data))
        return signOnRefused(QStringLiteral("摘要不符"));
    // Text that is not valid JSON gives an empty object here, and the ssoSource comparison below
    // then refuses it.
    const QJsonObject inner = QJsonDocument::fromJson(TeskAES::aes256_decrypt(serviceKey, data).toUtf8()).object();
    const QString userId = inner.value(u"userId").toString();
    const QString target = outer.value(u"redirectOnline").toString();
    // requestTime and randomNum are compared as JSON values, type included: the number 5 and the
    // string "5" do not match.
    if (inner.value(u"ssoSource").toString() != u"15" || inner.value(u"requestTime") != inner.value(u"randomNum"))
        return signOnRefused(QStringLiteral("请求格式错误"));
    // Knowing the user is not enough: the account must also hold a login token at this moment.
    if (!m_accounts.company().userByUserId(userId) || m_accounts.loginToken(userId).isEmpty())
        return signOnRefused(QStringLiteral("用户未登录"));
    const QUrl targetUrl(target);
    // The target later becomes a Location header, so only absolute http and https addresses pass.
    // A relative address has an empty scheme and is refused.
    if (!targetUrl.isValid() || (targetUrl.scheme() != u"http" && targetUrl.scheme() != u"https"))
        return signOnRefused(QStringLiteral("目标地址无效"));
    const QString token = randomHex(16);
    m_tokens.insert(token, {userId, target});
    m_accounts.noteIssued(token);
    ++m_signOns;
    // Both values must go into one arg() call. The encoded target contains sequences such as
    // "%2F", and a second, chained arg() would take their "%2" for a place marker and put the
    // token there. Encoding also keeps a "?" or "&" of the target inside the redirect_online
    // parameter.
    const QString look = m_web.baseUrl(WebHost::UserCenter) + QStringLiteral("u/v1/auth/look?redirect_online=%1&u_snap=%2")
                                                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(target)), token);
    return {{QStringLiteral("code"), 200},
            {QStringLiteral("message"), QStringLiteral("成功")},
            {QStringLiteral("data"), QJsonObject{{QStringLiteral("token"), token}, {QStringLiteral("ssoUrl"), look}}}};
}

// The jump page: a sign-on token (used once) becomes a session of the web application it
// was asked for, and the browser goes on to the application.
HttpResponse WebSignOn::look(const WebCall& call)
{
    const QString token = call.params.value(QStringLiteral("u_snap"));
    const QString online = call.params.value(QStringLiteral("redirect_online"));
    // The iterator stays valid until the erase below, as only m_appSessions changes in between.
    // The user id has to be read from it before that erase.
    const auto ticket = m_tokens.constFind(token);
    if (token.isEmpty() || ticket == m_tokens.constEnd() || !online.startsWith(ticket->target))
        return html(QStringLiteral("<!doctype html><meta charset=\"utf-8\"><title>登录失效</title><p id=\"who\">登录已失效</p>"), 403);
    const QString session = randomHex(16);
    m_appSessions.insert(session, ticket->userId);
    m_accounts.noteIssued(session);
    m_tokens.erase(ticket);
    HttpResponse r;
    r.status = 302;
    r.setHeader("Location", (online + (online.contains(u'?') ? u'&' : u'?') + QStringLiteral("vlticket=") + session).toUtf8());
    return r;
}

// An unknown or absent session does not fail: the page still answers 200 and says that nobody is
// signed in. The session is only read, so reloading the page works, unlike a second use of the
// sign-on token.
HttpResponse WebSignOn::appPage(const WebCall& call)
{
    const DemoUser* user = m_accounts.company().userByUserId(m_appSessions.value(call.params.value(QStringLiteral("vlticket"))));
    const auto* org = m_accounts.company().org(call.params.value(QStringLiteral("companyId")));
    const QString who = user ? QStringLiteral("已登录：%1").arg(escaped(user->realName)) : QStringLiteral("未登录");
    return html(QStringLiteral(R"(<!doctype html>
<html><head><meta charset="utf-8"><title>协同办公</title>
<style>body{font-family:sans-serif;margin:24px;color:#333} h1{font-size:20px} .card{border:1px solid #eee;border-radius:6px;padding:12px;margin:8px 0}</style>
</head><body>
<h1>协同办公</h1>
<div class="card"><p id="who">%1</p><p id="company">企业：%2</p><p id="bridge"></p></div>
<script>
(function () {
  var line = document.getElementById('bridge');
  if (window.veluneexternal && veluneexternal.GetCurrentUserInfo) {
    var info = JSON.parse(veluneexternal.GetCurrentUserInfo() || '{}');
    line.textContent = '客户端用户：' + (info.cRealName || '');
  } else {
    line.textContent = '客户端用户：无';
  }
})();
</script>
</body></html>)")
                    .arg(who, org ? escaped(org->companyName) : QStringLiteral("—")));
}

QJsonObject WebSignOn::findMail(const WebCall& call)
{
    // Counts every look-up, including those that find no mail account.
    ++m_mailLookups;
    const DemoUser* user = m_accounts.company().userByUserId(call.params.value(QStringLiteral("c_uid")));
    // The answer for no account is still a success, with the four-letter text "null" as data
    // rather than a JSON null.
    if (!user || user->email.isEmpty())
        return ok({{QStringLiteral("data"), QStringLiteral("null")}});
    // The password is encrypted on its own and then again with the whole list, both times under
    // the envelope key, so the receiver has to decrypt twice.
    const QJsonArray accounts{QJsonObject{
        {QStringLiteral("c_receive_server"), mailImapHost()},
        {QStringLiteral("c_mail_address"), user->email},
        {QStringLiteral("c_mail_password"), aesEncryptString(mailPassword(user->account), m_envelopeKey)}}};
    return ok({{QStringLiteral("data"), aesEncryptString(compact(accounts), m_envelopeKey)}});
}

// The provider's login page (its script fills the fields through "$(field).val(...)" and
// sends the form once both are set) and the sign-in it posts to.
HttpResponse WebSignOn::mailLogin(const WebCall& call)
{
    if (call.http->method == "POST") {
        const QString address = call.params.value(QStringLiteral("username"));
        const QString password = call.params.value(QStringLiteral("password"));
        // Address and password must belong to the same user. Users without an address are skipped,
        // so a blank user name matches nobody.
        for (const DemoUser& u : m_accounts.company().users)
            if (!u.email.isEmpty() && u.email == address && password == mailPassword(u.account)) {
                ++m_mailLogins;
                m_lastMailAddress = address;
                return html(QStringLiteral("<!doctype html><meta charset=\"utf-8\"><title>收件箱</title>"
                                           "<h1 id=\"inbox\">收件箱</h1><p id=\"address\">%1</p>")
                                .arg(escaped(address)));
            }
        return html(QStringLiteral("<!doctype html><meta charset=\"utf-8\"><title>登录失败</title><p id=\"error\">账号或密码错误</p>"), 403);
    }
    // The script's $ takes the form element itself. Setting the user name alone sends nothing, as
    // the password is still empty; setting the password then submits; a later val() finds the sent
    // mark and does not submit again. The relative action resolves to mail/login.do beside this
    // page.
    return html(QStringLiteral(R"(<!doctype html>
<html><head><meta charset="utf-8"><title>企业邮箱</title></head><body>
<h1>企业邮箱登录</h1>
<form id="mailForm" method="post" action="login.do">
<p><input id="username" name="username" placeholder="邮箱地址"></p>
<p><input id="password" name="password" type="password" placeholder="密码"></p>
<p><button type="submit">登录</button></p>
</form>
<iframe src="about:blank" style="display:none"></iframe>
<script>
function $(field) {
  return { val: function (value) {
    field.value = value;
    var form = document.getElementById('mailForm');
    if (form.username.value && form.password.value && !form.dataset.sent) { form.dataset.sent = '1'; form.submit(); }
  } };
}
</script>
</body></html>)"));
}

} // namespace velune::devserver
