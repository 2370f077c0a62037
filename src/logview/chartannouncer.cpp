/*
 * Builds the chart's summary from the view's time range, its sensor names and which lines are
 * shown, and posts accessibility events on the view. The events carry no text: the screen reader
 * reads it back from the view's accessible interface.
 */
#include "chartannouncer.h"

#include "chartsummary.h"
#include "logchartview.h"

#include <QAccessible>

namespace kestrin {

ChartAnnouncer::ChartAnnouncer(LogChartView &view, const LogSeries &series, const QLocale &locale)
    : m_view(view)
    , m_series(series)
    , m_locale(locale)
{
}

QString ChartAnnouncer::summary() const
{
    ChartSummary::View view;
    view.logName = m_logName;
    view.fromMsecs = m_view.viewFrom();
    view.toMsecs = m_view.viewTo();
    for (int s = 0; s < m_series.sensors(); ++s) {
        view.names << m_view.sensorName(s);
        // A sensor that has no line yet counts as shown.
        view.shown.push_back(s >= m_view.lineCount() || m_view.isLineShown(s));
    }
    return ChartSummary::describe(m_series, view, m_locale);
}

void ChartAnnouncer::tellSummary()
{
    if (!QAccessible::isActive())
        return;
    QString now = summary();
    // Nothing is posted when the summary has not changed since the last time it was told.
    if (now == m_toldSummary)
        return;
    m_toldSummary = std::move(now);
    QAccessibleEvent event(&m_view, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

void ChartAnnouncer::tellReadout()
{
    // Posted every time, whether or not a screen reader is active.
    QAccessibleEvent event(&m_view, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

} // namespace kestrin
