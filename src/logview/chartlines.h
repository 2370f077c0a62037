#pragma once

#include <QLineSeries>

#include <vector>

class QChart;

namespace kestrin {

class ChartAxes;
class ChartColours;
class LogChartView;

// The chart's lines as Qt Charts holds them: one QLineSeries per sensor,
// kept empty (ChartPlotPainter draws the points), for its legend entry, its
// name, its colour and whether it is shown. A click on a legend entry shows
// or hides its line; the chart's own legend (a picture's) keeps a hidden
// line's entry, faded.
class ChartLines final
{
public:
    ChartLines(LogChartView &view, QChart *chart, ChartAxes &axes);

    int count() const { return int(m_lines.size()); }
    QLineSeries *at(int line) const { return m_lines.at(std::size_t(line)); }
    bool isShown(int line) const;
    std::vector<bool> shown() const;
    // One line per sensor, named after it; false when there was one already.
    bool match(int sensors);
    void rename();
    void setShown(int line, bool shown, const ChartColours &colours);
    void setColours(const ChartColours &colours);

private:
    void remove();
    void markLegend(int line, const ChartColours &colours);

    LogChartView &m_view;
    QChart *m_chart;
    ChartAxes &m_axes;
    std::vector<QLineSeries *> m_lines;
};

} // namespace kestrin
