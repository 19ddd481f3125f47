/*
 * Sends HTTP calls to the back end and brings each to one ending. The posting functions fill a
 * Call; its start() waits for the security token where one is wanted, send() builds the request
 * and finished() checks status and content type before the body is parsed. Arrived replies pass
 * through one shared ReplyOrder, so a large body parsed on the worker queue still holds its place.
 * A sent call owns itself until complete() has posted its callback, until the expired-token branch
 * hands its callbacks to a second call, or until the application quits and abandon() drops it.
 */
#include "web/GKHttpModule.h"

#include "core/Clock.h"
#include "core/DeploymentSettings.h"
#include "core/DispatchQueue.h"
#include "core/MainQueue.h"
#include "core/crypto/Aes.h"
#include "core/crypto/CryptoTools.h"
#include "core/crypto/DeviceTools.h"
#include "core/crypto/Digest.h"
#include "web/PVMangerToken.h"
#include "web/ReplyJson.h"
#include "web/UserData.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <atomic>
#include <map>
#include <mutex>
#include <unordered_map>

namespace velune {

namespace {

const QString kLoginPath = QStringLiteral("usercenter/app/user/allow/login.do");
const QByteArray kFormType = "application/x-www-form-urlencoded; charset=utf-8";
constexpr int kTimeoutMs = 15'000;
constexpr int kKeyStoreTimeoutMs = 10'000;

// A function-local static, so the source exists on first use; while it is empty, randomField()
// uses UtilTools::randomMD5() without a seed.
std::function<quint32()>& randomSource()
{
    static std::function<quint32()> source;
    return source;
}

QString randomField()
{
    return randomSource() ? UtilTools::randomMD5(randomSource()()) : UtilTools::randomMD5();
}

// Form and query values are text, so nested maps and lists travel as compact JSON: a list of 1 and
// 2 becomes "[1,2]". Types not handled here depend on QVariant::toString(), which gives an empty
// text for a type it cannot convert.
QString paramText(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QVariantMap:
        return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(v.toMap())).toJson(QJsonDocument::Compact));
    case QMetaType::QVariantList:
        return QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList(v.toList())).toJson(QJsonDocument::Compact));
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return v.toString();
    }
}

// QVariantMap iterates in key order, so the same fields give the same body. Keys and values are
// both percent-encoded, which keeps an '&' or '=' inside a value from splitting it: {"a": "x y",
// "b": "1&2"} becomes "a=x%20y&b=1%262".
QByteArray formBody(const QVariantMap& fields)
{
    QByteArray body;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(it.key()) + '=' + QUrl::toPercentEncoding(paramText(it.value()));
    }
    return body;
}

// The empty check matters because any text contains the empty text: without it a host with no
// configured address would match every URL, and token headers would go to unrelated hosts.
bool containsBase(const QString& url, WebHostKind kind)
{
    const auto base = GKHttpModule::baseUrl(kind);
    return !base.isEmpty() && url.contains(base);
}

// Reduces the header to the bare media type, so "Application/JSON; charset=UTF-8" compares as
// "application/json". A reply without the header gives an empty text, which is on neither accepted
// list and so fails the call.
QString contentTypeOf(QNetworkReply* reply)
{
    auto type = QString::fromLatin1(reply->rawHeader("Content-Type")).toLower();
    const auto semicolon = type.indexOf(u';');
    if (semicolon >= 0)
        type.truncate(semicolon);
    return type.trimmed();
}

enum class Body { Form, Json, Query, Raw };

// Atomic because the last reference to a Call may be dropped on the parsing thread, where its
// destructor then runs.
std::atomic<int> g_liveCalls{0};

