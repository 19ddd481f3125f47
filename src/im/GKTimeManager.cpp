/*
 * Corrects the local clock with an offset learned from the server and turns dates into short
 * labels against that corrected time. getServiceTimeDiff stores the offset, in seconds, and both
 * corrected getters add it to a fresh local reading; a failed request or a logout sets it back to
 * 0. A timer compares two readings and asks the server again when they are far apart. Creating the
 * instance also starts that timer and makes the manager the time source of UtilTools.
 */
#include "im/GKTimeManager.h"

#include "core/GKClientState.h"
#include "core/util/UtilHooks.h"
#include "im/api/RequestServiceTime.h"

#include <QLocale>
#include <QTimeZone>

#include <cmath>

namespace velune {

namespace {
constexpr int kCheckIntervalMs = 5000;
constexpr double kJumpSeconds = 10;

// The default rounding mode rounds half to even, as "%0.f" does.
double roundHalfEven(double v)
{
    return std::nearbyint(v);
}
} // namespace

GKTimeManager& GKTimeManager::instance()
{
    static GKTimeManager* manager = new GKTimeManager;
    return *manager;
}

GKTimeManager::GKTimeManager()
{
    // The source looks the instance up only when called; a call during this constructor would
    // re-enter the initialisation of the static.
    UtilTools::setServerTimeMillisecondSource([] { return instance().getcheckTimeWithServiceTimeMillisecond(); });
    timerGetServerTime();
    // The next account may be on another server: it starts from local time until it asks.
    auto& state = GKClientState::shareInstance();
    QObject::connect(&state, &GKClientState::userStateChanged, &state, [this](quint64 now, quint64) {
        if (now == GKClientState::UserLoggedOut)
            setTimeDifference(0);
    }, Qt::DirectConnection);
}

double GKTimeManager::getTimeIntervalSince()
{
    // Half to even: 1500 ms gives 2, and 2500 ms gives 2 as well.
    return roundHalfEven(Clock::instance().nowMs() / 1000.0);
}

double GKTimeManager::getTimeIntervalSinceMillisecond()
{
    return roundHalfEven(double(Clock::instance().nowMs()));
}

double GKTimeManager::getcheckTimeWithServiceTime() const
{
    return getTimeIntervalSince() + timeDifference();
}

double GKTimeManager::getcheckTimeWithServiceTimeMillisecond() const
{
    return getTimeIntervalSinceMillisecond() + timeDifference() * 1000;
}

void GKTimeManager::getServiceTimeDiff()
{
    if (GKClientState::shareInstance().userState() != GKClientState::UserOnline)
        return;
    std::make_shared<RequestServiceTime>()->requestWithObject({}, [this](const QVariant& result, const std::optional<ImError>& error) {
        if (error || !result.isValid()) {
            setTimeDifference(0);
            return;
        }
        // With the server at 1000 and the local clock at 997 the difference is 3, which the
        // getters add back.
        setTimeDifference(result.toDouble() - getTimeIntervalSince());
    });
}

void GKTimeManager::timerGetServerTime()
{
    m_timer = Clock::instance().createTimer([this] { onTimer(); });
    m_timer->start(kCheckIntervalMs, true);
}

void GKTimeManager::closeTimer()
{
    if (m_timer)
        m_timer->stop();
    m_timer.reset();
}

void GKTimeManager::onTimer()
{
    // Only a jump of the local clock between the two readings makes them disagree.
    const double local = Clock::instance().nowMs() / 1000.0;
    const double corrected = getcheckTimeWithServiceTime();
    // The stored difference cancels out, leaving the rounding of at most half a second plus any
    // jump: 1003 - 1000.4 - 3 is -0.4.
    if (std::fabs(corrected - local - timeDifference()) > kJumpSeconds)
        getServiceTimeDiff();
}

namespace GKAddition {

QString transformToFuzzyDate(const QDateTime& date)
{
    return transformToFuzzyDateYearIsyy(date);
}

QString transformToFuzzyDateYearIsyy(const QDateTime& date)
{
    return transformToFuzzyDateByYearLength(date, 2);
}

QString transformToFuzzyDateYearIsyyyy(const QDateTime& date)
{
    return transformToFuzzyDateByYearLength(date, 4);
}

QString transformToFuzzyDateByYearLength(const QDateTime& date, int yearLength)
{
    const auto now = QDateTime::fromMSecsSinceEpoch(qint64(GKTimeManager::instance().getcheckTimeWithServiceTime() * 1000));
    return transformToFuzzyDateByYearLength(date, yearLength, now);
}

QString transformToFuzzyDateByYearLength(const QDateTime& date, int yearLength, const QDateTime& now)
{
    static const QString weekdays[] = {
        QStringLiteral("星期日"), QStringLiteral("星期一"), QStringLiteral("星期二"), QStringLiteral("星期三"),
        QStringLiteral("星期四"), QStringLiteral("星期五"), QStringLiteral("星期六"),
    };
    const QLocale c = QLocale::c();
    const QDateTime d = date.toLocalTime();
    const QDateTime n = now.toLocalTime();
    const QDateTime dayStart(d.date(), QTime(0, 0));
    const int currentYear = Clock::instance().now().toLocalTime().date().year();
    // Tested first, so on 1 January the day before shows as a full date, not as yesterday.
    if (dayStart.date().year() != currentYear)
        return c.toString(d, yearLength == 4 ? QStringLiteral("yyyy/MM/dd") : QStringLiteral("yy/MM/dd"));
    const qint64 sinceDate = d.secsTo(n);
    const qint64 sinceDayStart = dayStart.secsTo(n);
    // Both tests are needed: 20:00 seen at 10:00 the next day is only 14 hours old but belongs to
    // yesterday.
    if (sinceDate < 86400 && n.date().day() == d.date().day())
        return c.toString(d, QStringLiteral("HH:mm"));
    // Counted from the date's midnight: a time on the 5th is yesterday until the 6th ends, a
    // weekday name until the 11th ends, and month and day from the 12th.
    if (sinceDayStart < 172800)
        return QStringLiteral("昨天");
    // Qt numbers Monday 1 to Sunday 7; the remainder turns Sunday into index 0.
    if (sinceDayStart < 604800)
        return weekdays[d.date().dayOfWeek() % 7];
    if (d.toMSecsSinceEpoch() == 0)
        return QString();
    return c.toString(d, QStringLiteral("MM-dd"));
}

qint64 currentTimeIntervalSecond()
{
    // 1999 ms gives 1 here, where getTimeIntervalSince gives 2.
    return Clock::instance().nowMs() / 1000;
}

} // namespace GKAddition

} // namespace velune
