#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace velune {

// Turns logind's PrepareForSleep signal into the client's will-sleep and did-wake
// notifications (posted on the main thread). Only the login manager's own name may send it.
// The system bus is watched unless VELUNE_LOGIND_BUS says "session" or gives a bus address.
class LogindSleepMonitor : public QObject {
    Q_OBJECT
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.login1");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/login1");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");
    static inline const QString kSignal = QStringLiteral("PrepareForSleep");

    explicit LogindSleepMonitor(const QDBusConnection& bus, QObject* parent = nullptr);
    // The bus VELUNE_LOGIND_BUS names; the system bus by default.
    static QDBusConnection configuredBus();
    bool isWatching() const { return m_watching; }

private slots:
    void prepareForSleep(bool sleeping);

private:
    bool m_watching = false;
    bool m_asleep = false;
};

// Starts the monitor for the running client; a missing bus leaves sleep and wake unseen.
void installPlatformSleepMonitor();

} // namespace velune
