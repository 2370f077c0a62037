#pragma once

#include "localclock.h"
#include "logseries.h"

#include <QCoreApplication>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

namespace kestrin {

// The line under the chart that says what is at a time: the nearest
// record's own clock time and every sensor's value there, by the sensor's
// name or number; inside a gap, that there are no records, from when to
// when. A clock time of the hour repeated when summer time ends carries
// its zone's abbreviation (or offset), so that the two 1:10 AMs differ.
class ChartReadout final
{
    Q_DECLARE_TR_FUNCTIONS(ChartReadout)

public:
    ChartReadout(const LogSeries &series, const QLocale &locale);

    void setGaps(const QList<LogSeries::Gap> &gaps) { m_gaps = gaps; }
    // Empty when the series holds no record.
    QString at(double msecs, const QStringList &names) const;

private:
    QString timeOf(qsizetype record) const;

    const LogSeries &m_series;
    QLocale m_locale;
    QList<LogSeries::Gap> m_gaps;
    mutable LocalClock m_clock; // its lookups are kept for the next call
};

} // namespace kestrin
