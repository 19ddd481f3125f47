#pragma once

#include <QDateTime>

// Additions to dates; "now" is the process clock, local time zone, Gregorian calendar.
namespace velune::DateAddition {

struct DateComponents {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool operator==(const DateComponents&) const = default;
};

// The calendar difference from `from` to `date`, largest unit first (negative when earlier).
DateComponents delteFrom(const QDateTime& date, const QDateTime& from);
bool isThisYear(const QDateTime& date);
bool isToday(const QDateTime& date);
bool isYesterday(const QDateTime& date);

} // namespace velune::DateAddition
