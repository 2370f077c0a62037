/*
 * Turns report values into text in one locale. The constructor reads that locale's date, time and
 * hours-and-minutes formats once, and every method formats with them. A moment is held as UTC
 * seconds plus an offset. It is shown as wall time by adding the offset and reading the sum as
 * UTC, so no time zone data is consulted.
 */
#include "reporttext.h"

#include "localeformats.h"
#include "numberformat.h"

#include <QCoreApplication>

#include <cstdlib>

namespace kestrin {

namespace {

// The offset is added before converting and the result is tagged UTC, so its date and time read as
// the local wall clock: utc 0 with offset 3600 gives 01:00 on 1970-01-01.
QDateTime wallClock(qint64 utc, int offset)
{
    return QDateTime::fromSecsSinceEpoch(utc + offset, Qt::UTC);
}

} // namespace

ReportText::ReportText(const QLocale &locale)
    : m_locale(locale)
    , m_dateFormat(LocaleFormats::shortDateFourDigitYear(locale))
    , m_timeFormat(LocaleFormats::timeWithSeconds(locale))
    , m_shortTimeFormat(LocaleFormats::hoursAndMinutes(locale))
{
}

QString ReportText::date(QDate date) const
{
    return m_locale.toString(date, m_dateFormat);
}

QString ReportText::dateTime(const Moment &moment, int usualOffset) const
{
    const QDateTime wall = wallClock(moment.utc, moment.offset);
    QString text = m_locale.toString(wall.date(), m_dateFormat) + u' ' + m_locale.toString(wall.time(), m_timeFormat);
    // Only an offset other than the usual one is shown, so 7200 against a usual 3600 appends "
    // (UTC+02:00)".
    if (moment.offset != usualOffset)
        text += QStringLiteral(" (%1)").arg(offset(moment.offset));
    return text;
}

QString ReportText::dateTime(const QDateTime &when) const
{
    return m_locale.toString(when.date(), m_dateFormat) + u' ' + m_locale.toString(when.time(), m_timeFormat);
}

QString ReportText::hoursAndMinutes(qint64 utc, int offset) const
{
    return m_locale.toString(wallClock(utc, offset).time(), m_shortTimeFormat);
}

QString ReportText::period(const Period &period) const
{
    // A one-day period shows its date once rather than as a range.
    if (period.first == period.last)
        return date(period.first);
    return date(period.first) + QStringLiteral(" – ") + date(period.last);
}

QString ReportText::temperature(float celsius) const
{
    return NumberFormat::displayText(celsius, m_locale) + QStringLiteral(" °C");
}

QString ReportText::temperature(double celsius, int decimals) const
{
    return number(celsius, decimals) + QStringLiteral(" °C");
}

QString ReportText::limit(double celsius) const
{
    // The locale is copied so that dropping group separators does not change m_locale for the
    // other methods.
    QLocale plain = m_locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    // FloatingPointShortest keeps only the digits the value needs, so 7.95 stays 7.95 and 2.0
    // reads 2.
    return plain.toString(celsius, 'f', QLocale::FloatingPointShortest) + QStringLiteral(" °C");
}

QString ReportText::number(double value, int decimals) const
{
    return m_locale.toString(value, 'f', decimals);
}

QString ReportText::count(qint64 value) const
{
    return m_locale.toString(value);
}

QString ReportText::duration(qint64 seconds) const
{
    // Whole days are split off first: 187200 s is 2 days with 14400 s left, which gives "2 d
    // 4:00:00".
    const qint64 days = seconds / 86400;
    const qint64 rest = seconds % 86400;
    // Hours within the rest are not padded, while minutes and seconds are padded to two digits.
    const QString clock = QStringLiteral("%1:%2:%3")
                              .arg(rest / 3600)
                              .arg(rest / 60 % 60, 2, 10, QChar(u'0'))
                              .arg(rest % 60, 2, 10, QChar(u'0'));
    if (days == 0)
        return clock;
    // The day form goes through translation under "Report", so a translation may reorder days and
    // clock.
    return QCoreApplication::translate("Report", "%1 d %2").arg(days).arg(clock);
}

QString ReportText::offset(int seconds)
{
    // The sign comes from seconds and the digits from its magnitude, so -19800 gives UTC-05:30.
    // Leftover seconds below a minute are dropped.
    const int magnitude = std::abs(seconds);
    return QStringLiteral("UTC%1%2:%3")
        .arg(QChar(seconds < 0 ? u'-' : u'+'))
        .arg(magnitude / 3600, 2, 10, QChar(u'0'))
        .arg(magnitude / 60 % 60, 2, 10, QChar(u'0'));
}

} // namespace kestrin
