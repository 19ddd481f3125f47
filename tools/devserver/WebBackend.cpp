/*
 * Answers the HTTP requests of several hosts from the account book and the demo company. Every
 * host's server leads to handle, which gathers the parameters, checks signature, envelope and
 * security token, and then calls the handler that route stored for the host and path. Other
 * modules add or replace routes the same way. For a large company a thread builds the roster and
 * department replies in advance; it shares m_prepared with the request path under a mutex, and the
 * ordinary handlers answer whenever no prepared reply fits.
 */
#include "devserver/WebBackend.h"
#include "devserver/ImServer.h"

#include "core/Clock.h"
#include "core/Logging.h"
#include "core/util/StringAddition.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <mutex>

namespace velune::devserver {

namespace {

const QString kLoginPath = QStringLiteral("usercenter/app/user/allow/login.do");
const QString kSecurityTokenPath = QStringLiteral("usercenter/app/user/allow/getSectoken.do");

// The hex digits are in lower case, which matters because signatures and passwords are compared as
// text.
QString md5Hex(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Group ids travel as "group_30001" on the business host.
quint32 groupIdParam(QString text)
{
    // The bare number is accepted as well: "group_30001" and "30001" both give 30001. Text that is
    // not a number gives 0.
    if (text.startsWith(QStringLiteral("group_")))
        text = text.mid(6);
    return text.toUInt();
}

// Routes are registered without a leading slash and looked up by exact text, so
// "//velune//allow/x.do" has to become "velune/allow/x.do" first.
QString normalisedPath(QString path)
{
    static const QRegularExpression slashes(QStringLiteral("/{2,}"));
    path.replace(slashes, QStringLiteral("/"));
    while (path.startsWith(u'/'))
        path.remove(0, 1);
    return path;
}

QString valueText(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::String: return v.toString();
    case QJsonValue::Double: {
        // JSON numbers are doubles, and the default text of a double has six significant digits:
        // 1234567 would become "1.23457e+06". Whole numbers are therefore printed as integers, so
        // that ids survive; 1.5 stays "1.5".
        const double d = v.toDouble();
        return d == double(qint64(d)) ? QString::number(qint64(d)) : QString::number(d);
    }
    case QJsonValue::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    // Null and undefined become an empty text, so the key exists but its value reads like a
    // missing one.
    default: return {};
    }
}

// Inserting replaces a value of the same name, so what is merged later wins over what was there.
void mergeJsonObject(QMap<QString, QString>& params, const QJsonObject& object)
{
    for (auto it = object.begin(); it != object.end(); ++it)
        params.insert(it.key(), valueText(it.value()));
}

} // namespace

// The outcome is the text "true", not a boolean. It is inserted last and so replaces a result that
// the given object may carry.
QJsonObject ok(QJsonObject reply)
{
    reply.insert(QStringLiteral("result"), QStringLiteral("true"));
    return reply;
}

// The code is left out when empty, so a client can tell a plain refusal from one with a code.
QJsonObject refused(const QString& message, const QString& code)
{
    QJsonObject reply{{QStringLiteral("result"), QStringLiteral("false")}, {QStringLiteral("message"), message}};
    if (!code.isEmpty())
        reply.insert(QStringLiteral("code"), code);
    return reply;
}

QString webHostName(WebHost host)
{
    switch (host) {
    case WebHost::UserCenter: return QStringLiteral("userCenter");
    case WebHost::Business: return QStringLiteral("business");
    case WebHost::CustomerService: return QStringLiteral("customerService");
    case WebHost::VersionCheck: return QStringLiteral("versionCheck");
    case WebHost::Oa: return QStringLiteral("oa");
    case WebHost::KeyStore: return QStringLiteral("keyStore");
    }
    return {};
}

// The inverse of webHostName, by comparing names. A host added to the enumeration must be added to
// this list too, or its name is not found.
std::optional<WebHost> webHostFromName(const QString& name)
{
    for (auto host : {WebHost::UserCenter, WebHost::Business, WebHost::CustomerService, WebHost::VersionCheck,
                      WebHost::Oa, WebHost::KeyStore})
        if (webHostName(host) == name)
            return host;
    return std::nullopt;
}

// Pinyin as the user centre writes it: every syllable capitalised (李静 gives LiJing). A
// roster of the large company spells 20,000 names twice; each name is spelt once.
QString speltName(const QString& realName)
{
    // Guards the cache, which the preparing thread and the request handlers use at the same time.
    static std::mutex mutex;
    static QHash<QString, QString> spelt;
    QString out;
    {
        // The lock is released before the name is transliterated, so one slow spelling does not
        // hold up the other thread. At worst both spell the same name and store the same text.
        std::lock_guard lock(mutex);
        const auto found = spelt.constFind(realName);
        if (found != spelt.cend())
            out = *found;
    }
    if (out.isNull()) {
        // A null string means not yet cached, an empty one means spelt with no result. Starting
        // from a non-null empty string lets the latter be cached instead of being tried at every
        // call.
        out = QStringLiteral("");
        for (const QString& syllable : StringAddition::transliterate(realName).split(u' ', Qt::SkipEmptyParts))
            out += syllable.left(1).toUpper() + syllable.mid(1);
        std::lock_guard lock(mutex);
        spelt.insert(realName, out);
    }
    return out;
}

QString syllablePinyin(const DemoUser& user)
{
    const QString out = speltName(user.realName);
    // A name that yields no syllables falls back to the pinyin stored with the user.
    return out.isEmpty() ? user.pinyin : out;
}

// An empty companyId stands for the user's own company. The same person can have another employee
// id, post and departments in each company, so these come from the membership asked for; without
// such a membership the user's own fields are used.
QJsonObject colleagueRecord(const DemoCompany& company, const DemoUser& user, const QString& avatar,
                            const QString& companyId)
{
    const auto* membership = user.membership(companyId.isEmpty() ? user.companyId : companyId);
    const QString inCompany = membership ? membership->companyId : user.companyId;
    QJsonArray departments;
    for (const auto& id : membership ? membership->departments : user.departments)
        departments.append(QJsonObject{{QStringLiteral("departmentId"), id},
                                       {QStringLiteral("departmentName"), company.departmentName(inCompany, id)}});
    return QJsonObject{
        {QStringLiteral("imId"), QString::number(user.imId)},
        {QStringLiteral("realName"), user.realName},
        {QStringLiteral("pyRealName"), syllablePinyin(user)},
        {QStringLiteral("avatarUrl"), avatar},
        {QStringLiteral("email"), user.email},
        {QStringLiteral("userTel"), user.mobile},
        {QStringLiteral("sex"), user.sex == u"M" ? 0 : 1},
        {QStringLiteral("empName"), user.realName},
        {QStringLiteral("pyName"), syllablePinyin(user)},
        {QStringLiteral("userId"), user.userId},
        {QStringLiteral("eid"), membership ? membership->employeeId : user.employeeId},
        {QStringLiteral("post"), membership ? membership->post : user.post},
        {QStringLiteral("state"), 0},
        {QStringLiteral("departmentList"), departments},
    };
}

QJsonObject friendRecord(const DemoUser& user, quint32 friendshipId, const QString& avatar)
{
    // The friendship starts out as state 1; friends() overwrites that with 2 for one that has
    // ended. Note that c_id is the id of the friendship, while c_imid and c_uid name the person.
    return QJsonObject{
        {QStringLiteral("c_imid"), QString::number(user.imId)},
        {QStringLiteral("c_name"), user.realName},
        {QStringLiteral("c_photo"), avatar},
        {QStringLiteral("c_email"), user.email},
        {QStringLiteral("c_mobile"), user.mobile},
        {QStringLiteral("c_sex"), user.sex == u"M" ? 0 : 1},
        {QStringLiteral("c_pyname"), syllablePinyin(user)},
        {QStringLiteral("c_uid"), user.userId},
        {QStringLiteral("c_id"), QString::number(friendshipId)},
        {QStringLiteral("c_type"), QStringLiteral("0")}, // 1 would be the file-transfer contact
        {QStringLiteral("state"), 1},
    };
}

// The file-transfer contact is part of every roster, as on the real service: a friend of type 1
// with no picture, whose messages (files handed over from the phone) need it as their sender.
static QJsonObject fileTransferRecord()
{
    return QJsonObject{
        {QStringLiteral("c_imid"), QString::number(ImServer::kFileHelper)},
        {QStringLiteral("c_name"), QStringLiteral("文件传输助手")},
        {QStringLiteral("c_photo"), QString()},
        {QStringLiteral("c_pyname"), QStringLiteral("WenJianChuanShuZhuShou")},
        {QStringLiteral("c_uid"), QString::number(ImServer::kFileHelper)},
        {QStringLiteral("c_id"), QString::number(ImServer::kFileHelper)},
        {QStringLiteral("c_type"), QStringLiteral("1")},
        {QStringLiteral("state"), 1},
    };
}

WebBackend::WebBackend(AccountBook& accounts, WebSecrets secrets, QObject* parent)
    : QObject(parent)
    , m_accounts(accounts)
    , m_secrets(std::move(secrets))
    , m_serverSettings(accounts.company().serverSettings)
    , m_rosterMarker(QString::number(Clock::instance().nowMs()))
{
    // The back end's own routes go in first, so a later route() call for the same path is
    // recognised as a replacement. prepareAhead comes last because its thread reads members set up
    // before, such as the roster marker.
    addRoutes();
    m_colleaguesRouteReplaced = false;
    m_departmentsRouteReplaced = false;
    prepareAhead();
}

// A real user centre keeps its spellings and answers the roster from prepared data; a large
// company's are made here ahead of the first roster request rather than while the client
// waits for it. The avatars are read here, on the back end's thread.
void WebBackend::prepareAhead()
{
    // A small company is answered directly by the handlers, which need no preparation; no thread
    // is started for it.
    const auto& company = m_accounts.company();
    if (company.users.size() <= kSpellAheadAbove)
        return;
    // The thread works on this copy, so it does not read avatars from the account book while
    // requests may change them.
    QHash<quint32, QString> avatars;
    avatars.reserve(company.users.size());
    for (const auto& u : company.users)
        avatars.insert(u.imId, m_accounts.avatar(u.imId));
    QStringList companyIds;
    for (const auto& org : company.companies)
        companyIds << org.companyId;
    {
        // The revision is noted along with the copied avatars. Once the account book reports
        // another one, preparedColleagues stops using the rosters built from this copy.
        std::lock_guard lock(m_prepared.mutex);
        m_prepared.done = false;
        m_prepared.avatarRevision = m_accounts.avatarRevision();
    }
    // The avatars and company ids are moved into the thread and are its own. It still uses this
    // object and the company, which is why the destructor waits for it.
    m_speller = std::thread([this, avatars = std::move(avatars), companyIds = std::move(companyIds)] {
        const auto& company = m_accounts.company();
        const auto avatar = [&avatars](quint32 imId) { return avatars.value(imId); };
        // Names are spelt before any reply is built, so requests that arrive meanwhile already
        // profit from the cache. The stop flag is read between names, which keeps a shutdown from
        // waiting for the whole roster.
        for (const auto& u : company.users) {
            if (m_stopSpelling)
                break;
            speltName(u.realName);
        }
        for (const QString& id : companyIds) {
            if (m_stopSpelling)
                break;
            // The empty client marker differs from the roster marker, so the full list is built
            // rather than the empty one for an up-to-date client.
            QByteArray bytes = QJsonDocument(colleaguesReply(company, id, m_rosterMarker, QString(), avatar))
                                   .toJson(QJsonDocument::Compact);
            // The tree too: counting 20,000 people per department held the back end's thread
            // while the client's IM requests waited behind it.
            QByteArray tree = QJsonDocument(departmentsReply(company, id)).toJson(QJsonDocument::Compact);
            // The lock is taken only to store the results; building them under it would block
            // every roster request for that time.
            std::lock_guard lock(m_prepared.mutex);
            m_prepared.colleagues.insert(id, std::move(bytes));
            m_prepared.departments.insert(id, std::move(tree));
        }
        // This is reached after an early stop too, so that waiters wake up. A company left out
        // then is simply not found in the maps, and the handler builds its reply.
        std::lock_guard lock(m_prepared.mutex);
        m_prepared.done = true;
        m_prepared.cv.notify_all();
    });
}

bool WebBackend::waitUntilPrepared(int timeoutMs) const
{
    // The predicate covers work that finished before the call and wake-ups without cause. False
    // means the time ran out first.
    std::unique_lock lock(m_prepared.mutex);
    return m_prepared.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_prepared.done; });
}