// Replies reach their callers in the order they arrived, also while a large one is parsed on
// another thread. Main thread only.
class ReplyOrder {
public:
    // Each ticket taken must be passed to ready() exactly once, also for a failed or cancelled
    // call: a missing one would hold back all later replies for good.
    quint64 ticket() { return m_issued++; }
    // If tickets 0 and 1 are issued and 1 is ready first, it is stored; when 0 becomes ready, both
    // are delivered, 0 then 1. The entry is removed and m_next advanced before the function runs,
    // so a delivery that calls ready() again finds consistent state.
    void ready(quint64 ticket, std::function<void()> deliver)
    {
        m_ready.emplace(ticket, std::move(deliver));
        while (!m_ready.empty() && m_ready.begin()->first == m_next) {
            auto next = std::move(m_ready.begin()->second);
            m_ready.erase(m_ready.begin());
            ++m_next;
            next();
        }
    }

private:
    quint64 m_issued = 0;
    quint64 m_next = 0;
    std::map<quint64, std::function<void()>> m_ready;
};

ReplyOrder& replyOrder()
{
    static ReplyOrder order;
    return order;
}

DispatchQueue& jsonQueue()
{
    static DispatchQueue* queue = new DispatchQueue(QStringLiteral("web-json"));
    return *queue;
}

WebTaskPtr retried(const QString& url, const QVariantMap& fields, const QStringList& keptMembers,
                   WebDocumentSuccess success, WebFailure failure);

// An empty callback stays empty instead of being wrapped: the wrapper would count as set, pass the
// check made before delivery and then throw on calling the empty function inside.
WebDocumentSuccess withoutDocument(WebSuccess success)
{
    if (!success)
        return {};
    return [success = std::move(success)](const QJsonObject& reply, const std::shared_ptr<const ReplyDocument>&) {
        success(reply);
    };
}

class Call;

// The calls that keep themselves until their reply, by address; any thread may drop one.
struct KeptCalls {
    // Guards the map only. It is not recursive and ~Call() takes it, so the last reference to a
    // call must not be released while it is held.
    std::mutex lock;
    std::unordered_map<const Call*, std::weak_ptr<Call>> calls;
};

KeptCalls& keptCalls()
{
    static KeptCalls* kept = new KeptCalls;
    return *kept;
}

// One call from its sending to its single completion.
class Call : public WebTask, public std::enable_shared_from_this<Call> {
public:
    Call() { ++g_liveCalls; }
    ~Call() override
    {
        {
            std::lock_guard<std::mutex> hold(keptCalls().lock);
            keptCalls().calls.erase(this);
        }
        --g_liveCalls;
    }

    QString url;
    QByteArray method = "POST";
    Body body = Body::Form;
    QVariantMap fields;
    QByteArray raw;
    QByteArray contentType = kFormType;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Makes start() wait for the security token; the "User-Token" header is still left out when
    // that token turns out empty.
    bool tokenHeader = false;
    // Set for a first form post only. The repeated call leaves it false, which limits a call to
    // one repeat.
    bool retryOnExpiredToken = false;
    bool jsonTypesOnly = false;
    int timeoutMs = kTimeoutMs;
    // Top-level members of a large reply left in its parsed document for the caller.
    QStringList keptMembers;
    WebDocumentSuccess success;
    WebFailure failure;

    // Ends the call at any stage: waiting for the token, on the wire, or arrived and being parsed.
    // A reply already holding a ticket still goes through ReplyOrder, and parsed() then drops it.
    void cancel() override
    {
        if (m_finished)
            return;
        fail({WebError::Cancelled, QNetworkReply::OperationCanceledError, QStringLiteral("cancelled")});
    }
    bool isFinished() const override { return m_finished; }

