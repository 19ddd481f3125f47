#pragma once

#include "core/Clock.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <memory>

namespace velune {

// Keeps the difference between the server's clock and ours, and hands out the corrected time.
// Asks after each first IM login; a logout forgets the difference. Main thread, except the
// getters.
class GKTimeManager {
public:
    static GKTimeManager& instance();

    // Local seconds / milliseconds since 1970, rounded half to even.
    static double getTimeIntervalSince();
    static double getTimeIntervalSinceMillisecond();

    double getcheckTimeWithServiceTime() const;
    double getcheckTimeWithServiceTimeMillisecond() const;
    // Asks the server for its time when online.
    void getServiceTimeDiff();
    void timerGetServerTime();
    void closeTimer();

    double timeDifference() const { return m_timeDifference.load(); }
    void setTimeDifference(double seconds) { m_timeDifference.store(seconds); }
    bool hasTimer() const { return m_timer != nullptr; }

private:
    GKTimeManager();
    void onTimer();

    std::atomic<double> m_timeDifference{0};
    std::unique_ptr<Timer> m_timer;
};

// Labels of dates beside sessions and history entries, against the server-corrected now.
namespace GKAddition {
QString transformToFuzzyDate(const QDateTime& date);
QString transformToFuzzyDateYearIsyy(const QDateTime& date);
QString transformToFuzzyDateYearIsyyyy(const QDateTime& date);
QString transformToFuzzyDateByYearLength(const QDateTime& date, int yearLength);
// The same against a given now (the corrected time by default).
QString transformToFuzzyDateByYearLength(const QDateTime& date, int yearLength, const QDateTime& now);
// Local seconds since 1970, fraction dropped.
qint64 currentTimeIntervalSecond();
} // namespace GKAddition

} // namespace velune