// The prepared reply when it is made, answers this call and no avatar changed since.
std::optional<QByteArray> WebBackend::preparedColleagues(const WebCall& call) const
{
    // A client that already has this roster must get an empty list, while the prepared bytes hold
    // the full one, so the handler answers.
    if (call.params.value(QStringLiteral("updateTime")) == m_rosterMarker)
        return std::nullopt;
    std::lock_guard lock(m_prepared.mutex);
    if (!m_prepared.done || m_prepared.avatarRevision != m_accounts.avatarRevision())
        return std::nullopt;
    // An unknown company has no entry here either; the handler then gives the refusal.
    const auto found = m_prepared.colleagues.constFind(call.params.value(QStringLiteral("companyId")));
    if (found == m_prepared.colleagues.cend())
        return std::nullopt;
    return *found;
}

// The prepared tree once made; the company does not change while the back end runs.
std::optional<QByteArray> WebBackend::preparedDepartments(const WebCall& call) const
{
    // Unlike the roster, the tree contains no avatars, so no revision is compared.
    std::lock_guard lock(m_prepared.mutex);
    if (!m_prepared.done)
        return std::nullopt;
    const auto found = m_prepared.departments.constFind(call.params.value(QStringLiteral("companyId")));
    if (found == m_prepared.departments.cend())
        return std::nullopt;
    return *found;
}

