#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace velune {

class ReplyDocument;

// Why a web call failed: the network's error code, the HTTP status, or a reply the client
// does not accept (content type, not a JSON object).
struct WebError {
    enum Kind { Network, Timeout, HttpStatus, ContentType, NotJson, Cancelled };
    Kind kind = Network;
    int code = 0; // QNetworkReply::NetworkError, or the HTTP status for HttpStatus
    QString message;
};

using WebSuccess = std::function<void(const QJsonObject& reply)>;
using WebFailure = std::function<void(const WebError& error)>;
// The reply, and when it was large enough to be parsed aside, its parsed document, which holds
// the members the call kept out of the reply.
using WebDocumentSuccess =
    std::function<void(const QJsonObject& reply, std::shared_ptr<const ReplyDocument> document)>;

// A started call; cancelling ends it in the failure callback unless it has ended already.
class WebTask {
public:
    virtual ~WebTask() = default;
    virtual void cancel() = 0;
    virtual bool isFinished() const = 0;
};
using WebTaskPtr = std::shared_ptr<WebTask>;

// The back end's hosts, as configured under "web" in the deployment settings.
enum class WebHostKind { UserCenter, Oa, Business, CustomerService, VersionCheck, KeyStore };

// The one door to the web back end. Every call is signed, sent from the main thread and
// completes exactly once, on the main queue, in its success or its failure callback.
class GKHttpModule : public QObject {
    Q_OBJECT
public:
    static GKHttpModule& shareInstance();

    // Base address of a host kind ("web.<kind>.url"), e.g. "https://uc.example/".
    static QString baseUrl(WebHostKind kind);

    // Signed form POST; user-centre and OA calls carry the token header and, on a "code" of
    // the text "404", refresh the security token and are sent once more.
    static WebTaskPtr httpsPostWithUrl(const QString& url, const QVariantMap& params, WebSuccess success = {},
                                       WebFailure failure = {});
    // httpsPostWithUrl for a reply with a large member (a company's staff list): when the reply
    // is parsed aside, the named top-level members are left out of the reply's object, for the
    // caller to read from the document off the main thread; otherwise the object holds them.
    static WebTaskPtr httpsPostWithUrlKeeping(const QString& url, const QVariantMap& params, const QStringList& members,
                                              WebDocumentSuccess success, WebFailure failure = {});
    // The retry: the given fields unchanged, the token header whenever a token exists.
    static WebTaskPtr reHttpsPostWithUrl(const QString& url, const QVariantMap& fields, WebSuccess success = {},
                                         WebFailure failure = {});
    // Signed form POST without token header or retry, for the security-token fetch.
    static WebTaskPtr httpsUserCenterTokenPOST(const QString& url, const QVariantMap& params, WebSuccess success = {},
                                               WebFailure failure = {});
    // Signed POST with a JSON body.
    static WebTaskPtr httpsPostJsonRequestWithUrl(const QString& url, const QVariantMap& params,
                                                  WebSuccess success = {}, WebFailure failure = {});
    // Signed GET, the fields in the query string.
    static WebTaskPtr httpsGetJsonRequestWithUrl(const QString& url, const QVariantMap& params,
                                                 WebSuccess success = {}, WebFailure failure = {});
    // The key store: the text is the whole body; JSON replies only; 10 s.
    static WebTaskPtr httpsKeystorePOST(const QString& url, const QString& parameter, WebSuccess success = {},
                                        WebFailure failure = {});

    // Base64 of the AES-128-CBC encryption of the text under the envelope key; null for an
    // empty text or a failure.
    static QString aesEncrypt(const QString& text);
    // {"c_data": the envelope of the parameters' compact JSON}; empty when it cannot be built.
    static QVariantMap envelope(const QJsonObject& params);

    // The five signature fields for a URL, the caller's parameters on top.
    static QVariantMap signedFields(const QString& url, const QVariantMap& params);
    // Whether a first form POST to the URL carries the "User-Token" header.
    static bool sendsTokenHeader(const QString& url);
    // The header's value: {"id": user-centre id ("" for none or "null"), "sectoken": token}.
    static QByteArray userTokenHeader(const QString& userCenterId, const QString& secToken);
    // "a;q=1, b;q=0.9, ...", at most six entries.
    static QString acceptLanguage(const QStringList& preferred);
    // "VeluneMac/<version> (MacOS;<model>;<os version>)" in ASCII.
    static QString clientUserAgent();
    static QString hardwareModel();

    // The 32-bit draws behind "random" (tests); an empty function restores the system source.
    static void setRandomSource(std::function<quint32()> source);

    // Calls not yet completed and released (shutdown and tests wait for none).
    static int liveCalls();

    QNetworkAccessManager& network();

private:
    GKHttpModule();
    QNetworkAccessManager* m_network = nullptr;
};

} // namespace velune
