#pragma once

#include "logseries.h"

#include <QLocale>
#include <QString>

namespace kestrin {

class LogChartView;

// What a screen reader is told about the chart (LogChartAccessible answers
// what it asks): the summary of what the chart shows (ChartSummary), told
// once for each change and only while a screen reader listens, since it is
// made for it alone; and that the readout under the keyboard's cursor
// changed.
class ChartAnnouncer final
{
public:
    ChartAnnouncer(LogChartView &view, const LogSeries &series, const QLocale &locale);

    // The log's name, for the summary.
    void setLogName(const QString &name) { m_logName = name; }
    QString summary() const;
    void tellSummary();
    void tellReadout();

private:
    LogChartView &m_view;
    const LogSeries &m_series;
    QLocale m_locale;
    QString m_logName;
    QString m_toldSummary;
};

} // namespace kestrin