WebBackend::~WebBackend()
{
    // The flag goes first so that the join is short. Without the join, destroying a running
    // std::thread would end the program, and the thread would use members already gone.
    m_stopSpelling = true;
    if (m_speller.joinable())
        m_speller.join();
}

bool WebBackend::listen(WebHost host, const QHostAddress& address, quint16 port, QString* error)
{
    // The host is captured here because a request does not say which host it was sent to; all the
    // servers share one handle.
    auto server = std::make_unique<HttpServer>([this, host](const HttpRequest& r) { return handle(host, r); });
    if (!server->listen(address, port)) {
        if (error)
            *error = QStringLiteral("%1 host %2:%3: %4").arg(webHostName(host), address.toString()).arg(port).arg(server->errorString());
        return false;
    }
    // Stored only after listening succeeded, so a failed attempt leaves a server already running
    // for this host in place, and a successful one replaces it.
    m_servers[host] = std::move(server);
    return true;
}

void WebBackend::stop()
{
    // Destroying the servers ends the listening; routes and pages stay registered, and port() and
    // baseUrl() report 0 and an empty text from then on.
    m_servers.clear();
}

quint16 WebBackend::port(WebHost host) const
{
    const auto it = m_servers.find(host);
    return it == m_servers.end() ? 0 : it->second->port();
}

