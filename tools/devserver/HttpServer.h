#pragma once

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace velune::devserver {

struct HttpRequest {
    QByteArray method;
    QString path;         // decoded, without the query
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    // Set instead of body when the server spools large bodies: the whole body in a closed
    // temporary file, removed with the last reference.
    std::shared_ptr<QFile> bodyFile;
    QHostAddress localAddress;
    quint16 localPort = 0;

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

struct HttpResponse {
    int status = 200;
    QByteArray reason;                           // empty: the usual phrase for the status
    QList<QPair<QByteArray, QByteArray>> headers; // Content-Length and Connection are added
    QByteArray body;
    // Tests of broken transfers: only this many body bytes go out, then the connection closes.
    qint64 cutAfter = -1;
    // Work too long for the main thread: it runs on a worker, and what it returns runs back on
    // the main thread and gives the answer. The connection reads no further request meanwhile.
    using Work = std::function<std::function<HttpResponse()>()>;
    Work offThread;

    void setHeader(const QByteArray& name, const QByteArray& value);
    static HttpResponse json(const QByteArray& body, int status = 200);
    static HttpResponse text(int status, const QByteArray& body);
    static HttpResponse later(Work work);
};

// One part of a multipart/form-data body.
struct FormPart {
    QByteArray name;
    QByteArray fileName;
    QByteArray contentType;
    QByteArray data;
    // Where the data lies in the body; a part above the caller's limit has no data, only these.
    qint64 offset = 0;
    qint64 size = 0;
};

// Parses "a=1&b=2" (form-urlencoded, '+' as blank) into ordered pairs.
QList<QPair<QString, QString>> parseFormUrlEncoded(const QByteArray& body);
// Splits a multipart/form-data body; nothing when the content type or body is malformed.
std::optional<QList<FormPart>> parseMultipart(const QByteArray& contentType, const QByteArray& body);
// The same over a body on a device read piecewise; parts longer than inlineLimit keep no data.
std::optional<QList<FormPart>> parseMultipart(const QByteArray& contentType, QIODevice& body, qint64 inlineLimit);

// A small HTTP/1.1 server for loopback peers: keep-alive, Content-Length bodies,
// "Expect: 100-continue". Chunked request bodies are refused. Large bodies can be spooled to
// disk as they arrive and answers worked out off the main thread, so a big upload holds
// neither the memory nor the event loop.
class HttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit HttpServer(Handler handler, QObject* parent = nullptr);
    ~HttpServer() override;

    bool listen(const QHostAddress& address, quint16 port);
    void close();
    bool isListening() const;
    QHostAddress address() const;
    quint16 port() const;
    QString errorString() const;

    void setMaxBodySize(qint64 bytes) { m_maxBody = bytes; }
    // Bodies longer than this go to a temporary file in folder (HttpRequest::bodyFile);
    // negative: every body stays in memory.
    void setSpoolBodiesAbove(qint64 bytes, const QString& folder);
    // While paused, requests are received but not read, so clients wait for their answers
    // (an upload stays in flight); resuming answers what arrived meanwhile.
    void setPaused(bool paused);
    // Bytes read from and written to every connection so far.
    quint64 bytesIn() const { return m_bytesIn; }
    quint64 bytesOut() const { return m_bytesOut; }
    // Bytes received and not yet read (while paused).
    qint64 bytesWaiting() const;

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void process(QTcpSocket* socket);
    void send(QTcpSocket* socket, const HttpResponse& response, bool keepAlive, bool headOnly);

    Handler m_handler;
    QTcpServer* m_server;
    QHash<QTcpSocket*, Connection*> m_connections;
    qint64 m_maxBody = 512LL * 1024 * 1024;
    qint64 m_spoolAbove = -1;
    QString m_spoolFolder;
    QThreadPool m_workers;
    bool m_paused = false;
    quint64 m_bytesIn = 0;
    quint64 m_bytesOut = 0;
};

} // namespace velune::devserver
