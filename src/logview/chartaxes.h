#pragma once

#include <QCategoryAxis>
#include <QChart>
#include <QCoreApplication>
#include <QLocale>
#include <QStringList>
#include <QValueAxis>

namespace kestrin {

class ChartColours;

// The chart's two axes, both ticked at round values (AxisTicks): the local
// time along the bottom, °C at the left, each with as many ticks as the plot
// has room for labels. Owned by the chart from the start, and added to it
// with the first line only: axes of a log that never had a record are never
// shown.
class ChartAxes final
{
    Q_DECLARE_TR_FUNCTIONS(ChartAxes)

public:
    ChartAxes(QChart *chart, const QLocale &locale);

    // Axes added before any series stay undrawn in Qt Charts 6.4.
    void attach(QAbstractSeries *series);
    void setColours(const ChartColours &colours);
    // The range [fromMsecs, toMsecs] and values from `low` to `high`, padded.
    void fit(double fromMsecs, double toMsecs, double low, double high);
    // No ticks, no title: nothing of a log that is gone.
    void clear();

    QStringList timeLabels() const;
    QString timeTitle() const { return m_timeTitle; }
    const QValueAxis *value() const { return m_value; }

private:
    void setTimeTicks(double fromMsecs, double toMsecs);
    void removeTimeTicks();

    QChart *m_chart;
    QLocale m_locale;
    QCategoryAxis *m_time;
    QValueAxis *m_value;
    bool m_added = false;
    QString m_timeTitle;
};

} // namespace kestrin