    void start()
    {
        // Without a keeper there is no token; reading must not start one after a logout.
        if (!tokenHeader || !PVMangerToken::hasInstance()) {
            send(QString());
            return;
        }
        // The token is read once no refresh is in flight; meanwhile the call waits, nothing blocks.
        PVMangerToken::shareInstance().whenSecTokenReady(
            [self = shared_from_this()](const QString& token) { self->send(token); });
    }

private:
    void send(const QString& secToken)
    {
        // The call may have been cancelled while it waited for the token; nothing must be sent
        // then.
        if (m_finished)
            return;
        QUrl target(url);
        QByteArray payload;
        switch (body) {
        case Body::Form: payload = formBody(fields); break;
        case Body::Json: payload = QJsonDocument(QJsonObject::fromVariantMap(fields)).toJson(QJsonDocument::Compact); break;
        case Body::Raw: payload = raw; break;
        case Body::Query: {
            auto query = target.query(QUrl::FullyEncoded).toLatin1();
            const auto extra = formBody(fields);
            if (!query.isEmpty() && !extra.isEmpty())
                query += '&';
            target.setQuery(QString::fromLatin1(query + extra), QUrl::StrictMode);
            break;
        }
        }
        // Fails before m_reply, m_timer and m_self exist; complete() copes with that because it
        // posts its own reference to the call.
        if (!target.isValid() || target.scheme().isEmpty()) {
            fail({WebError::Network, QNetworkReply::ProtocolUnknownError, QStringLiteral("bad URL %1").arg(url)});
            return;
        }
        QNetworkRequest request(target);
        request.setRawHeader("User-Agent", GKHttpModule::clientUserAgent().toLatin1());
        request.setRawHeader("Accept-Language", GKHttpModule::acceptLanguage(QLocale::system().uiLanguages()).toUtf8());
        request.setRawHeader("Content-Type", contentType);
        // Applied after the standard headers, and setRawHeader() replaces an earlier value, so an
        // entry here overrides a standard header of the same name.
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        if (!secToken.isEmpty())
            request.setRawHeader("User-Token", GKHttpModule::userTokenHeader(UserData::instance().cUserId, secToken));

        auto& network = GKHttpModule::shareInstance().network();
        m_reply = method == "GET" ? network.get(request) : network.post(request, payload);
        // The time-out counts from the sending, so time spent waiting for the token is not part of
        // it. The callback holds a weak pointer because the call owns the timer, and a strong one
        // would form a cycle.
        m_timer = Clock::instance().createTimer([weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->fail({WebError::Timeout, QNetworkReply::TimeoutError, QStringLiteral("timed out")});
        });
        m_timer->start(timeoutMs, false);
        // The call keeps itself until it completes; the reply only points back at it.
        m_self = shared_from_this();
        {
            std::lock_guard<std::mutex> hold(keptCalls().lock);
            keptCalls().calls.emplace(this, m_self);
        }
        QObject::connect(m_reply, &QNetworkReply::finished, m_reply, [weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->finished();
        });
    }

