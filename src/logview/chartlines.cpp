/*
 * Keeps one QLineSeries per sensor in the chart so that Qt Charts shows a legend entry with its
 * name and colour. Whether a line is shown lives in its series' visibility, and shown() copies
 * that out for redrawing and painting. match() rebuilds every series when the number of sensors
 * changes, attaching each to the axes and wiring its legend marker's click to
 * LogChartView::setLineShown(). Colours and fading of the legend entries are reapplied through
 * markLegend().
 */
#include "chartlines.h"

#include "chartaxes.h"
#include "chartcolours.h"
#include "logchartview.h"

#include <QLegendMarker>

namespace kestrin {

ChartLines::ChartLines(LogChartView &view, QChart *chart, ChartAxes &axes)
    : m_view(view)
    , m_chart(chart)
    , m_axes(axes)
{
}

bool ChartLines::isShown(int line) const
{
    return line >= 0 && line < count() && m_lines[std::size_t(line)]->isVisible();
}

std::vector<bool> ChartLines::shown() const
{
    std::vector<bool> shown(m_lines.size());
    for (std::size_t s = 0; s < m_lines.size(); ++s)
        shown[s] = m_lines[s]->isVisible();
    return shown;
}

void ChartLines::remove()
{
    // removeSeries() hands the series back to the caller, so it is deleted here; the vector is
    // cleared afterwards so no pointer outlives its series.
    for (QLineSeries *line : m_lines) {
        m_chart->removeSeries(line);
        delete line;
    }
    m_lines.clear();
}

bool ChartLines::match(int sensors)
{
    // With an unchanged count, the existing series keep their visibility and legend connections; a
    // rebuild brings every line back shown.
    if (count() == sensors)
        return false;
    remove();
    for (int sensor = 0; sensor < sensors; ++sensor) {
        auto *line = new QLineSeries(m_chart);
        line->setName(m_view.sensorName(sensor));
        m_chart->addSeries(line);
        m_axes.attach(line);
        m_lines.push_back(line);
        // value(0) gives null when the chart made no marker. The click handler toggles by sensor
        // index, and m_view as the context ends the connection with the view.
        if (QLegendMarker *marker = m_chart->legend()->markers(line).value(0))
            QObject::connect(marker, &QLegendMarker::clicked, &m_view,
                             [this, sensor] { m_view.setLineShown(sensor, !isShown(sensor)); });
    }
    return true;
}

void ChartLines::rename()
{
    for (int s = 0; s < count(); ++s)
        m_lines[std::size_t(s)]->setName(m_view.sensorName(s));
}

void ChartLines::setShown(int line, bool shown, const ChartColours &colours)
{
    m_lines[std::size_t(line)]->setVisible(shown);
    markLegend(line, colours);
}

void ChartLines::markLegend(int line, const ChartColours &colours)
{
    QLineSeries *series = m_lines[std::size_t(line)];
    QLegendMarker *marker = m_chart->legend()->markers(series).value(0);
    if (!marker)
        return;
    // The marker is made visible whatever the series' state, so a hidden line keeps an entry to
    // click and show it again.
    marker->setVisible(true);
    QColor label = colours.text();
    // A hidden line's label drops to 35% opacity and its box to 25%.
    label.setAlphaF(series->isVisible() ? 1.0 : 0.35);
    marker->setLabelBrush(label);
    QColor box = colours.line(line);
    box.setAlphaF(series->isVisible() ? 1.0 : 0.25);
    marker->setBrush(box);
}

void ChartLines::setColours(const ChartColours &colours)
{
    m_chart->legend()->setLabelColor(colours.text());
    for (int s = 0; s < count(); ++s) {
        m_lines[std::size_t(s)]->setPen(QPen(colours.line(s), 1));
        markLegend(s, colours);
    }
}

} // namespace kestrin
