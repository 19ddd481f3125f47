/*
 * Moves sign-in codes from waiting (0) through scanned (1) to confirmed (2), or to one of the
 * ending states. A desktop gets a random code from info and polls status with it, while phone
 * turns the dev routes into scan, confirm and setStatus. All of them find the code through code(),
 * which also applies the expiry, so no timer is needed. confirm signs the user in and stores the
 * login record in the code, from where the next status reply takes it.
 */
#include "devserver/QrSignIn.h"

#include "core/Clock.h"
#include "core/Logging.h"
#include "devserver/WebBackend.h"

namespace velune::devserver {

QrSignIn::QrSignIn(AccountBook& accounts, WebBackend& web)
    : m_accounts(accounts)
    , m_web(web)
{
}

void QrSignIn::addRoutes()
{
    using W = WebHost;
    const QString infoPath = QStringLiteral("usercenter/qrlogin/allow/getQRInfo.do");
    const QString statusPath = QStringLiteral("usercenter/app/thirdPartyLogin/allow/getQRStatus.do");
    m_web.route(W::UserCenter, infoPath, [this](const WebCall& c) { return info(c); });
    m_web.route(W::UserCenter, statusPath, [this](const WebCall& c) { return status(c); });
    // Nobody is signed in yet: the client sends these without a security token.
    m_web.allowWithoutToken(W::UserCenter, infoPath);
    m_web.allowWithoutToken(W::UserCenter, statusPath);
    for (const QString& action : {QStringLiteral("scan"), QStringLiteral("confirm"), QStringLiteral("status")})
    {
        m_web.route(W::UserCenter, QStringLiteral("dev/qr/") + action,
                    [this, action](const WebCall& c) { return phone(c, action); });
        m_web.allowWithoutToken(W::UserCenter, QStringLiteral("dev/qr/") + action);
    }
}

// An empty id stands for the newest code; before the first one is issued that lookup finds nothing
// and gives null. Expiry is worked out on access: a code issued at 0 ms and not confirmed is still
// valid at 120000 ms and turns to status 4 at 120001 ms. A confirmed code does not expire.
QrSignIn::Code* QrSignIn::code(const QString& qrid)
{
    const auto it = m_codes.find(qrid.isEmpty() ? m_newest : qrid);
    if (it == m_codes.end())
        return nullptr;
    // A code nobody confirmed in time expires.
    if (it->status < 2 && Clock::instance().nowMs() - it->issuedMs > kLifetimeMs)
        it->status = 4;
    return &*it;
}

int QrSignIn::statusOf(const QString& qrid)
{
    const Code* c = code(qrid);
    return c ? c->status : -1;
}

// A code already scanned may be scanned again, and the later account replaces the earlier one.
// From status 2 on it is refused.
bool QrSignIn::scan(const QString& qrid, const QString& account)
{
    Code* c = code(qrid);
    const DemoUser* user = m_accounts.company().userByAccount(account);
    if (!c || !user || c->status > 1)
        return false;
    c->status = 1;
    c->userId = user->userId;
    return true;
}

// Only a scanned code can be confirmed, because the scan supplies the user who is signed in here.
bool QrSignIn::confirm(const QString& qrid)
{
    Code* c = code(qrid);
    const DemoUser* user = c ? m_accounts.company().userByUserId(c->userId) : nullptr;
    if (!c || !user || c->status != 1)
        return false;
    c->status = 2;
    const QString token = m_accounts.signIn(user->userId);
    // The record is built once and kept, so repeated polls return the same tokens instead of
    // signing the user in anew.
    c->user = m_web.loginUserRecord(*user, token, m_accounts.issueSecurityToken(user->userId));
    Log::info(QStringLiteral("devserver web: %1 signed in by QR code").arg(user->account));
    return true;
}

bool QrSignIn::setStatus(const QString& qrid, int status)
{
    Code* c = code(qrid);
    if (!c)
        return false;
    // Confirmation goes through confirm, so that a code with status 2 has its login record. Other
    // values are set from any state, without a check of the order.
    if (status == 2)
        return confirm(qrid);
    c->status = status;
    return true;
}

QJsonObject QrSignIn::info(const WebCall& call)
{
    if (call.params.value(QStringLiteral("source")) != u"mac")
        return refused(QStringLiteral("来源错误"));
    const QString qrid = randomHex(16);
    // The fields are status 0, no user yet, the time of issue that the expiry counts from, and no
    // login record.
    m_codes.insert(qrid, Code{0, {}, Clock::instance().nowMs(), {}});
    m_newest = qrid;
    return {{QStringLiteral("result"), QStringLiteral("success")}, {QStringLiteral("data"), QJsonObject{{QStringLiteral("qrid"), qrid}}}};
}

QJsonObject QrSignIn::status(const WebCall& call)
{
    const Code* c = code(call.params.value(QStringLiteral("qrid")));
    // code() would answer an empty id with the newest code, which is meant for the phone's side; a
    // desktop has to name its own.
    if (!c || call.params.value(QStringLiteral("qrid")).isEmpty())
        return refused(QStringLiteral("二维码不存在"));
    QJsonObject data{{QStringLiteral("status"), c->status}, {QStringLiteral("userid"), c->userId}};
    QJsonObject reply = ok({{QStringLiteral("data"), data}});
    if (c->status == 2)
        reply.insert(QStringLiteral("user"), c->user);
    return reply;
}

QJsonObject QrSignIn::phone(const WebCall& call, const QString& action)
{
    const QString qrid = call.params.value(QStringLiteral("qrid"));
    bool done = false;
    if (action == u"scan")
        done = scan(qrid, call.params.value(QStringLiteral("account")));
    else if (action == u"confirm")
        done = confirm(qrid);
    else
        done = setStatus(qrid, call.params.value(QStringLiteral("status")).toInt());
    if (!done)
        return refused(QStringLiteral("无法%1：没有这个二维码，或它不在这一步").arg(action));
    return ok({{QStringLiteral("qrid"), qrid.isEmpty() ? m_newest : qrid}, {QStringLiteral("status"), statusOf(qrid)}});
}

} // namespace velune::devserver