QString WebBackend::baseUrl(WebHost host) const
{
    const auto it = m_servers.find(host);
    if (it == m_servers.end())
        return {};
    // The address ends in a slash and the route paths start without one, so the two can be joined
    // directly.
    return QStringLiteral("http://%1:%2/").arg(it->second->address().toString()).arg(it->second->port());
}

// A second handler for a path replaces the first. For the two prepared paths this is remembered,
// because handle would otherwise keep sending the prepared bytes and the new handler would not be
// called. The first registration finds no entry and leaves the flags alone.
void WebBackend::route(WebHost host, const QString& path, Handler handler)
{
    if (host == WebHost::UserCenter && path == kColleaguesPath && m_routes.count({host, path}))
        m_colleaguesRouteReplaced = true;
    if (host == WebHost::UserCenter && path == kDepartmentsPath && m_routes.count({host, path}))
        m_departmentsRouteReplaced = true;
    m_routes[{host, path}] = std::move(handler);
}

void WebBackend::page(WebHost host, const QString& path, PageHandler handler)
{
    // Pages are kept apart from the routes because they return a whole HTTP response instead of a
    // JSON object, and handle looks them up before it checks signatures and tokens.
    m_pages[{host, path}] = std::move(handler);
}

bool WebBackend::signatureValid(WebHost host, const QMap<QString, QString>& params) const
{
    static const QRegularExpression nineDigits(QStringLiteral("^\\d{9}$"));
    static const QRegularExpression sixDigits(QStringLiteral("^\\d{6}$"));
    const auto& salt = host == WebHost::CustomerService ? m_secrets.customerServiceSalt : m_secrets.signSalt;
    if (salt.isEmpty())
        return false; // a back end without the shared salt cannot tell a signature from a forgery
    const auto times = params.value(QStringLiteral("times"));
    const auto random = params.value(QStringLiteral("random"));
    if (!nineDigits.match(times).hasMatch() || !sixDigits.match(random).hasMatch())
        return false;
    // The customer-service host puts its own salt in front, the others put theirs at the end. With
    // times 123456789, random 654321 and salt S, the hashed text is "S123456789654321" for the
    // former and "123456789654321S" for the latter.
    const auto expected = host == WebHost::CustomerService ? md5Hex(salt + times + random) : md5Hex(times + random + salt);
    // In a request, "result" holds the client's signature; in a reply the same name holds the
    // outcome.
    return params.value(QStringLiteral("result")) == expected;
}

bool WebBackend::needsSecurityToken(WebHost host, const QString& path) const
{
    // Paths opened by allowWithoutToken come first and so override the rules below. After that the
    // OA host needs a token for everything, the user centre for all but its login and token paths,
    // and the other hosts for nothing.
    if (m_openPaths.count({host, path}))
        return false;
    if (host == WebHost::Oa)
        return true;
    return host == WebHost::UserCenter && path != kLoginPath && path != kSecurityTokenPath;
}

