/*
 * Speaks the Janus HTTP protocol in two directions: post() sends requests, and poll() keeps one
 * long GET open for what the server pushes. connectSession() has to succeed first, as its session
 * id forms the address of later requests and starts the polling. message() files its callbacks in
 * m_pending under a transaction id. dispatch() finds them again, whether the answer came with the
 * POST or through the poll, and passes events with no waiting request to the handler of the
 * sending plugin handle.
 */
#include "meetings/media/JanusClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>

namespace velune::media {

JanusClient::JanusClient(const QUrl& server, QObject* parent) : QObject(parent), m_server(server)
{
    m_network = new QNetworkAccessManager(this);
}

JanusClient::~JanusClient()
{
    // abort() finishes the reply as cancelled, which the handler in poll() takes as the end of the
    // loop.
    if (m_poll)
        m_poll->abort();
}

QString JanusClient::nextTransaction()
{
    // The counter keeps ids distinct within one client, and the random part sets clients apart.
    // With the counter at 2 and a random 0x1a2b the result is "3-00001a2b".
    return QStringLiteral("%1-%2").arg(++m_counter).arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0'));
}

QUrl JanusClient::sessionUrl() const
{
    // With a server path of /janus and session 42 the path becomes /janus/42; message() and
    // detach() append the handle to it.
    QUrl url = m_server;
    url.setPath(m_server.path() + QStringLiteral("/%1").arg(m_session));
    return url;
}

void JanusClient::post(const QUrl& url, const QJsonObject& body, std::function<void(const QJsonObject&)> done)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(15000);
    QNetworkReply* reply = m_network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // Counts the POSTs under way, without the long poll; closeAndDelete() holds the deletion back
    // until it falls to 0.
    ++m_sending;
    connect(reply, &QNetworkReply::finished, this, [this, reply, done] {
        reply->deleteLater();
        // The deletion waits for the event loop, so the rest of this handler can still use the
        // object.
        if (--m_sending == 0 && m_closing)
            deleteLater();
        // A transport error takes the shape of a Janus error answer, so connectSession() and
        // attach() test one thing: anything but "success" is a failure. A body that isn't JSON
        // gives an empty object and fails the same way.
        QJsonObject answer;
        if (reply->error() == QNetworkReply::NoError)
            answer = QJsonDocument::fromJson(reply->readAll()).object();
        else
            answer = {{QStringLiteral("janus"), QStringLiteral("error")},
                      {QStringLiteral("error"), QJsonObject{{QStringLiteral("reason"), reply->errorString()}}}};
        if (done)
            done(answer);
    });
}

void JanusClient::connectSession(std::function<void(bool)> done)
{
    post(m_server, {{QStringLiteral("janus"), QStringLiteral("create")}, {QStringLiteral("transaction"), nextTransaction()}},
         [this, done](const QJsonObject& answer) {
             if (answer.value(QStringLiteral("janus")).toString() != QLatin1String("success")) {
                 if (done)
                     done(false);
                 return;
             }
             m_session = quint64(answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("id")).toInteger());
             // Polling starts before done runs, so events are already being fetched when the
             // caller attaches a handle. An answer without an id leaves the session at 0: poll()
             // returns at once and done gets false.
             poll();
             if (done)
                 done(m_session != 0);
         });
}

void JanusClient::attach(const QString& plugin, std::function<void(quint64)> done, Failure failed)
{
    post(sessionUrl(),
         {{QStringLiteral("janus"), QStringLiteral("attach")}, {QStringLiteral("plugin"), plugin},
          {QStringLiteral("transaction"), nextTransaction()}},
         [done, failed](const QJsonObject& answer) {
             if (answer.value(QStringLiteral("janus")).toString() != QLatin1String("success")) {
                 if (failed)
                     failed(answer.value(QStringLiteral("error")).toObject().value(QStringLiteral("reason")).toString());
                 return;
             }
             if (done)
                 done(quint64(answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("id")).toInteger()));
         });
}

void JanusClient::detach(quint64 handle)
{
    // The handlers go even without a session, so an event still on its way for this handle finds
    // nobody to call.
    m_handlers.remove(handle);
    m_hangups.remove(handle);
    if (!m_session || !handle)
        return;
    QUrl url = sessionUrl();
    url.setPath(url.path() + QStringLiteral("/%1").arg(handle));
    post(url, {{QStringLiteral("janus"), QStringLiteral("detach")}, {QStringLiteral("transaction"), nextTransaction()}}, {});
}

