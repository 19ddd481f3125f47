#include "devserver/HttpServer.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace velune::devserver {

namespace {

constexpr qsizetype kMaxHeadSize = 64 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 614: return "File Exists";
    default: return "Status";
    }
}

// The value of one parameter of a header such as `multipart/form-data; boundary=x`.
QByteArray headerParameter(const QByteArray& header, const QByteArray& name)
{
    for (auto part : header.split(';')) {
        part = part.trimmed();
        const auto eq = part.indexOf('=');
        if (eq < 0 || part.left(eq).trimmed().toLower() != name)
            continue;
        auto value = part.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

} // namespace

void HttpResponse::setHeader(const QByteArray& name, const QByteArray& value)
{
    for (auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    headers.append({name, value});
}

HttpResponse HttpResponse::json(const QByteArray& body, int status)
{
    HttpResponse r;
    r.status = status;
    r.body = body;
    r.setHeader("Content-Type", "application/json;charset=utf-8");
    return r;
}

HttpResponse HttpResponse::text(int status, const QByteArray& body)
{
    HttpResponse r;
    r.status = status;
    r.body = body;
    r.setHeader("Content-Type", "text/plain;charset=utf-8");
    return r;
}

QList<QPair<QString, QString>> parseFormUrlEncoded(const QByteArray& body)
{
    QList<QPair<QString, QString>> pairs;
    for (const auto& item : body.split('&')) {
        if (item.isEmpty())
            continue;
        const auto eq = item.indexOf('=');
        auto key = eq < 0 ? item : item.left(eq);
        auto value = eq < 0 ? QByteArray() : item.mid(eq + 1);
        key.replace('+', ' ');
        value.replace('+', ' ');
        pairs.append({QString::fromUtf8(QByteArray::fromPercentEncoding(key)),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return pairs;
}

std::optional<QList<FormPart>> parseMultipart(const QByteArray& contentType, const QByteArray& body)
{
    if (!contentType.trimmed().toLower().startsWith("multipart/form-data"))
        return std::nullopt;
    const auto boundary = headerParameter(contentType, "boundary");
    if (boundary.isEmpty())
        return std::nullopt;
    const QByteArray delimiter = "--" + boundary;
    QList<FormPart> parts;
    qsizetype pos = body.indexOf(delimiter);
    if (pos < 0)
        return std::nullopt;
    while (true) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--")
            return parts; // closing delimiter
        if (body.mid(pos, 2) != "\r\n")
            return std::nullopt;
        pos += 2;
        const auto headEnd = body.indexOf("\r\n\r\n", pos);
        if (headEnd < 0)
            return std::nullopt;
        FormPart part;
        for (const auto& line : body.mid(pos, headEnd - pos).split('\n')) {
            const auto colon = line.indexOf(':');
            if (colon < 0)
                continue;
            const auto name = line.left(colon).trimmed().toLower();
            const auto value = line.mid(colon + 1).trimmed();
            if (name == "content-disposition") {
                part.name = headerParameter(value, "name");
                part.fileName = headerParameter(value, "filename");
            } else if (name == "content-type") {
                part.contentType = value;
            }
        }
        const auto dataStart = headEnd + 4;
        const auto next = body.indexOf("\r\n" + delimiter, dataStart);
        if (next < 0)
            return std::nullopt;
        part.data = body.mid(dataStart, next - dataStart);
        parts.append(part);
        pos = next + 2;
    }
}

struct HttpServer::Connection {
    QByteArray buffer;
    bool headParsed = false;
    bool continueSent = false;
    qint64 bodyLength = 0;
    HttpRequest request;
    bool keepAlive = true;
};

HttpServer::HttpServer(Handler handler, QObject* parent)
    : QObject(parent)
    , m_handler(std::move(handler))
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
}

HttpServer::~HttpServer()
{
    close();
}

bool HttpServer::listen(const QHostAddress& address, quint16 port)
{
    return m_server->listen(address, port);
}

void HttpServer::close()
{
    m_server->close();
    const auto sockets = m_connections.keys();
    for (auto* socket : sockets) {
        delete m_connections.take(socket);
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

bool HttpServer::isListening() const { return m_server->isListening(); }
QHostAddress HttpServer::address() const { return m_server->serverAddress(); }
quint16 HttpServer::port() const { return m_server->serverPort(); }
QString HttpServer::errorString() const { return m_server->errorString(); }

void HttpServer::onNewConnection()
{
    while (auto* socket = m_server->nextPendingConnection()) {
        m_connections.insert(socket, new Connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            delete m_connections.take(socket);
            socket->deleteLater();
        });
    }
}

void HttpServer::setPaused(bool paused)
{
    m_paused = paused;
    if (paused)
        return;
    for (QTcpSocket* socket : m_connections.keys())
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
}

qint64 HttpServer::bytesWaiting() const
{
    qint64 n = 0;
    for (QTcpSocket* socket : m_connections.keys())
        n += socket->bytesAvailable();
    return n;
}

void HttpServer::onReadyRead(QTcpSocket* socket)
{
    auto* c = m_connections.value(socket);
    if (!c || m_paused)
        return;
    const QByteArray bytes = socket->readAll();
    m_bytesIn += quint64(bytes.size());
    c->buffer.append(bytes);
    while (true) {
        if (!c->headParsed) {
            const auto end = c->buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                if (c->buffer.size() > kMaxHeadSize) {
                    send(socket, HttpResponse::text(431, "request head too large"), false, false);
                    return;
                }
                return;
            }
            const auto lines = c->buffer.left(end).split('\n');
            c->buffer.remove(0, end + 4);
            const auto requestLine = lines.value(0).trimmed().split(' ');
            if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
                send(socket, HttpResponse::text(400, "bad request line"), false, false);
                return;
            }
            c->request = HttpRequest{};
            c->request.method = requestLine[0].toUpper();
            const QUrl url(QString::fromLatin1(requestLine[1]), QUrl::TolerantMode);
            c->request.path = url.path(QUrl::FullyDecoded);
            c->request.query = QUrlQuery(url.query(QUrl::FullyEncoded));
            c->request.localAddress = socket->localAddress();
            c->request.localPort = socket->localPort();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const auto colon = lines[i].indexOf(':');
                if (colon <= 0)
                    continue;
                c->request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            const auto connection = c->request.header("connection").toLower();
            c->keepAlive = requestLine[2] == "HTTP/1.1" ? connection != "close" : connection == "keep-alive";
            if (c->request.header("transfer-encoding").toLower().contains("chunked")) {
                send(socket, HttpResponse::text(501, "chunked bodies are not accepted"), false, false);
                return;
            }
            bool ok = true;
            const auto lengthHeader = c->request.header("content-length");
            c->bodyLength = lengthHeader.isEmpty() ? 0 : lengthHeader.toLongLong(&ok);
            if (!ok || c->bodyLength < 0) {
                send(socket, HttpResponse::text(400, "bad content length"), false, false);
                return;
            }
            if (c->bodyLength > m_maxBody) {
                send(socket, HttpResponse::text(413, "body too large"), false, false);
                return;
            }
            c->headParsed = true;
            c->continueSent = false;
        }
        if (c->bodyLength > 0 && !c->continueSent && c->buffer.isEmpty()
            && c->request.header("expect").toLower() == "100-continue") {
            socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            c->continueSent = true;
        }
        if (c->buffer.size() < c->bodyLength)
            return;
        c->request.body = c->buffer.left(c->bodyLength);
        c->buffer.remove(0, c->bodyLength);
        c->headParsed = false;
        const auto request = std::move(c->request);
        const bool keepAlive = c->keepAlive;
        const auto response = m_handler ? m_handler(request) : HttpResponse::text(404, "no handler");
        send(socket, response, keepAlive, request.method == "HEAD");
        if (!keepAlive || !m_connections.contains(socket))
            return;
    }
}

void HttpServer::send(QTcpSocket* socket, const HttpResponse& response, bool keepAlive, bool headOnly)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
        + (response.reason.isEmpty() ? reasonPhrase(response.status) : response.reason) + "\r\n";
    for (const auto& [name, value] : response.headers) {
        if (name.compare("content-length", Qt::CaseInsensitive) == 0 || name.compare("connection", Qt::CaseInsensitive) == 0)
            continue;
        out += name + ": " + value + "\r\n";
    }
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    socket->write(out);
    m_bytesOut += quint64(out.size());
    const bool cut = !headOnly && response.cutAfter >= 0 && response.cutAfter < response.body.size();
    if (!headOnly) {
        // Written on its own: large objects are not copied once more behind the header.
        const QByteArray body = cut ? response.body.left(response.cutAfter) : response.body;
        socket->write(body);
        m_bytesOut += quint64(body.size());
    }
    if (!keepAlive || cut) {
        delete m_connections.take(socket);
        socket->disconnectFromHost();
    }
}

} // namespace velune::devserver
