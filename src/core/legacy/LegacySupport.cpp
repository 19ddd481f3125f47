/*
 * Holds three independent helpers. GKWatch turns a notification it posts itself into a delegate
 * call, by way of uiNotify, the notification centre and onWatchNotify. CrashReportManager builds a
 * file name from the machine id and the clock. GKCommonApi hands sound requests to one
 * process-wide player guarded by g_soundMutex.
 */
#include "core/legacy/LegacySupport.h"

#include "core/AppFolder.h"
#include "core/Clock.h"

#include <QLocale>
#include <QSysInfo>
#include <QUuid>

#include <mutex>

namespace velune {

GKWatch::~GKWatch()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

void GKWatch::initWatch(const QString& name)
{
    // Drops the earlier registration, or a second initWatch would leave two and tell the delegate
    // twice per post.
    NotificationCenter::defaultCenter().removeObserver(this);
    m_name = name;
    m_observers.clear();
    NotificationCenter::defaultCenter().addObserver(
        this, name, [this](const Notification& note) { onWatchNotify(note); }, this);
}

void GKWatch::addWatch(GKWatchDelegate* observer, const char*)
{
    // The pointers are not owned, so an observer must outlive the watch. The list keeps them all,
    // but only the last one added is told.
    m_observers.push_back(observer);
    m_delegate = observer;
}

void GKWatch::uiNotify(quint32)
{
    NotificationCenter::defaultCenter().post(m_name, this);
}

void GKWatch::onWatchNotify(const Notification&)
{
    if (m_delegate)
        m_delegate->OnWatchHandle(2);
}

CrashReportManager& CrashReportManager::instance()
{
    static CrashReportManager manager;
    return manager;
}

QString CrashReportManager::applicationSupportDirectory()
{
    static std::once_flag once;
    // The velune:: qualifier matters: the bare name would find this member and call itself inside
    // call_once.
    std::call_once(once, [this] { m_folder = velune::applicationSupportDirectory(); });
    return m_folder;
}

QString CrashReportManager::platformUUID()
{
    const QByteArray id = QSysInfo::machineUniqueId();
    // Cuts 32 hex digits 8-4-4-4-12: 0123456789abcdef0123456789abcdef gives
    // 01234567-89AB-CDEF-0123-456789ABCDEF.
    if (id.size() == 32) {
        const QUuid uuid = QUuid::fromString(QStringLiteral("%1-%2-%3-%4-%5")
                                                 .arg(QString::fromLatin1(id.mid(0, 8)), QString::fromLatin1(id.mid(8, 4)),
                                                      QString::fromLatin1(id.mid(12, 4)), QString::fromLatin1(id.mid(16, 4)),
                                                      QString::fromLatin1(id.mid(20, 12))));
        if (!uuid.isNull())
            return uuid.toString(QUuid::WithoutBraces).toUpper();
    }
    // An id of another length, or one that does not parse, is only upper-cased.
    return QString::fromLatin1(id).toUpper();
}

QString CrashReportManager::crashFileName() const
{
    // The fixed locale keeps the digits independent of the system language. 7:08:09 on 6 May 2024
    // gives 20240506070809.
    const QString time = QLocale(QStringLiteral("zh_CN"))
                             .toString(Clock::instance().now().toLocalTime(), QStringLiteral("yyyyMMddHHmmss"));
    return QStringLiteral("%1-%2.crash").arg(platformUUID(), time);
}

namespace {
std::mutex g_soundMutex;
std::function<void(const QString&)> g_soundPlayer;
} // namespace

void GKCommonApi::setSoundPlayer(std::function<void(const QString&)> player)
{
    std::lock_guard lock(g_soundMutex);
    g_soundPlayer = std::move(player);
}

bool GKCommonApi::hasSoundPlayer()
{
    std::lock_guard lock(g_soundMutex);
    return bool(g_soundPlayer);
}

void GKCommonApi::playSound(const QString& nameOrPath)
{
    // Copied under the lock and called outside it, so a player may itself call setSoundPlayer
    // without deadlock.
    std::function<void(const QString&)> player;
    {
        std::lock_guard lock(g_soundMutex);
        player = g_soundPlayer;
    }
    if (player)
        player(nameOrPath);
}

} // namespace velune