    // Also runs from inside abort(), when the call has already ended; the reply is then only
    // scheduled for deletion and no ticket is taken. Past the ticket, every branch must reach
    // ready().
    void finished()
    {
        auto* reply = m_reply.data();
        if (!reply)
            return;
        reply->deleteLater();
        if (m_finished)
            return;
        // The reply has arrived: no time-out from here on, whatever the parse takes.
        if (m_timer)
            m_timer->stop();
        const quint64 ticket = replyOrder().ticket();
        const auto status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Without a status no HTTP answer came, as with a refused connection, so Qt's network
        // error is reported. When a status exists it decides instead: a 500 is reported as
        // HttpStatus with code 500.
        if (!status.isValid()) {
            replyOrder().ready(ticket, [self = shared_from_this(), error = WebError{WebError::Network, int(reply->error()),
                                                                                     reply->errorString()}] {
                self->fail(error);
            });
            return;
        }
        if (status.toInt() < 200 || status.toInt() > 299) {
            replyOrder().ready(ticket, [self = shared_from_this(), code = status.toInt()] {
                self->fail({WebError::HttpStatus, code, QStringLiteral("HTTP status %1").arg(code)});
            });
            return;
        }
        const auto type = contentTypeOf(reply);
        static const QStringList jsonTypes = {"application/json", "text/json", "text/javascript"};
        static const QStringList textTypes = {"application/json", "text/json", "text/javascript",
                                              "text/html", "text/css", "text/plain"};
        // Unless jsonTypesOnly is set, a body labelled as HTML or plain text is let through too,
        // and parsed() then decides by whether it holds a JSON object.
        if (!(jsonTypesOnly ? jsonTypes : textTypes).contains(type)) {
            replyOrder().ready(ticket, [self = shared_from_this(), type] {
                self->fail({WebError::ContentType, 0, QStringLiteral("unaccepted content type %1").arg(type)});
            });
            return;
        }
        QByteArray body = reply->readAll();
        if (body.size() < kReplyParsedAsideAtLeast) {
            const QJsonDocument doc = QJsonDocument::fromJson(body);
            // Parsed at once, but delivery may still wait behind an earlier large reply. The call
            // can therefore be cancelled between here and parsed().
            replyOrder().ready(ticket, [self = shared_from_this(), result = Parsed{doc.isObject(), doc.object(), {}}] {
                self->parsed(result);
            });
            return;
        }
        // A large reply (a company's staff list) is parsed on another thread; the main thread
        // goes on, and the replies still reach their callers in the order they arrived.
        jsonQueue().async([self = shared_from_this(), ticket, body = std::move(body)] {
            auto result = std::make_shared<Parsed>();
            if (auto document = ReplyDocument::parse(body)) {
                result->isObject = document->isObject();
                // Reading keptMembers from this thread relies on it being set before start() and
                // left unchanged afterwards.
                result->object = document->object(self->keptMembers);
                // The document is handed on only when members were left out of the object. A small
                // reply, or one that Qt's parser had to read, has a null document and all its
                // members in the object, so the caller must handle both cases.
                if (!self->keptMembers.isEmpty())
                    result->document = std::move(document);
            } else {
                // What simdjson refuses, Qt's parser decides on, as for a small reply.
                const QJsonDocument doc = QJsonDocument::fromJson(body);
                result->isObject = doc.isObject();
                result->object = doc.object();
            }
            // ReplyOrder belongs to the main thread, so the worker posts the result back instead
            // of calling ready() itself.
            MainQueue::async([self, ticket, result] {
                replyOrder().ready(ticket, [self, result] { self->parsed(*result); });
            });
        });
    }

    struct Parsed {
        bool isObject = false;
        QJsonObject object;
        std::shared_ptr<const ReplyDocument> document;
    };

    // Takes the result in its turn and chooses between failure, one repeat with a fresh token, and
    // success.
    void parsed(const Parsed& result)
    {
        if (m_finished)
            return;
        // A reply that is not a JSON object ends the call as a failure, so no caller waits for it.
        if (!result.isObject) {
            fail({WebError::NotJson, 0, QStringLiteral("the reply is not a JSON object")});
            return;
        }
        const auto& object = result.object;
        const auto code = object.value(QStringLiteral("code"));
        // Only the text "404" counts as an expired token; a numeric 404 is delivered as an
        // ordinary reply. So is a "404" text answering the repeated call, which does not have this
        // flag.
        if (retryOnExpiredToken && code.isString() && code.toString() == u"404"
            && (containsBase(url, WebHostKind::UserCenter) || containsBase(url, WebHostKind::Oa))) {
            // Ends this call without complete(), since its callbacks move on to the repeated call
            // and must not run here. The self-reference goes into an empty posted function, which
            // keeps the object alive until a later turn of the main queue.
            m_finished = true;
            m_timer.reset();
            MainQueue::async([self = std::move(m_self)] {});
            // The refresh is requested before the repeat starts, because start() waits for a
            // refresh in flight; the other way round, the repeat could go out with the expired
            // token.
            if (PVMangerToken::hasInstance())
                PVMangerToken::shareInstance().requestSectoken();
            // Same fields, signature included: the back end accepts the retry as the same call.
            retried(url, fields, keptMembers, std::move(success), std::move(failure));
            return;
        }
        // The callback is copied into the posted function before complete() clears the member.
        complete([object, document = result.document, cb = success] {
            if (cb)
                cb(object, document);
        });
    }

    // The call is marked finished before abort(), because abort() emits finished() synchronously:
    // that nested run must find m_finished set, or it would take a ticket and report a second
    // failure.
    void fail(const WebError& error)
    {
        if (m_finished)
            return;
        complete([error, cb = failure] {
            if (cb)
                cb(error);
        });
        if (m_reply && m_reply->isRunning())
            m_reply->abort();
    }

