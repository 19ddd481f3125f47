#pragma once

#include "devserver/AccountBook.h"
#include "devserver/HttpServer.h"

#include <QJsonObject>
#include <QMap>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace velune::devserver {

// The web hosts the client talks to; each listens on its own port.
enum class WebHost { UserCenter, Business, CustomerService, VersionCheck, Oa, KeyStore };

QString webHostName(WebHost host); // "userCenter", "business", ...
std::optional<WebHost> webHostFromName(const QString& name);

struct WebSecrets {
    QString signSalt;            // "result" = md5(times + random + signSalt)
    QString customerServiceSalt; // on the customer-service host: md5(salt + times + random)
    // Turns a c_data text into the JSON text of the real parameters; empty when it cannot.
    std::function<std::optional<QByteArray>(const QString& cData)> openEnvelope;
};

// One web call as the handlers see it: signature checked, envelope opened.
// The business replies: {"result": "true", …} or {"result": "false", "message", "code"?}.
QJsonObject ok(QJsonObject reply = {});
QJsonObject refused(const QString& message, const QString& code = {});

struct WebCall {
    WebHost host = WebHost::Business;
    QString path; // without leading slash, e.g. "usercenter/app/user/allow/login.do"
    QMap<QString, QString> params;
    QString tokenUserId; // user-centre id of a valid "User-Token" header
    const HttpRequest* http = nullptr;
};

// The user centre, business, customer-service and version-check hosts.
class WebBackend : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<QJsonObject(const WebCall&)>;

    WebBackend(AccountBook& accounts, WebSecrets secrets, QObject* parent = nullptr);
    ~WebBackend() override;

    bool listen(WebHost host, const QHostAddress& address, quint16 port, QString* error = nullptr);
    void stop();
    quint16 port(WebHost host) const;
    QString baseUrl(WebHost host) const; // "http://host:port/"

    // Adds or replaces the handler of one path on one host.
    void route(WebHost host, const QString& path, Handler handler);
    // Calls the client sends without the "User-Token" header (GET and JSON POST "allow" paths).
    void allowWithoutToken(WebHost host, const QString& path) { m_openPaths.insert({host, path}); }
    // Pages for web views: any method, no signature, the handler's whole response.
    using PageHandler = std::function<HttpResponse(const WebCall&)>;
    void page(WebHost host, const QString& path, PageHandler handler);

    HttpResponse handle(WebHost host, const HttpRequest& request);

    // A large company's roster replies are made ahead on a thread of their own, as a real
    // server answers from prepared data; this waits until they are (true at once for a small
    // company) or the time runs out.
    bool waitUntilPrepared(int timeoutMs) const;

    // Bytes read and written by all web hosts so far.
    quint64 bytesIn() const;
    quint64 bytesOut() const;

    // The cloud-store switch and recall settings the settings request answers with.
    QJsonObject& serverSettings() { return m_serverSettings; }

    // The version check's answer (the company's "version" record until one is set) and the
    // parameters of every version check so far, oldest first.
    void setVersionReply(const QJsonObject& reply);
    QList<QMap<QString, QString>> versionChecks() const;

    // The user record of a sign-in reply.
    QJsonObject loginUserRecord(const DemoUser& user, const QString& token, const QString& securityToken) const;

private:
    void addRoutes();
    bool signatureValid(WebHost host, const QMap<QString, QString>& params) const;
    bool needsSecurityToken(WebHost host, const QString& path) const;

    QJsonObject login(const WebCall& call);
    QJsonObject imCredentials(const WebCall& call);
    QJsonObject securityToken(const WebCall& call);
    QJsonObject friends(const WebCall& call);
    QJsonObject isContact(const WebCall& call);
    QJsonObject colleagues(const WebCall& call);
    std::optional<QByteArray> preparedColleagues(const WebCall& call) const;
    std::optional<QByteArray> preparedDepartments(const WebCall& call) const;
    void prepareAhead();
    QJsonObject usersByImIds(const WebCall& call);
    QJsonObject departments(const WebCall& call);

    AccountBook& m_accounts;
    WebSecrets m_secrets;
    QJsonObject m_serverSettings;
    mutable std::mutex m_versionMutex;
    std::optional<QJsonObject> m_versionReply;
    QList<QMap<QString, QString>> m_versionChecks;
    QString m_rosterMarker;
    static constexpr qsizetype kSpellAheadAbove = 1000;
    std::thread m_speller;
    std::atomic<bool> m_stopSpelling{false};
    // The roster reply of each company in bytes, with the avatar revision it was made at.
    struct Prepared {
        mutable std::mutex mutex;
        mutable std::condition_variable cv;
        bool done = true;
        quint64 avatarRevision = 0;
        QHash<QString, QByteArray> colleagues;
        QHash<QString, QByteArray> departments;
    };
    Prepared m_prepared;
    static inline const QString kColleaguesPath = QStringLiteral("usercenter/app/IM/allow/checkoutNew.do");
    static inline const QString kDepartmentsPath = QStringLiteral("usercenter/app/IM/allow/getDeptsWithHierarchy.do");
    bool m_colleaguesRouteReplaced = false; // a test's handler answers instead
    bool m_departmentsRouteReplaced = false;
    std::map<WebHost, std::unique_ptr<HttpServer>> m_servers;
    std::map<std::pair<WebHost, QString>, Handler> m_routes;
    std::map<std::pair<WebHost, QString>, PageHandler> m_pages;
    std::set<std::pair<WebHost, QString>> m_openPaths;
};

// The record of a colleague in one company (the user's first company when none is named).
QJsonObject colleagueRecord(const DemoCompany& company, const DemoUser& user, const QString& avatar,
                            const QString& companyId = QString());
QJsonObject friendRecord(const DemoUser& user, quint32 friendshipId, const QString& avatar);
// The roster reply of one company: every colleague unless the client holds the marker.
QJsonObject colleaguesReply(const DemoCompany& company, const QString& companyId, const QString& marker,
                            const QString& clientMarker, const std::function<QString(quint32 imId)>& avatar);
// The department tree of one company, each node with the people in it and below it.
QJsonObject departmentsReply(const DemoCompany& company, const QString& companyId);

} // namespace velune::devserver
