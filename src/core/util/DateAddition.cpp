/*
 * Measures and tests dates by the local calendar rather than by elapsed seconds. delteFrom brings
 * both ends to local time and lets forward count from the earlier one; the day and year tests
 * compare with the process clock.
 */
#include "core/util/DateAddition.h"

#include "core/Clock.h"

namespace velune::DateAddition {

namespace {

QDateTime localNow()
{
    return Clock::instance().now().toLocalTime();
}

DateComponents forward(const QDateTime& from, const QDateTime& to)
{
    DateComponents c;
    // Each unit is guessed from the calendar fields and lowered by one if it overshoots. From 15
    // March 2023 to 20 January 2024, the guess of 1 year falls to 0, then 10 months reach 15
    // January and 5 days remain.
    c.year = to.date().year() - from.date().year();
    if (from.addYears(c.year) > to)
        --c.year;
    QDateTime cursor = from.addYears(c.year);
    c.month = (to.date().year() - cursor.date().year()) * 12 + to.date().month() - cursor.date().month();
    if (cursor.addMonths(c.month) > to)
        --c.month;
    cursor = cursor.addMonths(c.month);
    c.day = int(cursor.date().daysTo(to.date()));
    if (cursor.addDays(c.day) > to)
        --c.day;
    cursor = cursor.addDays(c.day);
    const qint64 seconds = cursor.secsTo(to);
    c.hour = int(seconds / 3600);
    c.minute = int(seconds % 3600 / 60);
    c.second = int(seconds % 60);
    return c;
}

} // namespace

DateComponents delteFrom(const QDateTime& date, const QDateTime& from)
{
    const QDateTime to = date.toLocalTime();
    const QDateTime start = from.toLocalTime();
    if (to >= start)
        return forward(start, to);
    // forward needs its ends in order, so they are swapped and every part is negated.
    const DateComponents back = forward(to, start);
    return {-back.year, -back.month, -back.day, -back.hour, -back.minute, -back.second};
}

bool isThisYear(const QDateTime& date)
{
    return date.toLocalTime().date().year() == localNow().date().year();
}

bool isToday(const QDateTime& date)
{
    return date.toLocalTime().date() == localNow().date();
}

bool isYesterday(const QDateTime& date)
{
    // By calendar days, so a day shortened by a clock change still counts as one.
    return date.toLocalTime().date().addDays(1) == localNow().date();
}

} // namespace velune::DateAddition
