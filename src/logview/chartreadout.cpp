/*
 * Builds the readout for a time in milliseconds. Inside a gap, it names the records on either
 * side; otherwise it gives the nearest record's local time and each sensor's value. timeOf() shows
 * the record in its own UTC offset and asks LocalClock whether that wall time occurs twice, adding
 * a zone mark when it does. The gaps come from setGaps(), which LogChartView calls on each data
 * change.
 */
#include "chartreadout.h"

#include "localeformats.h"
#include "numberformat.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace kestrin {

ChartReadout::ChartReadout(const LogSeries &series, const QLocale &locale)
    : m_series(series)
    , m_locale(locale)
{
}

QString ChartReadout::timeOf(qsizetype record) const
{
    // The record's own clock time: what the log says, with its offset.
    const qint64 utc = m_series.times()[std::size_t(record)];
    const int offset = m_series.offsetAt(record);
    const QDateTime when = QDateTime::fromSecsSinceEpoch(utc, Qt::OffsetFromUTC, offset);
    QString text = m_locale.toString(when, LocaleFormats::shortDateFourDigitYear(m_locale) + u' '
                                               + LocaleFormats::timeWithSeconds(m_locale));
    // utc + offset is the record's wall-clock time in seconds, the form repeats() is given.
    if (m_clock.repeats(utc + offset))
        text += u' ' + m_clock.zoneMark(utc, offset);
    return text;
}

QString ChartReadout::at(double msecs, const QStringList &names) const
{
    const auto gap = std::find_if(m_gaps.begin(), m_gaps.end(), [msecs](const LogSeries::Gap &g) {
        // The bounds are strict, so a time exactly on a gap's edge reads as the nearest record.
        return double(g.from) * 1000.0 < msecs && msecs < double(g.to) * 1000.0;
    });
    if (gap != m_gaps.end()) {
        const qsizetype before = m_series.lowerBound(gap->from), after = m_series.lowerBound(gap->to);
        // Both indices must be distinct records inside the series; otherwise the text falls back
        // to the nearest record.
        if (before < after && after < m_series.size())
            return tr("No records from %1 to %2").arg(timeOf(before), timeOf(after));
    }
    const qsizetype i = m_series.nearest(qint64(std::llround(msecs / 1000.0)));
    if (i < 0)
        return {};
    QString text = timeOf(i);
    for (int s = 0; s < m_series.sensors(); ++s) {
        // A missing or empty name gives the sensor's number, counted from 1.
        const QString label = names.value(s).isEmpty() ? QString::number(s + 1) : names.value(s);
        const float value = m_series.column(s)[std::size_t(i)];
        // A NaN value means that sensor has no value at this record.
        text += QStringLiteral("   %1: %2").arg(label, std::isnan(value) ? tr("no value") : NumberFormat::displayText(value, m_locale));
    }
    return text;
}

} // namespace kestrin