// The order of the steps matters: parameters are gathered first because the signature is among
// them, the signature is checked before the envelope is opened, and the token before a handler or
// a prepared reply is used. Most refusals go out with HTTP status 200 and are told apart by their
// JSON fields; a malformed body gives 400 and an unknown path 404.
HttpResponse WebBackend::handle(WebHost host, const HttpRequest& request)
{
    const auto reply = [](const QJsonObject& o, int status = 200) {
        return HttpResponse::json(QJsonDocument(o).toJson(QJsonDocument::Compact), status);
    };
    WebCall call;
    call.host = host;
    // Only a pointer to the request is kept, so a handler must not hold on to the call after it
    // returns.
    call.http = &request;
    call.path = normalisedPath(request.path);

    // The query goes in first, so a body field of the same name replaces it.
    for (const auto& [k, v] : request.query.queryItems(QUrl::FullyDecoded))
        call.params.insert(k, v);
    if (request.method == "POST") {
        const auto type = request.header("content-type").toLower();
        const auto body = request.body.trimmed();
        // A JSON body is recognised by its opening brace, whatever content type is declared. Any
        // other body that is not empty is read as form data.
        if (body.startsWith('{')) {
            const auto doc = QJsonDocument::fromJson(body);
            if (!doc.isObject())
                return reply(refused(QStringLiteral("请求格式错误")), 400);
            mergeJsonObject(call.params, doc.object());
        } else if (type.startsWith("application/x-www-form-urlencoded") || !body.isEmpty()) {
            for (const auto& [k, v] : parseFormUrlEncoded(request.body))
                call.params.insert(k, v);
        }
    }

    if (const auto page = m_pages.find({host, call.path}); page != m_pages.end())
        return page->second(call);
    const auto handler = m_routes.find({host, call.path});
    if (handler == m_routes.end()) {
        Log::info(QStringLiteral("devserver web: no handler for %1 %2").arg(webHostName(host), call.path));
        return reply(refused(QStringLiteral("接口不存在")), 404);
    }
    // The "dev/" routes play the other side (the phone) for tests and a person with curl.
    const bool devRoute = call.path.startsWith(QLatin1String("dev/"));
    // Besides the dev routes, the key store is exempt from signing. The check uses the outer
    // parameters only; fields from c_data are merged later, as they could otherwise replace times,
    // random or result before they are compared.
    if (host != WebHost::KeyStore && !devRoute && !signatureValid(host, call.params)) {
        Log::info(QStringLiteral("devserver web: bad signature on %1").arg(call.path));
        return reply(refused(QStringLiteral("签名校验失败"), QStringLiteral("403")));
    }
    if (call.params.contains(QStringLiteral("c_data"))) {
        // The function that opens envelopes is optional. Without it, a request carrying c_data is
        // refused in the same way as one whose envelope does not open to a JSON object.
        const auto opened = m_secrets.openEnvelope ? m_secrets.openEnvelope(call.params.value(QStringLiteral("c_data")))
                                                   : std::nullopt;
        const auto doc = opened ? QJsonDocument::fromJson(*opened) : QJsonDocument();
        if (!doc.isObject()) {
            Log::info(QStringLiteral("devserver web: c_data of %1 does not open").arg(call.path));
            return reply(refused(QStringLiteral("参数解密失败")));
        }
        // Handlers see the fields as if they had been sent in the open: the envelope itself is
        // dropped and its fields replace outer ones of the same name.
        call.params.remove(QStringLiteral("c_data"));
        mergeJsonObject(call.params, doc.object());
    }
    if (needsSecurityToken(host, call.path)) {
        // The header is a JSON object with the fields id and sectoken. A missing or malformed one
        // parses to an empty object, and the check then runs with empty texts.
        const auto header = QJsonDocument::fromJson(request.header("user-token")).object();
        const auto userId = header.value(u"id").toString();
        if (!m_accounts.securityTokenValid(userId, header.value(u"sectoken").toString()))
            return reply(refused(QStringLiteral("登录已失效"), QStringLiteral("404")));
        // Set only on paths that need a token. Handlers use it to compare the user named in the
        // parameters with the one the token was issued to.
        call.tokenUserId = userId;
    }
    // Answered from prepared bytes only while the route is the back end's own.
    if (host == WebHost::UserCenter && call.path == kColleaguesPath && !m_colleaguesRouteReplaced)
        if (auto bytes = preparedColleagues(call))
            return HttpResponse::json(std::move(*bytes));
    // When no prepared tree is available, control falls through to the handler, which builds the
    // same reply on the spot.
    if (host == WebHost::UserCenter && call.path == kDepartmentsPath && !m_departmentsRouteReplaced)
        if (auto bytes = preparedDepartments(call))
            return HttpResponse::json(std::move(*bytes));
    return reply(handler->second(call));
}

