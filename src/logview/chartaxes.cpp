/*
 * Sets up the chart's time axis as a category axis whose categories are the tick labels placed at
 * millisecond positions, and its value axis with dynamic ticks anchored at 0. fit() pads the value
 * range and sizes both tick counts to the current plot area before applying them. clear() empties
 * both axes, and timeLabels() gives the tick labels without their invisible marks.
 */
#include "chartaxes.h"

#include "axisticks.h"
#include "chartcolours.h"

namespace kestrin {

namespace {

// Room a label needs on either axis, in pixels.
constexpr int TimeLabelWidth = 110;
constexpr int ValueLabelHeight = 36;

} // namespace

ChartAxes::ChartAxes(QChart *chart, const QLocale &locale)
    : m_chart(chart)
    , m_locale(locale)
    , m_time(new QCategoryAxis(chart))
    , m_value(new QValueAxis(chart))
{
    m_time->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_value->setTickType(QValueAxis::TicksDynamic);
    m_value->setTickAnchor(0);
    m_value->setTitleText(tr("°C"));
}

void ChartAxes::attach(QAbstractSeries *series)
{
    // Both axes are added to the chart once, on the first attach.
    if (!m_added) {
        m_chart->addAxis(m_time, Qt::AlignBottom);
        m_chart->addAxis(m_value, Qt::AlignLeft);
        m_added = true;
    }
    series->attachAxis(m_time);
    series->attachAxis(m_value);
}

void ChartAxes::setColours(const ChartColours &colours)
{
    for (QAbstractAxis *axis : {static_cast<QAbstractAxis *>(m_time), static_cast<QAbstractAxis *>(m_value)}) {
        axis->setLabelsBrush(colours.text());
        axis->setTitleBrush(colours.text());
        axis->setLinePenColor(colours.axis());
        axis->setGridLineColor(colours.grid());
        axis->setMinorGridLineColor(colours.grid());
        axis->setShadesVisible(false);
    }
}

void ChartAxes::fit(double fromMsecs, double toMsecs, double low, double high)
{
    // Five percent of the span, at least 0.25 °C: values from 20 to 22 give 19.75 to 22.25, and 0
    // to 100 gives −5 to 105.
    const double pad = std::max(0.25, (high - low) * 0.05);
    // A plot 360 pixels high gives 10 rows; a very small plot still gets 2.
    const int rows = std::max(2, int(m_chart->plotArea().height()) / ValueLabelHeight);
    const AxisTicks::ValueScale scale = AxisTicks::values(low - pad, high + pad, rows);
    m_value->setTickInterval(scale.step);
    // For example, 1 decimal gives the format "%.1f".
    m_value->setLabelFormat(QStringLiteral("%.%1f").arg(scale.decimals));
    m_value->setRange(scale.from, scale.to);
    setTimeTicks(fromMsecs, toMsecs);
}

void ChartAxes::clear()
{
    removeTimeTicks();
    m_timeTitle.clear();
    m_time->setTitleText(QString());
    // An empty axis still needs a non-empty range.
    m_value->setRange(0, 1);
}

void ChartAxes::removeTimeTicks()
{
    for (const QString &label : m_time->categoriesLabels())
        m_time->remove(label);
}

void ChartAxes::setTimeTicks(double fromMsecs, double toMsecs)
{
    // A plot 550 pixels wide gives room for 5 time labels, and never fewer than 2.
    const int columns = std::max(1, int(m_chart->plotArea().width()));
    const AxisTicks::TimeScale scale =
        AxisTicks::times(fromMsecs, toMsecs, std::max(2, columns / TimeLabelWidth), m_locale);
    // The old categories are removed first, so labels from an earlier range do not stay on the
    // axis.
    removeTimeTicks();
    m_time->setRange(fromMsecs, toMsecs);
    m_time->setStartValue(fromMsecs);
    // A category axis keys its ticks by label; the same clock time on two
    // days gets an invisible mark to stay a tick of its own.
    QStringList used;
    for (const AxisTicks::TimeTick &tick : scale.ticks) {
        QString label = tick.label;
        while (used.contains(label))
            label += u'\u200b';
        used.append(label);
        m_time->append(label, tick.msecs);
    }
    m_timeTitle = scale.title;
    m_time->setTitleText(scale.title);
}

QStringList ChartAxes::timeLabels() const
{
    QStringList labels = m_time->categoriesLabels();
    // The marks are stripped so that callers get the labels as AxisTicks made them.
    for (QString &label : labels)
        label.remove(u'\u200b');
    return labels;
}

} // namespace kestrin
