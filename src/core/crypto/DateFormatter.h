#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace velune {

// Formats dates with the usual pattern letters: y (yy: two digits), Y (ISO week-based year), M
// (MMM/MMMM: month names), d, E (EEEE: long weekday), a, H, h, m, s, S (fractions of a
// second: SSS milliseconds), text in single quotes ('' for a quote). Other characters are
// copied. Gregorian calendar; locale and time zone default to the system's.
class DateFormatter {
public:
    DateFormatter();

    void setDateFormat(const QString& pattern) { m_pattern = pattern; }
    QString dateFormat() const { return m_pattern; }
    void setLocale(const QLocale& locale) { m_locale = locale; }
    QLocale locale() const { return m_locale; }
    void setTimeZone(const QTimeZone& zone) { m_zone = zone; }
    QTimeZone timeZone() const { return m_zone; }

    // Empty for an invalid date.
    QString stringFromDate(const QDateTime& date) const;

private:
    QString m_pattern;
    QLocale m_locale;
    QTimeZone m_zone;
};

} // namespace velune