    // The one place that posts a callback. It goes through the main queue, so a caller's code does
    // not run inside its own cancel() or inside the reply's signal. Clearing both callbacks
    // releases what they captured even if the caller keeps the task.
    void complete(std::function<void()> deliver)
    {
        m_finished = true;
        success = {};
        failure = {};
        MainQueue::async(std::move(deliver));
        // The timer may be the caller; drop it after this event.
        MainQueue::async([self = shared_from_this()] {
            self->m_timer.reset();
            self->m_self.reset();
        });
    }

public:
    // The application ends: after its loop no reply or time-out would come to release the call,
    // and nobody is waiting for an answer any more.
    void abandon()
    {
        m_finished = true;
        success = {};
        failure = {};
        m_timer.reset();
        if (m_reply)
            m_reply->abort(); // its finished() schedules the reply's delete
        m_self.reset();
    }

private:
    bool m_finished = false;
    // Set in send() and cleared at each ending. In between it lets a caller ignore the returned
    // task without losing the call; left uncleared, it would be a cycle that never frees it.
    std::shared_ptr<Call> m_self;
    // Turns null by itself once the reply is deleted, so a late cancel() does not touch a dangling
    // pointer.
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<Timer> m_timer;
};

std::shared_ptr<Call> newCall(const QString& url, WebDocumentSuccess success, WebFailure failure)
{
    auto call = std::make_shared<Call>();
    call->url = url;
    call->success = std::move(success);
    call->failure = std::move(failure);
    return call;
}

std::shared_ptr<Call> newCall(const QString& url, WebSuccess success, WebFailure failure)
{
    return newCall(url, withoutDocument(std::move(success)), std::move(failure));
}

// The call must be fully configured by now, since start() may send at once, and it must be owned
// by a shared_ptr for shared_from_this() to work.
WebTaskPtr started(const std::shared_ptr<Call>& call)
{
    call->start();
    return call;
}

// Sends the given fields without signing them again, and asks for the token header whatever the
// URL.
WebTaskPtr retried(const QString& url, const QVariantMap& fields, const QStringList& keptMembers,
                   WebDocumentSuccess success, WebFailure failure)
{
    auto call = newCall(url, std::move(success), std::move(failure));
    call->fields = fields;
    call->tokenHeader = true;
    call->keptMembers = keptMembers;
    return started(call);
}

} // namespace

GKHttpModule& GKHttpModule::shareInstance()
{
    static GKHttpModule* module = new GKHttpModule();
    return *module;
}

GKHttpModule::GKHttpModule()
    : m_network(new QNetworkAccessManager(this))
{
    // The hook is installed only if the application object already exists, so the first use of the
    // module has to come after its creation.
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [] {
            std::vector<std::shared_ptr<Call>> calls;
            {
                // Strong references are collected under the lock and the calls abandoned after it:
                // releasing one may run ~Call(), which takes the same lock and would deadlock.
                std::lock_guard<std::mutex> hold(keptCalls().lock);
                for (const auto& [address, call] : keptCalls().calls)
                    if (auto kept = call.lock())
                        calls.push_back(std::move(kept));
            }
            for (const auto& call : calls)
                call->abandon();
        });
}

int GKHttpModule::liveCalls()
{
    return g_liveCalls;
}

QNetworkAccessManager& GKHttpModule::network()
{
    return *m_network;
}

QString GKHttpModule::baseUrl(WebHostKind kind)
{
    // Indexed by the enum's value, so the order must match WebHostKind: CustomerService is 3 and
    // reads "web.customerService.url". A new kind needs its name at the same position.
    static const char* names[] = {"userCenter", "oa", "business", "customerService", "versionCheck", "keyStore"};
    return DeploymentSettings::instance().string(QStringLiteral("web.%1.url").arg(QLatin1String(names[int(kind)])));
}

void GKHttpModule::setRandomSource(std::function<quint32()> source)
{
    randomSource() = std::move(source);
}