void WebBackend::addRoutes()
{
    using W = WebHost;
    route(W::UserCenter, kLoginPath, [this](const WebCall& c) { return login(c); });
    route(W::UserCenter, kSecurityTokenPath, [this](const WebCall& c) { return securityToken(c); });
    route(W::UserCenter, QStringLiteral("usercenter/app/user/allow/refresh.do"), [this](const WebCall& c) {
        const auto userId = c.params.value(QStringLiteral("userId"));
        if (!m_accounts.tokenMatches(userId, c.params.value(QStringLiteral("token"))))
            return refused(QStringLiteral("token无效"));
        return ok();
    });
    route(W::UserCenter, QStringLiteral("usercenter/app/user/allow/out.do"), [this](const WebCall& c) {
        const auto userId = c.params.value(QStringLiteral("userId"));
        // Only the current token signs the user out, so a client with an outdated one does not end
        // a newer sign-in. The reply is a success in both cases, since the client is leaving
        // anyway.
        if (m_accounts.tokenMatches(userId, c.params.value(QStringLiteral("token"))))
            m_accounts.signOut(userId);
        return ok();
    });
    route(W::UserCenter, QStringLiteral("usercenter/app/IM/allow/loginIMNew.do"), [this](const WebCall& c) { return imCredentials(c); });
    route(W::UserCenter, QStringLiteral("usercenter/app/IM/allow/saveimIdNew.do"), [](const WebCall&) { return ok(); });
    route(W::UserCenter, kColleaguesPath, [this](const WebCall& c) { return colleagues(c); });
    route(W::UserCenter, QStringLiteral("usercenter/app/IM/allow/getUserInfoByImidsNew.do"), [this](const WebCall& c) { return usersByImIds(c); });
    route(W::UserCenter, kDepartmentsPath, [this](const WebCall& c) { return departments(c); });
    route(W::Business, QStringLiteral("velune/allow/user/updateUser.do"), [](const WebCall&) { return ok(); });
    route(W::Business, QStringLiteral("velune/allow/buddy/queryBuddyList.do"), [this](const WebCall& c) { return friends(c); });
    route(W::Business, QStringLiteral("velune/allow/buddy/isContact.do"), [this](const WebCall& c) { return isContact(c); });
    route(W::Business, QStringLiteral("velune/allow/group/admin/get.do"), [this](const WebCall& c) {
        const auto groupId = groupIdParam(c.params.value(QStringLiteral("groupId")));
        // A group made after the start is not in the company's list, but may have managers
        // recorded by update.do. It is refused only when both are lacking.
        if (!m_accounts.company().group(groupId) && m_accounts.managers(groupId).isEmpty())
            return refused(QStringLiteral("群组不存在"));
        QStringList ids;
        for (auto id : m_accounts.managers(groupId))
            ids << QString::number(id);
        // The ids go out as one text with commas, such as "20001,20002", and not as a JSON array.
        return ok({{QStringLiteral("data"), ids.join(u',')}});
    });
    route(W::Business, QStringLiteral("velune/allow/group/admin/update.do"), [this](const WebCall& c) {
        const auto groupId = groupIdParam(c.params.value(QStringLiteral("groupId")));
        const auto updater = c.params.value(QStringLiteral("updater")).toUInt();
        const auto* group = m_accounts.company().group(groupId);
        // Only the owner of a fixture group sets its administrators; groups made later are the IM server's.
        if (group && group->creator != updater)
            return refused(QStringLiteral("只有群主可以设置管理员"));
        // The list sent is passed on whole, not as a change to the present one; an empty admins
        // parameter gives an empty list.
        QList<quint32> ids;
        for (const auto& id : c.params.value(QStringLiteral("admins")).split(u',', Qt::SkipEmptyParts))
            ids << id.toUInt();
        m_accounts.setManagers(groupId, ids);
        return ok();
    });
    route(W::Business, QStringLiteral("velune/allow/group/info/pre.do"), [this](const WebCall& c) {
        const int isPrivate = m_accounts.groupIsPrivate(groupIdParam(c.params.value(QStringLiteral("groupId")))) ? 1 : 0;
        return ok({{QStringLiteral("data"), QJsonObject{{QStringLiteral("privateGroup"), isPrivate}, {QStringLiteral("atAll"), 1}}}});
    });
    route(W::Business, QStringLiteral("velune/allow/user/extend/getUserState.do"), [](const WebCall&) {
        return ok({{QStringLiteral("data"), QString()}});
    });
    // Install and login reports of the client; accepted and logged.
    route(W::CustomerService, QStringLiteral("velune/allow/app/login.do"), [](const WebCall& c) {
        // A report without a user id comes from an installation, before anybody has signed in.
        Log::info(QStringLiteral("devserver web: %1 report of user \"%2\"")
                      .arg(c.params.value(QStringLiteral("userid")).isEmpty() ? QStringLiteral("install") : QStringLiteral("login"),
                           c.params.value(QStringLiteral("userid"))));
        return ok();
    });
    // The settings are the member initialised from the company at construction, so the same object
    // is the answer for every client.
    route(W::CustomerService, QStringLiteral("velune/allow/setting/option.do"), [this](const WebCall&) { return ok(m_serverSettings); });
    route(W::VersionCheck, QStringLiteral("interfaceCtr/getVersion.do"), [this](const WebCall& call) {
        // Held for the whole handler, because setVersionReply and versionChecks use the same two
        // members and may be called from another thread.
        std::lock_guard lock(m_versionMutex);
        m_versionChecks.append(call.params);
        // A reply given through setVersionReply wins over the company's own version data from the
        // next check on.
        auto reply = m_versionReply.value_or(m_accounts.company().version);
        reply.insert(QStringLiteral("result"), true); // this host answers with a boolean
        return reply;
    });
}

void WebBackend::setVersionReply(const QJsonObject& reply)
{
    std::lock_guard lock(m_versionMutex);
    m_versionReply = reply;
}

QList<QMap<QString, QString>> WebBackend::versionChecks() const
{
    std::lock_guard lock(m_versionMutex);
    // A copy is returned, made while the lock is held, so the caller can go through it while
    // further checks are recorded.
    return m_versionChecks;
}

quint64 WebBackend::bytesIn() const
{
    // Only servers present now are summed; stopping or replacing one takes its bytes out of the
    // total.
    quint64 sum = 0;
    for (const auto& [host, server] : m_servers)
        sum += server->bytesIn();
    return sum;
}

quint64 WebBackend::bytesOut() const
{
    quint64 sum = 0;
    for (const auto& [host, server] : m_servers)
        sum += server->bytesOut();
    return sum;
}

