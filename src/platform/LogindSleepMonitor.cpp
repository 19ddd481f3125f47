/*
 * Listens for logind's sleep signal on a D-Bus connection and reposts it through the notification
 * center as will-sleep or did-wake. The constructor subscribes once and the slot filters repeated
 * states, so the two notifications alternate, starting with will-sleep.
 */
#include "platform/LogindSleepMonitor.h"

#include "core/Logging.h"
#include "platform/ConfiguredBus.h"
#include "core/NotificationCenter.h"
#include "core/SystemNotifications.h"

#include <QCoreApplication>

namespace velune {

LogindSleepMonitor::LogindSleepMonitor(const QDBusConnection& bus, QObject* parent) : QObject(parent)
{
    if (!bus.isConnected()) {
        Log::info(QStringLiteral("sleep monitor: no bus, sleep and wake are not watched"));
        return;
    }
    // Naming the service makes the bus deliver only what its owner sends.
    m_watching = QDBusConnection(bus).connect(kService, kPath, kInterface, kSignal, this, SLOT(prepareForSleep(bool)));
    if (!m_watching)
        Log::info(QStringLiteral("sleep monitor: cannot watch %1").arg(kSignal));
    else
        logIfServiceAbsent(bus, kService,
                           QStringLiteral("sleep monitor: logind is not running, sleep and wake are not watched until it starts"),
                           this);
}

QDBusConnection LogindSleepMonitor::configuredBus()
{
    // The namespace is spelled out because this method's own name hides the free function.
    return velune::configuredBus("VELUNE_LOGIND_BUS", QStringLiteral("velune-logind"));
}

void LogindSleepMonitor::prepareForSleep(bool sleeping)
{
    // logind repeats nothing, but a second "going to sleep" must not stop the upkeep twice.
    if (sleeping == m_asleep)
        return;
    // The state starts as awake, so a wake signal with no sleep before it has already been dropped
    // above.
    m_asleep = sleeping;
    Log::info(sleeping ? QStringLiteral("system will sleep") : QStringLiteral("system did wake"));
    NotificationCenter::defaultCenter().post(sleeping ? SystemNotifications::kWillSleep : SystemNotifications::kDidWake);
}

void installPlatformSleepMonitor()
{
    static LogindSleepMonitor* monitor = nullptr;
    // The application object becomes the parent, so it must exist before the first call; later
    // calls do nothing.
    if (!monitor)
        monitor = new LogindSleepMonitor(LogindSleepMonitor::configuredBus(), QCoreApplication::instance());
}

} // namespace velune
