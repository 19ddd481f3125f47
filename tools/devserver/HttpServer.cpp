/*
 * A small HTTP/1.x server on Qt sockets, with parsers for form bodies. Bytes from a socket gather
 * in its connection's buffer; process cuts requests out of it one at a time, calls the handler and
 * sends the answer before looking at the next. A handler may return work for a thread pool
 * instead, and the connection then holds back later requests until the result is back on the
 * server's thread. Large bodies can go to a temporary file. Sending may drop the connection, so
 * code must look it up again afterwards.
 */
#include "devserver/HttpServer.h"

#include <QBuffer>
#include <QDir>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace velune::devserver {

namespace {

constexpr qsizetype kMaxHeadSize = 64 * 1024;

// Used only when a response brings no reason of its own.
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

// Replaces a header whatever its case, so a response holds one of each name; the spelling stored
// first stays.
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

// Only the work matters in such a response: process replaces the whole response with the one the
// work finally yields.
HttpResponse HttpResponse::later(Work work)
{
    HttpResponse r;
    r.offThread = std::move(work);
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
        // Plus signs become spaces before percent decoding; the other way round, an encoded plus
        // would be lost. "1+2%2B3" reads as "1 2+3".
        key.replace('+', ' ');
        value.replace('+', ' ');
        pairs.append({QString::fromUtf8(QByteArray::fromPercentEncoding(key)),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return pairs;
}

namespace {

// The first place at or after from where needle starts in the device; -1 when it does not.
qint64 findIn(QIODevice& device, const QByteArray& needle, qint64 from)
{
    constexpr qint64 kChunk = 1 << 20;
    if (!device.seek(from))
        return -1;
    QByteArray window;
    qint64 windowStart = from;
    while (true) {
        const QByteArray more = device.read(kChunk);
        if (more.isEmpty())
            return -1;
        window += more;
        const auto at = window.indexOf(needle);
        if (at >= 0)
            return windowStart + at;
        // Only a tail shorter than the needle can still begin a match.
        const qsizetype keep = std::min<qsizetype>(window.size(), needle.size() - 1);
        // windowStart is the device position of the window's first byte. With a 10-byte needle and
        // one full chunk, 9 bytes are kept and the start moves to 1048567, so a match at 1048570
        // that crosses the chunk border is found at index 3.
        windowStart += window.size() - keep;
        window = window.right(keep);
    }
}

QByteArray readAt(QIODevice& device, qint64 at, qint64 length)
{
    return device.seek(at) ? device.read(length) : QByteArray();
}

} // namespace

// Gives nothing for any malformed body, even when some parts were already read. Each part records
// where its data lies in the device; the bytes themselves are copied only up to inlineLimit, and a
// larger part has to be read through its offset and size.
std::optional<QList<FormPart>> parseMultipart(const QByteArray& contentType, QIODevice& body, qint64 inlineLimit)
{
    if (!contentType.trimmed().toLower().startsWith("multipart/form-data"))
        return std::nullopt;
    const auto boundary = headerParameter(contentType, "boundary");
    if (boundary.isEmpty())
        return std::nullopt;
    const QByteArray delimiter = "--" + boundary;
    QList<FormPart> parts;
    // Anything before the first delimiter is skipped.
    qint64 pos = findIn(body, delimiter, 0);
    if (pos < 0)
        return std::nullopt;
    while (true) {
        pos += delimiter.size();
        const QByteArray after = readAt(body, pos, 2);
        if (after == "--")
            return parts; // closing delimiter
        if (after != "\r\n")
            return std::nullopt;
        pos += 2;
        const auto headEnd = findIn(body, "\r\n\r\n", pos);
        if (headEnd < 0)
            return std::nullopt;
        FormPart part;
        // Splitting at the line feed leaves a carriage return on each line, which the trimming
        // removes.
        for (const auto& line : readAt(body, pos, headEnd - pos).split('\n')) {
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
        // The line break before a delimiter belongs to the delimiter, not to the data. If the data
        // "hi" starts at 49, the match is at 51 and the size is 2; pos then becomes 53, right on
        // the next dashes, where the loop expects it.
        const auto next = findIn(body, "\r\n" + delimiter, dataStart);
        if (next < 0)
            return std::nullopt;
        part.offset = dataStart;
        part.size = next - dataStart;
        if (part.size <= inlineLimit)
            part.data = readAt(body, dataStart, part.size);
        parts.append(part);
        pos = next + 2;
    }
}

std::optional<QList<FormPart>> parseMultipart(const QByteArray& contentType, const QByteArray& body)
{
    // QBuffer wants a byte array it may modify, hence the copy, which shares its bytes with the
    // original. With the highest possible limit each part carries its data inline.
    QByteArray shared = body;
    QBuffer device(&shared);
    device.open(QIODevice::ReadOnly);
    return parseMultipart(contentType, device, std::numeric_limits<qint64>::max());
}

// What is known about one open socket. The map owns it through a raw pointer, and taking it out of
// the map means the connection is finished, even if the socket is still sending its last bytes.
struct HttpServer::Connection {
    QByteArray buffer;
    bool headParsed = false;
    bool continueSent = false;
    qint64 bodyLength = 0;
    HttpRequest request;
    bool keepAlive = true;
    // The body of this request goes here as it arrives, and how much of it has.
    std::shared_ptr<QTemporaryFile> spool;
    qint64 spooled = 0;
    // An answer is being worked out off the main thread; further requests wait for it.
    bool answering = false;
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
    // Answers still being worked out are dropped, but their work is not cut off mid-write.
    m_workers.waitForDone();
}

// Bodies strictly longer than this go to a file in the folder; a negative number turns spooling
// off. The choice is made when a request's head is read, so a body already on its way is not
// affected.
void HttpServer::setSpoolBodiesAbove(qint64 bytes, const QString& folder)
{
    m_spoolAbove = bytes;
    m_spoolFolder = folder;
}

bool HttpServer::listen(const QHostAddress& address, quint16 port)
{
    return m_server->listen(address, port);
}

void HttpServer::close()
{
    m_server->close();
    // Works on a copy of the keys because the loop empties the map.
    const auto sockets = m_connections.keys();
    for (auto* socket : sockets) {
        delete m_connections.take(socket);
        // Comes before abort, which would otherwise run the disconnected handler; the cleanup is
        // done right here instead.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

bool HttpServer::isListening() const { return m_server->isListening(); }
QHostAddress HttpServer::address() const { return m_server->serverAddress(); }
quint16 HttpServer::port() const { return m_server->serverPort(); }
QString HttpServer::errorString() const { return m_server->errorString(); }

// A paused server stops taking bytes off its sockets, so a sender feels it as a peer that has
// stopped reading; without the small buffer Qt would keep reading the whole request into memory.
static constexpr qint64 kPausedReadBuffer = 64 * 1024;

void HttpServer::onNewConnection()
{
    // One signal can stand for several waiting connections, so the queue is emptied.
    while (auto* socket = m_server->nextPendingConnection()) {
        m_connections.insert(socket, new Connection);
        if (m_paused)
            socket->setReadBufferSize(kPausedReadBuffer);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // After send has dropped the connection, take finds nothing and gives null, and
            // deleting null does nothing. The socket itself still has to be released here.
            delete m_connections.take(socket);
            socket->deleteLater();
        });
    }
}

void HttpServer::setPaused(bool paused)
{
    m_paused = paused;
    // A size of 0 means no limit in Qt.
    for (QTcpSocket* socket : m_connections.keys())
        socket->setReadBufferSize(paused ? kPausedReadBuffer : 0);
    if (paused)
        return;
    // Bytes that arrived during the pause already had their signal, so they must be picked up by
    // hand. The key list is a copy, as handling a request may remove connections; onReadyRead
    // looks each one up again and ignores those gone.
    for (QTcpSocket* socket : m_connections.keys())
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
}

// Counts what Qt has received but the server has not taken, as happens during a pause. Bytes
// already moved to a connection's buffer are not included.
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
    // While an answer is being worked out, bytes are still taken and counted; process then returns
    // at once and they wait in the buffer.
    const QByteArray bytes = socket->readAll();
    m_bytesIn += quint64(bytes.size());
    c->buffer.append(bytes);
    process(socket);
}

// Handles as many complete requests as the buffer holds and returns when more bytes are needed.
// headParsed remembers across calls that the head is done and only the body is awaited. Each error
// path sends with keepAlive false, which deletes the connection, so c must not be touched after
// it.
void HttpServer::process(QTcpSocket* socket)
{
    auto* c = m_connections.value(socket);
    while (c && !c->answering) {
        if (!c->headParsed) {
            const auto end = c->buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                // No end of the head within 64 KiB: without this limit a sender that never
                // finishes its head would grow the buffer endlessly.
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
            // The path is decoded for the handler, but the query goes to QUrlQuery still encoded,
            // so an encoded ampersand or equals sign inside a value is not taken for a separator.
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
            // HTTP/1.1 keeps the connection unless told to close; for other versions the client
            // has to ask for it.
            c->keepAlive = requestLine[2] == "HTTP/1.1" ? connection != "close" : connection == "keep-alive";
            // The body's end is found by Content-Length alone, so a chunked body could not be told
            // from the next request.
            if (c->request.header("transfer-encoding").toLower().contains("chunked")) {
                send(socket, HttpResponse::text(501, "chunked bodies are not accepted"), false, false);
                return;
            }
            bool ok = true;
            // No header means no body. Text that is not a whole number clears ok and is refused,
            // as is a negative length.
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
            c->spooled = 0;
            c->spool.reset();
            if (m_spoolAbove >= 0 && c->bodyLength > m_spoolAbove) {
                c->spool = std::make_shared<QTemporaryFile>(QDir(m_spoolFolder).filePath(QStringLiteral("body-XXXXXX")));
                if (!c->spool->open()) {
                    send(socket, HttpResponse::text(500, "body not spooled"), false, false);
                    return;
                }
            }
        }
        // The client is waiting for permission to send its body. It is given once, and only if no
        // body byte has arrived, since a client that already sends needs none.
        if (c->bodyLength > 0 && !c->continueSent && c->buffer.isEmpty() && c->spooled == 0
            && c->request.header("expect").toLower() == "100-continue") {
            socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            c->continueSent = true;
        }
        if (c->spool) {
            // Takes only what this body still lacks: with 90 of 100 bytes spooled and 30 in the
            // buffer it writes 10, and the other 20 begin the next request.
            const qint64 take = std::min<qint64>(c->bodyLength - c->spooled, c->buffer.size());
            if (take > 0 && c->spool->write(c->buffer.constData(), take) != take) {
                send(socket, HttpResponse::text(500, "body not spooled"), false, false);
                return;
            }
            c->buffer.remove(0, take);
            c->spooled += take;
            if (c->spooled < c->bodyLength)
                return;
            // Closing flushes the data so the handler can open the file from the start. The file
            // itself lasts as long as someone holds the shared pointer.
            c->spool->close();
            c->request.bodyFile = std::move(c->spool);
        } else {
            if (c->buffer.size() < c->bodyLength)
                return;
            c->request.body = c->buffer.left(c->bodyLength);
            c->buffer.remove(0, c->bodyLength);
        }
        // The connection is made ready for the next head before the handler runs, and the request
        // is moved out of it, so the handler's request does not depend on the connection staying
        // alive.
        c->headParsed = false;
        const auto request = std::move(c->request);
        c->request = HttpRequest{};
        const bool keepAlive = c->keepAlive;
        const bool headOnly = request.method == "HEAD";
        auto response = m_handler ? m_handler(request) : HttpResponse::text(404, "no handler");
        if (response.offThread) {
            c->answering = true;
            const QPointer<QTcpSocket> guarded(socket);
            // The work runs on a pool thread and returns a function, which is queued to the
            // server's thread and builds the response there. The connection map and the socket are
            // used only in that second step; the worker merely carries the guarded pointer, which
            // turns null if the socket is deleted.
            m_workers.start([this, guarded, keepAlive, headOnly, work = std::move(response.offThread)] {
                auto finish = work();
                QMetaObject::invokeMethod(this, [this, guarded, keepAlive, headOnly, finish = std::move(finish)] {
                    const HttpResponse result = finish ? finish() : HttpResponse::text(500, "no answer");
                    // A peer that left meanwhile still had its request carried out.
                    if (!guarded || !m_connections.contains(guarded))
                        return;
                    // Must be cleared before process is called, or its loop would stop at once and
                    // requests waiting in the buffer would stay there.
                    m_connections.value(guarded)->answering = false;
                    send(guarded, result, keepAlive, headOnly);
                    if (keepAlive && m_connections.contains(guarded))
                        process(guarded);
                }, Qt::QueuedConnection);
            });
            return;
        }
        send(socket, response, keepAlive, headOnly);
        // Even with keepAlive, send drops the connection when it cuts a body short, so the map is
        // asked before going on.
        if (!keepAlive || !m_connections.contains(socket))
            return;
        c = m_connections.value(socket);
    }
}

// Writes one response and does the closing too: after a call with keepAlive false, or one that cut
// the body, the connection entry is gone. For HEAD the length of the full body is still announced,
// but no body follows.
void HttpServer::send(QTcpSocket* socket, const HttpResponse& response, bool keepAlive, bool headOnly)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
        + (response.reason.isEmpty() ? reasonPhrase(response.status) : response.reason) + "\r\n";
    for (const auto& [name, value] : response.headers) {
        // Both are written below from the actual body and keepAlive; a second, different value
        // would confuse the client about where the answer ends.
        if (name.compare("content-length", Qt::CaseInsensitive) == 0 || name.compare("connection", Qt::CaseInsensitive) == 0)
            continue;
        out += name + ": " + value + "\r\n";
    }
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    socket->write(out);
    m_bytesOut += quint64(out.size());
    // A negative cutAfter, or one not below the body size, sends everything. With a body of 1000
    // and cutAfter 400 the header promises 1000 bytes, 400 are sent and the connection closes, so
    // the client sees a broken transfer.
    const bool cut = !headOnly && response.cutAfter >= 0 && response.cutAfter < response.body.size();
    if (!headOnly) {
        // Written on its own: large objects are not copied once more behind the header.
        const QByteArray body = cut ? response.body.left(response.cutAfter) : response.body;
        socket->write(body);
        m_bytesOut += quint64(body.size());
    }
    if (!keepAlive || cut) {
        delete m_connections.take(socket);
        // Unlike abort, this lets the bytes already written go out before the socket closes; the
        // disconnected handler then releases the socket.
        socket->disconnectFromHost();
    }
}

} // namespace velune::devserver