// "result" is computed from the very "times" and "random" that are sent, so both are drawn once
// and reused. The customer-service host, matched as a prefix of the URL, mixes its own configured
// salt into the digest.
QVariantMap GKHttpModule::signedFields(const QString& url, const QVariantMap& params)
{
    const auto times = UtilTools::dataMD5();
    const auto random = randomField();
    const auto csBase = baseUrl(WebHostKind::CustomerService);
    const auto result = !csBase.isEmpty() && url.startsWith(csBase)
        ? MyMD5::md5(DeploymentSettings::instance().string(QStringLiteral("web.customerServiceSalt")) + times + random)
        : UtilTools::dataStr(times, random);
    QVariantMap fields{
        {QStringLiteral("times"), times},
        {QStringLiteral("random"), random},
        {QStringLiteral("result"), result},
        {QStringLiteral("macversion"), UtilTools::getVersion()},
        {QStringLiteral("User-Agent"),
         QStringLiteral("Mac Velune/%1/%2").arg(UtilTools::getVersion(), UtilTools::getSystemVersion())},
    };
    // insert() replaces, so a parameter named like a signature field wins over it; "result" is not
    // computed again for it.
    for (auto it = params.begin(); it != params.end(); ++it)
        fields.insert(it.key(), it.value());
    return fields;
}

bool GKHttpModule::sendsTokenHeader(const QString& url)
{
    // The login path is excepted under the user centre only; an OA address matches whatever its
    // path.
    return (containsBase(url, WebHostKind::UserCenter) && !url.contains(kLoginPath)) || containsBase(url, WebHostKind::Oa);
}

QByteArray GKHttpModule::userTokenHeader(const QString& userCenterId, const QString& secToken)
{
    // A user id holding the text "null" counts as no id: with the token "abc" the header becomes
    // {"id":"","sectoken":"abc"}.
    const auto id = userCenterId == u"null" ? QString() : userCenterId;
    return QJsonDocument(QJsonObject{{QStringLiteral("id"), id.isNull() ? QStringLiteral("") : id},
                                     {QStringLiteral("sectoken"), secToken}})
        .toJson(QJsonDocument::Compact);
}

QString GKHttpModule::acceptLanguage(const QStringList& preferred)
{
    QStringList entries;
    for (int i = 0; i < preferred.size(); ++i) {
        const double q = 1 - 0.1 * i;
        entries << QStringLiteral("%1;q=%2").arg(preferred[i], QString::asprintf("%0.1g", q));
        // Stops after the entry with q=0.5, the sixth; the small tolerance keeps floating-point
        // rounding from letting a seventh through. {"de-DE", "en-US"} gives "de-DE;q=1,
        // en-US;q=0.9", and an empty list gives an empty text.
        if (q <= 0.5 + 1e-9)
            break;
    }
    return entries.join(QStringLiteral(", "));
}

// Reads the file on every call, and send() gets here for each request through clientUserAgent(). A
// missing, unreadable or blank file gives the fallback text.
QString GKHttpModule::hardwareModel()
{
    QFile file(QStringLiteral("/sys/class/dmi/id/product_name"));
    if (file.open(QIODevice::ReadOnly)) {
        const auto model = QString::fromUtf8(file.readAll()).trimmed();
        if (!model.isEmpty())
            return model;
    }
    return QStringLiteral("Unknown Mac");
}

QString GKHttpModule::clientUserAgent()
{
    auto version = UtilTools::getVersion();
    const auto text = QStringLiteral("VeluneMac/%1 (MacOS;%2;%3)").arg(version, hardwareModel(), UtilTools::getSystemVersion());
    // Header values must be ASCII: accents are decomposed away, anything else is dropped.
    QString ascii;
    // Compatibility decomposition splits "é" into "e" and a combining accent, and the range test
    // keeps only the "e". Control characters are dropped too, so a line break in the model name
    // cannot end the header.
    for (const QChar c : text.normalized(QString::NormalizationForm_KD))
        if (c.unicode() >= 0x20 && c.unicode() < 0x7f)
            ascii += c;
    return ascii;
}