// Shared by the password login and the QR sign-in, so both give the client the same record. The
// tokens are made by the caller and only copied in here.
QJsonObject WebBackend::loginUserRecord(const DemoUser& user, const QString& token, const QString& securityToken) const
{
    const auto& company = m_accounts.company();
    QJsonArray companies;
    for (const auto& m : user.memberships) {
        // A membership whose company is not known is still listed, with an empty name and tax
        // number.
        const auto* org = company.org(m.companyId);
        companies.append(QJsonObject{{QStringLiteral("companyId"), m.companyId},
                                     {QStringLiteral("companyName"), org ? org->companyName : QString()},
                                     {QStringLiteral("ctaxnum"), org ? org->ctaxnum : QString()},
                                     {QStringLiteral("employeeId"), m.employeeId},
                                     {QStringLiteral("companyregistype"), QStringLiteral("1")}});
    }
    // Somebody without a company of their own gets empty company fields here, though companyList
    // may still name memberships.
    const bool employed = !user.companyId.isEmpty();
    const auto* own = company.org(user.companyId);
    const QString ownName = own ? own->companyName : QString();
    const QString ownTax = own ? own->ctaxnum : QString();
    return QJsonObject{
        {QStringLiteral("token"), token},
        {QStringLiteral("sectoken"), securityToken},
        {QStringLiteral("sectokenInvalid"), QString::number(m_accounts.securityTokenLifetimeSeconds())},
        {QStringLiteral("cCompanyName"), employed ? ownName : QString()},
        {QStringLiteral("cEmpSex"), user.sex},
        {QStringLiteral("cMobile"), user.mobile},
        {QStringLiteral("cPhoto"), m_accounts.avatar(user.imId)},
        {QStringLiteral("cUserId"), user.userId},
        {QStringLiteral("cUserType"), QStringLiteral("1")},
        {QStringLiteral("companyList"), companies},
        {QStringLiteral("defCompanyId"), employed ? user.companyId : QString()},
        {QStringLiteral("deptName"), user.departments.isEmpty() ? QString() : company.departmentName(user.companyId, user.departments.first())},
        {QStringLiteral("empName"), user.realName},
        {QStringLiteral("empPost"), user.post},
        {QStringLiteral("empType"), QStringLiteral("1")},
        {QStringLiteral("employeeId"), user.employeeId},
        {QStringLiteral("isSwitch"), QStringLiteral("0")},
        {QStringLiteral("cTaxNum"), employed ? ownTax : QString()},
        {QStringLiteral("ctaxnum"), employed ? ownTax : QString()},
        {QStringLiteral("companyId"), employed ? user.companyId : QString()},
        {QStringLiteral("cUserName"), user.account},
        {QStringLiteral("cLinkman"), user.realName},
        {QStringLiteral("cRealName"), user.realName},
    };
}

QJsonObject WebBackend::login(const WebCall& call)
{
    // An unknown account and a wrong password get the same refusal. The digest is put in lower
    // case first, so upper-case hex digits match as well.
    const auto* user = m_accounts.company().userByAccount(call.params.value(QStringLiteral("userName")));
    // The client sends the lower-case hex MD5 of the password.
    if (!user || call.params.value(QStringLiteral("passWord")).toLower() != md5Hex(user->password))
        return refused(QStringLiteral("用户名或密码错误"));
    // Two tokens are issued: the first proves the sign-in when refreshing or signing out, the
    // second goes into the user-token header of later requests and has a limited lifetime.
    const auto token = m_accounts.signIn(user->userId);
    const auto securityToken = m_accounts.issueSecurityToken(user->userId);
    Log::info(QStringLiteral("devserver web: %1 signed in").arg(user->account));
    return ok({{QStringLiteral("user"), loginUserRecord(*user, token, securityToken)}});
}

QJsonObject WebBackend::imCredentials(const WebCall& call)
{
    const auto userId = call.params.value(QStringLiteral("userId"));
    const auto* user = m_accounts.company().userByUserId(userId);
    // The user named must be the one the security token belongs to, so one account cannot fetch
    // the IM key of another.
    if (!user || userId != call.tokenUserId)
        return refused(QStringLiteral("用户不存在"));
    return ok({{QStringLiteral("imId"), QString::number(user->imId)}, {QStringLiteral("imKey"), m_accounts.imKey(userId)}});
}

// Trades the login token for a fresh security token. needsSecurityToken leaves this path out,
// since a client whose security token has run out could not renew it otherwise.
QJsonObject WebBackend::securityToken(const WebCall& call)
{
    const auto userId = call.params.value(QStringLiteral("userId"));
    if (!m_accounts.tokenMatches(userId, call.params.value(QStringLiteral("token"))))
        return refused(QStringLiteral("您的账号在另一地点登录"));
    QJsonObject data{{QStringLiteral("sectoken"), m_accounts.issueSecurityToken(userId)},
                     {QStringLiteral("invalid"), QString::number(m_accounts.securityTokenLifetimeSeconds())}};
    return ok({{QStringLiteral("data"), data}});
}

// Colleagues of one company and friends are contacts of each other.
QJsonObject WebBackend::isContact(const WebCall& call)
{
    const auto& company = m_accounts.company();
    const auto* user = company.userByUserId(call.params.value(QStringLiteral("c_uid")));
    const auto* other = company.userByUserId(call.params.value(QStringLiteral("c_fuid")));
    if (!user || !other)
        return refused(QStringLiteral("用户不存在"));
    const bool contact = m_accounts.areColleagues(user->imId, other->imId) || m_accounts.areFriends(user->imId, other->imId);
    return ok({{QStringLiteral("isContact"), contact}});
}

