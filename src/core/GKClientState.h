#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <mutex>

namespace velune {

// Where the client stands: IM login state, network, loaded data sets and the IM user id.
// Every setter notifies its observers with the new and the old value, also when unchanged.
class GKClientState : public QObject {
    Q_OBJECT
    Q_PROPERTY(quint64 userState READ userState WRITE setUserState NOTIFY userStateChanged)
    Q_PROPERTY(quint64 networkState READ networkState WRITE setNetworkState NOTIFY networkStateChanged)
    Q_PROPERTY(quint64 socketState READ socketState WRITE setSocketState NOTIFY socketStateChanged)
    Q_PROPERTY(quint64 dataState READ dataState WRITE setDataState NOTIFY dataStateChanged)
    Q_PROPERTY(QString userID READ userID WRITE setUserID NOTIFY userIDChanged)
    Q_PROPERTY(QString msfsURL READ msfsURL WRITE setMsfsURL NOTIFY msfsURLChanged)
    Q_PROPERTY(QString discoverURL READ discoverURL WRITE setDiscoverURL NOTIFY discoverURLChanged)
public:
    enum UserState : quint64 {
        UserOnline = 0,
        UserKickedReason1 = 1,
        UserKickedReason2 = 2,
        UserOffline = 3,
        UserLoggedOut = 4,
        UserLoggingIn = 5,
    };
    enum NetworkState : quint64 { NetworkWiFi = 0, NetworkMobile = 1, NetworkNone = 3 };
    enum DataState : quint64 {
        DataLocalUsers = 0x01,
        DataServerUsers = 0x02,
        DataLocalGroups = 0x04,
        DataTemporaryGroups = 0x08,
        DataLocalSessions = 0x20,
        DataServerSessions = 0x40,
        // The login's unread counts have been answered, or will not be asked for.
        DataServerUnread = 0x80,
    };

    static GKClientState& shareInstance();

    quint64 userState() const;
    quint64 networkState() const;
    quint64 socketState() const;
    quint64 dataState() const;
    QString userID() const;
    QString msfsURL() const;
    QString discoverURL() const;

    // Storing offline (3) first clears dataState, with notification.
    void setUserState(quint64 state);
    void setUseStateWithoutObserver(quint64 state);
    void setNetworkState(quint64 state);
    void setSocketState(quint64 state);
    void setDataState(quint64 state);
    void setUserID(const QString& userID);
    void setMsfsURL(const QString& url);
    void setDiscoverURL(const QString& url);

    bool isOffline() const;

    void n_receiveReachabilityChangedNotification();

    // Tests reset the shared state between cases.
    void resetForTesting();

signals:
    void userStateChanged(quint64 newValue, quint64 oldValue);
    void networkStateChanged(quint64 newValue, quint64 oldValue);
    void socketStateChanged(quint64 newValue, quint64 oldValue);
    void dataStateChanged(quint64 newValue, quint64 oldValue);
    void userIDChanged(const QString& newValue, const QString& oldValue);
    void msfsURLChanged(const QString& newValue, const QString& oldValue);
    void discoverURLChanged(const QString& newValue, const QString& oldValue);

private:
    GKClientState();

    // Written on the main thread, read from others (request starts, the scheduler).
    std::atomic<quint64> m_userState{UserOffline};
    std::atomic<quint64> m_networkState{NetworkWiFi};
    std::atomic<quint64> m_socketState{2};
    std::atomic<quint64> m_dataState{0};
    mutable std::mutex m_textMutex;
    QString m_userID;
    QString m_msfsURL;
    QString m_discoverURL;
};

} // namespace velune