void JanusClient::message(quint64 handle, const QJsonObject& body, const QJsonObject& jsep, Reply reply, Failure failed)
{
    if (!m_session) {
        if (failed)
            failed(QStringLiteral("no session"));
        return;
    }
    const QString transaction = nextTransaction();
    QJsonObject request{{QStringLiteral("janus"), QStringLiteral("message")}, {QStringLiteral("body"), body},
                        {QStringLiteral("transaction"), transaction}};
    if (!jsep.isEmpty())
        request.insert(QStringLiteral("jsep"), jsep);
    // Registered before the POST leaves, because the event with the answer can come through the
    // poll ahead of the POST's own reply.
    m_pending.insert(transaction, {std::move(reply), std::move(failed)});
    QUrl url = sessionUrl();
    url.setPath(url.path() + QStringLiteral("/%1").arg(handle));
    QPointer<JanusClient> self(this);
    post(url, request, [self, transaction](const QJsonObject& answer) {
        if (!self)
            return;
        const QString kind = answer.value(QStringLiteral("janus")).toString();
        // An ack only confirms receipt, so the entry stays in m_pending. A synchronous answer goes
        // through dispatch() right here and takes the same path as an event.
        if (kind == QLatin1String("ack"))
            return; // the event follows
        self->dispatch(answer);
    });
}

void JanusClient::poll()
{
    if (!m_session)
        return;
    QUrl url = sessionUrl();
    url.setQuery(QStringLiteral("maxev=10"));
    QNetworkRequest request(url);
    // The server holds this request open until it has something to send, hence a far longer limit
    // than the 15 s in post().
    request.setTransferTimeout(70000);
    QNetworkReply* reply = m_network->get(request);
    m_poll = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (reply->error() == QNetworkReply::OperationCanceledError || !m_session)
            return;
        const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
        if (document.isArray())
            for (const QJsonValue& event : document.array())
                dispatch(event.toObject());
        else if (document.isObject())
            dispatch(document.object());
        // Asking again only after the events are handled keeps their order and leaves one poll
        // running at a time. If a handler destroyed the session, poll() sees 0 and stops.
        poll();
    });
}

void JanusClient::dispatch(const QJsonObject& event)
{
    const QString kind = event.value(QStringLiteral("janus")).toString();
    const QString transaction = event.value(QStringLiteral("transaction")).toString();
    const quint64 sender = quint64(event.value(QStringLiteral("sender")).toInteger());
    if (kind == QLatin1String("keepalive") || kind == QLatin1String("ack"))
        return;
    if (kind == QLatin1String("hangup")) {
        // value() gives a copy, so the handler may detach its own handle, which removes the table
        // entry, while it runs.
        if (const auto handler = m_hangups.value(sender))
            handler();
        return;
    }
    const QJsonObject data = event.value(QStringLiteral("plugindata")).toObject().value(QStringLiteral("data")).toObject();
    const QJsonObject jsep = event.value(QStringLiteral("jsep")).toObject();
    if (!transaction.isEmpty() && m_pending.contains(transaction)) {
        // Taken out before the callback runs, as that may send new messages or destroy the
        // session. A second event with the same transaction finds no entry and goes to the event
        // handler.
        const Pending pending = m_pending.take(transaction);
        // Errors come at two levels: the server's own carry an object with a reason, those of a
        // plugin a string inside its data. Without a failure callback the reply callback is called
        // in its place.
        if (kind == QLatin1String("error") || data.contains(QStringLiteral("error"))) {
            const QString reason = kind == QLatin1String("error")
                                       ? event.value(QStringLiteral("error")).toObject().value(QStringLiteral("reason")).toString()
                                       : data.value(QStringLiteral("error")).toString();
            if (pending.failed)
                pending.failed(reason);
            else if (pending.reply)
                pending.reply(data, jsep);
            return;
        }
        if (pending.reply)
            pending.reply(data, jsep);
        return;
    }
    if (kind == QLatin1String("event"))
        if (const auto handler = m_handlers.value(sender))
            handler(data, jsep);
}

void JanusClient::destroySession()
{
    if (m_poll)
        m_poll->abort();
    // Has to precede the reset of m_session, from which sessionUrl() is built.
    if (m_session)
        post(sessionUrl(), {{QStringLiteral("janus"), QStringLiteral("destroy")}, {QStringLiteral("transaction"), nextTransaction()}}, {});
    m_session = 0;
    // Requests still waiting are dropped without a call to their reply or failure callback.
    m_pending.clear();
    m_handlers.clear();
    m_hangups.clear();
}

void JanusClient::closeAndDelete()
{
    // With a session open, the destroy request raises m_sending to at least 1, and the last POST
    // to finish deletes the client.
    destroySession();
    m_closing = true;
    // Still sending when the application ends: it goes with the application.
    if (!parent())
        setParent(QCoreApplication::instance());
    if (m_sending == 0)
        deleteLater();
}

} // namespace velune::media