QJsonObject WebBackend::friends(const WebCall& call)
{
    const auto& company = m_accounts.company();
    const auto* user = company.userByUserId(call.params.value(QStringLiteral("c_uid")));
    if (!user)
        return refused(QStringLiteral("用户不存在"));
    QJsonArray list;
    // The marker names the roster's revision; a client that has it gets only what changed:
    // nothing. Any other marker gets every friendship, ended ones with state 2.
    const QString marker = QStringLiteral("%1-%2").arg(m_rosterMarker).arg(m_accounts.friendRevision());
    if (call.params.value(QStringLiteral("dateStr")) != marker) {
        for (const auto& f : m_accounts.friendshipsOf(user->imId)) {
            // A friendship stores its two people as a and b in either order, so the contact is
            // whichever is not the user. One whose account no longer exists is skipped.
            const auto* other = company.userByImId(f.a == user->imId ? f.b : f.a);
            if (!other)
                continue;
            auto record = friendRecord(*other, f.id, m_accounts.avatar(other->imId));
            if (f.removed)
                record.insert(QStringLiteral("state"), 2);
            list.append(record);
        }
        // Inside the branch, so an up-to-date client gets a list that is really empty, without
        // this contact.
        list.append(fileTransferRecord());
    }
    return ok({{QStringLiteral("dateStr"), marker}, {QStringLiteral("buddyList"), list}});
}

// Used by the handler and by the preparing thread alike, which is why it is a free function that
// gets its avatars through a callback: the handler reads the account book, the thread its own
// copy. Equal markers give an empty list. The request's field is "updateTime", but the reply's is
// "updataTime".
QJsonObject colleaguesReply(const DemoCompany& company, const QString& companyId, const QString& marker,
                            const QString& clientMarker, const std::function<QString(quint32 imId)>& avatar)
{
    QJsonArray list;
    if (clientMarker != marker)
        for (const auto& u : company.users)
            if (u.membership(companyId))
                list.append(colleagueRecord(company, u, avatar(u.imId), companyId));
    return ok({{QStringLiteral("companyId"), companyId},
               {QStringLiteral("updataTime"), marker},
               {QStringLiteral("userList"), list}});
}

QJsonObject WebBackend::colleagues(const WebCall& call)
{
    const auto& company = m_accounts.company();
    const auto companyId = call.params.value(QStringLiteral("companyId"));
    // Checked here because colleaguesReply would answer an unknown company with a successful but
    // empty list.
    if (!company.org(companyId))
        return refused(QStringLiteral("企业不存在"));
    return colleaguesReply(company, companyId, m_rosterMarker, call.params.value(QStringLiteral("updateTime")),
                           [this](quint32 imId) { return m_accounts.avatar(imId); });
}

QJsonObject WebBackend::usersByImIds(const WebCall& call)
{
    const auto& company = m_accounts.company();
    QJsonArray list;
    for (auto id : call.params.value(QStringLiteral("imids")).split(u',', Qt::SkipEmptyParts)) {
        // Ids come with or without a prefix: "user_20001, 20002" asks for 20001 and 20002. Ids
        // without an account are left out of the reply, so the list can be shorter than the
        // request.
        id.remove(QStringLiteral("user_"));
        if (const auto* u = company.userByImId(id.trimmed().toUInt())) {
            // Temporary-user records name the user-centre id "uid".
            auto record = colleagueRecord(company, *u, m_accounts.avatar(u->imId));
            record.insert(QStringLiteral("uid"), u->userId);
            list.append(record);
        }
    }
    return ok({{QStringLiteral("userList"), list}});
}

QJsonObject WebBackend::departments(const WebCall& call)
{
    // The same function fills the prepared trees, so a prepared and a live answer agree.
    return departmentsReply(m_accounts.company(), call.params.value(QStringLiteral("companyId")));
}

QJsonObject departmentsReply(const DemoCompany& company, const QString& companyId)
{
    const auto* org = company.org(companyId);
    if (!org)
        return refused(QStringLiteral("企业不存在"));
    // People per department, counted once rather than once per department.
    QHash<QString, int> direct;
    for (const auto& u : company.users)
        if (const auto* m = u.membership(companyId))
            for (const auto& id : QSet<QString>(m->departments.begin(), m->departments.end()))
                ++direct[id];
    // Each node carries both the names the tree view reads and those of the department record.
    std::function<std::pair<QJsonObject, int>(const QJsonObject&, const QString&)> convert =
        [&](const QJsonObject& node, const QString& parent) {
            const auto id = node.value(u"id").toString();
            // The count grows from the leaves up: a department with 2 people of its own and
            // children totalling 3 and 4 reports 9. The total is returned beside the node so that
            // the parent can add it without reading it back from the JSON.
            int count = direct.value(id);
            QJsonArray children;
            for (const auto& child : node.value(u"children").toArray()) {
                auto [converted, childCount] = convert(child.toObject(), id);
                count += childCount;
                children.append(converted);
            }
            const auto name = node.value(u"name").toString();
            QJsonObject out{{QStringLiteral("id"), id},           {QStringLiteral("departID"), id},
                            {QStringLiteral("name"), name},       {QStringLiteral("title"), name},
                            {QStringLiteral("parentID"), parent}, {QStringLiteral("companyid"), companyId},
                            {QStringLiteral("description"), QString()}, {QStringLiteral("leader"), QString()},
                            {QStringLiteral("status"), 0},        {QStringLiteral("departCount"), count},
                            {QStringLiteral("children"), children}};
            return std::pair{out, count};
        };
    // The root has no department above it and gets "0" as its parent id. Its total is not needed
    // any more, so only the node is taken.
    const auto root = convert(org->departmentTree, QStringLiteral("0")).first;
    return ok({{QStringLiteral("departmentList"), QJsonArray{root}}});
}

} // namespace velune::devserver
