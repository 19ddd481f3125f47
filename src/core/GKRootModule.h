#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVariant>

namespace velune {

class GKClientState;

// Base of the long-lived data modules: observes the shared client state one property at a
// time and drops exactly those observations when the module goes away.
class GKRootModule : public QObject {
    Q_OBJECT
public:
    explicit GKRootModule(QObject* parent = nullptr);
    ~GKRootModule() override;

    void registObserveClientState();
    void registObserveNetWorkState();
    void registObserveDataReadyState();
    void registObserveUserOnlineState(); // only records the wish; observes nothing

    bool observerClientState() const { return m_observerClientState; }
    bool observerNetWorkState() const { return m_observerNetWorkState; }
    bool observerDataSate() const { return m_observerDataSate; }
    bool observerUserOnlineState() const { return m_observerUserOnlineState; }

protected:
    // Called synchronously on the thread that set the property; keyPath is "userState",
    // "networkState" or "dataState".
    virtual void observeValueForKeyPath(const QString& keyPath, const QVariant& newValue, const QVariant& oldValue);

private:
    bool m_observerClientState = false;
    bool m_observerNetWorkState = false;
    bool m_observerDataSate = false;
    bool m_observerUserOnlineState = false;
    QMetaObject::Connection m_userStateConnection;
    QMetaObject::Connection m_networkStateConnection;
    QMetaObject::Connection m_dataStateConnection;
};

} // namespace velune