QString GKHttpModule::aesEncrypt(const QString& text)
{
    if (text.isEmpty())
        return {};
    return aesEncryptString(text, DeploymentSettings::instance().string(QStringLiteral("web.envelopeKey")));
}

QVariantMap GKHttpModule::envelope(const QJsonObject& params)
{
    const auto cData = aesEncrypt(QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Compact)));
    // Even empty parameters serialise to "{}", which is not empty, so an empty result here means
    // that the encryption failed.
    if (cData.isEmpty())
        return {};
    return {{QStringLiteral("c_data"), cData}};
}

WebTaskPtr GKHttpModule::httpsPostWithUrl(const QString& url, const QVariantMap& params, WebSuccess success,
                                          WebFailure failure)
{
    auto call = newCall(url, std::move(success), std::move(failure));
    call->fields = signedFields(url, params);
    call->tokenHeader = sendsTokenHeader(url);
    call->retryOnExpiredToken = true;
    return started(call);
}

WebTaskPtr GKHttpModule::httpsPostWithUrlKeeping(const QString& url, const QVariantMap& params,
                                                 const QStringList& members, WebDocumentSuccess success,
                                                 WebFailure failure)
{
    auto call = newCall(url, std::move(success), std::move(failure));
    call->fields = signedFields(url, params);
    call->tokenHeader = sendsTokenHeader(url);
    call->retryOnExpiredToken = true;
    call->keptMembers = members;
    return started(call);
}

WebTaskPtr GKHttpModule::reHttpsPostWithUrl(const QString& url, const QVariantMap& fields, WebSuccess success,
                                            WebFailure failure)
{
    return retried(url, fields, {}, withoutDocument(std::move(success)), std::move(failure));
}

// Leaves the token header off although the URL may belong to the user centre: with it, start()
// would wait for the refresh that this very call is meant to complete.
WebTaskPtr GKHttpModule::httpsUserCenterTokenPOST(const QString& url, const QVariantMap& params, WebSuccess success,
                                                  WebFailure failure)
{
    auto call = newCall(url, std::move(success), std::move(failure));
    call->fields = signedFields(url, params);
    return started(call);
}

// Neither token flag is set, so even a user-centre or OA address gets no "User-Token" here, and a
// "404" code reaches the success callback.
WebTaskPtr GKHttpModule::httpsPostJsonRequestWithUrl(const QString& url, const QVariantMap& params,
                                                     WebSuccess success, WebFailure failure)
{
    auto call = newCall(url, std::move(success), std::move(failure));
    call->fields = signedFields(url, params);
    call->body = Body::Json;
    // This sign-on endpoint wants the form type declared over its JSON body.
    call->contentType = url.endsWith(QStringLiteral("u/v1/auth/slogin")) ? kFormType : "application/json;charset=utf-8";
    return started(call);
}

WebTaskPtr GKHttpModule::httpsGetJsonRequestWithUrl(const QString& url, const QVariantMap& params,
                                                    WebSuccess success, WebFailure failure)
{
    auto call = newCall(url, std::move(success), std::move(failure));
    call->fields = signedFields(url, params);
    call->method = "GET";
    call->body = Body::Query;
    return started(call);
}

WebTaskPtr GKHttpModule::httpsKeystorePOST(const QString& url, const QString& parameter, WebSuccess success,
                                           WebFailure failure)
{
    auto call = newCall(url, std::move(success), std::move(failure));
    // With a raw body the fields are not used, so no signature is added and the text goes out as
    // its UTF-8 bytes.
    call->body = Body::Raw;
    call->raw = parameter.toUtf8();
    call->contentType = "application/json";
    // The key store expects this header although the body is sent as it is.
    call->headers = {{"X-Parrin-Sver", "1652166970018"}, {"Content-Encoding", "gzip"}};
    call->jsonTypesOnly = true;
    call->timeoutMs = kKeyStoreTimeoutMs;
    return started(call);
}

} // namespace velune
