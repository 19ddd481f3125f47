#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace velune::media {

// A session with the media server over its HTTP API: plugin handles, requests with or without
// a session description, and the events the server pushes, fetched by long polling. Main
// thread only.
class JanusClient : public QObject {
    Q_OBJECT
public:
    // The plugin's answer (plugindata.data) and the session description, if any.
    using Reply = std::function<void(const QJsonObject& data, const QJsonObject& jsep)>;
    using Failure = std::function<void(const QString& reason)>;
    using EventHandler = std::function<void(const QJsonObject& data, const QJsonObject& jsep)>;

    explicit JanusClient(const QUrl& server, QObject* parent = nullptr);
    ~JanusClient() override;

    // Opens the session; done(false) when the server does not answer.
    void connectSession(std::function<void(bool ok)> done);
    bool connected() const { return m_session != 0; }
    void attach(const QString& plugin, std::function<void(quint64 handle)> done, Failure failed = {});
    void detach(quint64 handle);
    // A plugin request: answered at once (synchronous requests) or by the event that carries
    // the transaction (asynchronous ones).
    void message(quint64 handle, const QJsonObject& body, const QJsonObject& jsep, Reply reply, Failure failed = {});
    // Events of a handle that answer no request of ours.
    void setEventHandler(quint64 handle, EventHandler handler) { m_handlers.insert(handle, std::move(handler)); }
    void setHangupHandler(quint64 handle, std::function<void()> handler) { m_hangups.insert(handle, std::move(handler)); }
    void destroySession();
    // Ends the session and deletes the client once the requests on their way are sent: deleting
    // it at once would drop them, and the server would keep the member until its session times out.
    void closeAndDelete();

private:
    void post(const QUrl& url, const QJsonObject& body, std::function<void(const QJsonObject&)> done);
    void poll();
    void dispatch(const QJsonObject& event);
    QString nextTransaction();
    QUrl sessionUrl() const;

    QUrl m_server;
    QNetworkAccessManager* m_network = nullptr;
    quint64 m_session = 0;
    quint64 m_counter = 0;
    QPointer<QNetworkReply> m_poll;
    int m_sending = 0;
    bool m_closing = false;
    struct Pending {
        Reply reply;
        Failure failed;
    };
    QHash<QString, Pending> m_pending;
    QHash<quint64, EventHandler> m_handlers;
    QHash<quint64, std::function<void()>> m_hangups;
};

} // namespace velune::media
