/*
 * Renders a date by walking the pattern once from left to right. Quoted text is copied literally,
 * and a run of the same letter is handled as one field whose length selects the width or form. The
 * pattern, locale and zone set beforehand are only read, so one formatter can serve many dates.
 */
#include "core/crypto/DateFormatter.h"

namespace velune {

namespace {

QString padded(qint64 value, int width)
{
    // The width is a minimum: 7 at width 2 gives "07", while 2024 at width 1 stays "2024".
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

} // namespace

DateFormatter::DateFormatter()
    : m_locale(QLocale::system())
    , m_zone(QTimeZone::systemTimeZone())
{
}

QString DateFormatter::stringFromDate(const QDateTime& date) const
{
    if (!date.isValid())
        return QString();
    // An invalid zone falls back to the system's local time.
    const QDateTime local = m_zone.isValid() ? date.toTimeZone(m_zone) : date.toLocalTime();
    const QDate day = local.date();
    const QTime time = local.time();
    QString out;
    const qsizetype n = m_pattern.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = m_pattern.at(i);
        if (c == u'\'') {
            if (i + 1 < n && m_pattern.at(i + 1) == u'\'') {
                out.append(u'\'');
                i += 2;
                continue;
            }
            ++i;
            // Copies up to the closing quote, or to the end of the pattern when there is none. At
            // 15:00 the pattern "h 'o''clock'" gives "3 o'clock".
            while (i < n) {
                if (m_pattern.at(i) == u'\'') {
                    if (i + 1 < n && m_pattern.at(i + 1) == u'\'') {
                        out.append(u'\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                out.append(m_pattern.at(i++));
            }
            continue;
        }
        qsizetype run = 1;
        while (i + run < n && m_pattern.at(i + run) == c)
            ++run;
        const int count = int(run);
        switch (c.unicode()) {
        case 'y':
            out += count == 2 ? padded(day.year() % 100, 2) : padded(day.year(), count);
            break;
        case 'Y': {
            int weekYear = day.year();
            // weekNumber replaces the year with the one that owns the ISO week: 30 December 2024
            // lies in week 1 of 2025, so "YYYY" gives 2025 where "yyyy" gives 2024.
            day.weekNumber(&weekYear);
            out += count == 2 ? padded(weekYear % 100, 2) : padded(weekYear, count);
            break;
        }
        case 'M':
            if (count >= 4)
                out += m_locale.monthName(day.month(), QLocale::LongFormat);
            else if (count == 3)
                out += m_locale.monthName(day.month(), QLocale::ShortFormat);
            else
                out += padded(day.month(), count);
            break;
        case 'd':
            out += padded(day.day(), count);
            break;
        case 'E':
            out += m_locale.dayName(day.dayOfWeek(), count >= 4 ? QLocale::LongFormat : QLocale::ShortFormat);
            break;
        case 'a':
            out += time.hour() < 12 ? m_locale.amText() : m_locale.pmText();
            break;
        case 'H':
            out += padded(time.hour(), count);
            break;
        case 'h':
            // Hours 0 and 12 both show as 12, and 13 shows as 1.
            out += padded(time.hour() % 12 == 0 ? 12 : time.hour() % 12, count);
            break;
        case 'm':
            out += padded(time.minute(), count);
            break;
        case 's':
            out += padded(time.second(), count);
            break;
        case 'S': {
            // Digits are cut, not rounded, and zeros fill up beyond milliseconds: 123 ms gives
            // "12" for "SS", and 7 ms gives "00700" for "SSSSS".
            const QString fraction = padded(time.msec(), 3) + QString(std::max(0, count - 3), u'0');
            out += fraction.left(count);
            break;
        }
        default:
            out += QString(count, c);
            break;
        }
        i += run;
    }
    return out;
}

} // namespace velune
