/*
 * Holds the reduced points of each line, the gaps and each sensor's marked spans, and paints them
 * over the plot from a Frame given in scene coordinates. setLines() sizes the point lists to the
 * number of lines and must come before setPoints(), which only fills lists that exist. paint()
 * maps milliseconds and °C linearly into the plot rectangle and clips to it. It draws the gap
 * bands first, then the lines, the mark bars and the dashed pointer and cursor lines. The focus
 * frame is drawn last, outside the clip.
 */
#include "chartplotpainter.h"

#include "chartcolours.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kestrin {

namespace {

// A lone record's dot: clear at a glance, smaller than a legend's box.
constexpr qreal DotRadius = 3;

} // namespace

void ChartPlotPainter::setLines(std::size_t lines)
{
    m_points.clear();
    m_points.resize(lines);
}

void ChartPlotPainter::setPoints(std::vector<QList<QPointF>> points)
{
    // Extra lists beyond the line count are dropped, and missing ones leave an empty line.
    for (std::size_t s = 0; s < m_points.size(); ++s)
        m_points[s] = s < points.size() ? std::move(points[s]) : QList<QPointF>();
}

void ChartPlotPainter::clearPoints()
{
    for (QList<QPointF> &points : m_points)
        points.clear();
}

qsizetype ChartPlotPainter::points(int line) const
{
    return line >= 0 && line < int(m_points.size()) ? m_points[std::size_t(line)].size() : 0;
}

void ChartPlotPainter::setMarks(const QList<LogSeries::Gap> &gaps, const QList<LogSeries::FlatRun> &marks)
{
    m_gaps = gaps;
    m_marks.clear();
    for (const LogSeries::FlatRun &mark : marks) {
        if (mark.sensor < 0)
            continue;
        // The outer vector grows to the highest sensor that has a mark; sensors in between keep an
        // empty list.
        if (std::size_t(mark.sensor) >= m_marks.size())
            m_marks.resize(std::size_t(mark.sensor) + 1);
        // The ends are ordered, so a reversed run still yields left ≤ right.
        m_marks[std::size_t(mark.sensor)].emplace_back(std::min(mark.from, mark.to), std::max(mark.from, mark.to));
    }
    // Sorting by start is what lets paint() merge overlapping bars by extending only the open one.
    for (auto &spans : m_marks)
        std::sort(spans.begin(), spans.end());
}

bool ChartPlotPainter::gapBetween(double fromMsecs, double toMsecs) const
{
    // The gaps lie between records, in time order: the first at or after
    // `fromMsecs` is the only one that can.
    const auto gap = std::partition_point(m_gaps.begin(), m_gaps.end(), [fromMsecs](const LogSeries::Gap &g) {
        return double(g.from) * 1000.0 < fromMsecs;
    });
    return gap != m_gaps.end() && double(gap->to) * 1000.0 <= toMsecs;
}

void ChartPlotPainter::paint(QPainter *painter, const Frame &frame, const ChartColours &colours) const
{
    const QRectF &plot = frame.plot;
    // Pixels per millisecond and per °C; the caller in LogChartView returns before painting when
    // either span is empty.
    const double sx = plot.width() / (frame.toMsecs - frame.fromMsecs), sy = plot.height() / (frame.high - frame.low);
    auto xOf = [&](double msecs) { return plot.left() + (msecs - frame.fromMsecs) * sx; };
    auto yOf = [&](double value) { return plot.bottom() - (value - frame.low) * sy; };
    auto shown = [&](int line) { return line < int(frame.shown.size()) && frame.shown[std::size_t(line)]; };
    painter->save();
    painter->setClipRect(plot);
    painter->setRenderHint(QPainter::Antialiasing, false);
    // Gaps: the logger was stopped or not logging.
    for (const LogSeries::Gap &gap : m_gaps) {
        const QRectF band(QPointF(xOf(double(gap.from) * 1000.0), plot.top()),
                          QPointF(xOf(double(gap.to) * 1000.0), plot.bottom()));
        // Two fills: a hatched pattern and a light flat tint under it.
        painter->fillRect(band, QBrush(QColor(128, 128, 128, 60), Qt::BDiagPattern));
        painter->fillRect(band, QColor(128, 128, 128, 40));
    }
    // The lines, the first sensor's on top.
    QPolygonF polyline;
    // A stretch smaller than the dot in both directions is drawn as a filled dot of radius 3.
    // Example: a lone point has zero extent, so it becomes a dot.
    auto drawStretch = [&] {
        const QRectF extent = polyline.boundingRect();
        if (extent.width() < 2 * DotRadius && extent.height() < 2 * DotRadius)
            painter->drawEllipse(extent.center(), DotRadius, DotRadius);
        else
            painter->drawPolyline(polyline);
        polyline.clear();
    };
    // Walking from the last sensor to the first paints sensor 0 last, on top.
    for (int s = int(m_points.size()) - 1; s >= 0; --s) {
        if (!shown(s))
            continue;
        const QList<QPointF> &points = m_points[std::size_t(s)];
        painter->setPen(QPen(colours.line(s), 1));
        painter->setBrush(colours.line(s));
        for (qsizetype i = 0; i < points.size(); ++i) {
            // A point without a value breaks the line (LogSeries::reduce), as a gap does.
            if (std::isnan(points[i].y())) {
                if (!polyline.isEmpty())
                    drawStretch();
                continue;
            }
            // The gap test uses the points' times before they are mapped to pixels.
            if (i > 0 && !polyline.isEmpty() && gapBetween(points[i - 1].x(), points[i].x()))
                drawStretch();
            polyline.append(QPointF(xOf(points[i].x()), yOf(points[i].y())));
        }
        if (!polyline.isEmpty())
            drawStretch();
    }
    painter->setBrush(Qt::NoBrush);
    // Marks a pixel apart or less are drawn as one: a year of scattered
    // faults costs no more than a screen's width of bars.
    for (int s = 0; s < int(m_marks.size()); ++s) {
        if (!shown(s) || m_marks[std::size_t(s)].empty())
            continue;
        // Bars stack upward from the bottom, 4 px per sensor: sensor 0 at 3 px above the bottom,
        // sensor 1 at 7 px.
        const qreal y = plot.bottom() - 3 - 4 * s;
        painter->setPen(QPen(colours.line(s), 3));
        qreal left = 0, right = 0;
        bool open = false;
        for (const auto &[from, to] : m_marks[std::size_t(s)]) {
            // Ends are clamped to 4 px beyond the plot, so long spans far off screen stay small
            // numbers. Spans wholly outside are skipped.
            const qreal a = std::max(xOf(double(from) * 1000.0), plot.left() - 4);
            const qreal b = std::min(xOf(double(to) * 1000.0), plot.right() + 4);
            if (b < plot.left() - 4 || a > plot.right() + 4)
                continue;
            // A span starting within 1 px of the open bar's right end extends that bar. Example:
            // open bar 100–105 and next span 105.8–110 give one bar 100–110.
            if (open && a <= right + 1) {
                right = std::max(right, b);
                continue;
            }
            if (open)
                painter->drawLine(QPointF(left, y), QPointF(right, y));
            left = a;
            right = b;
            open = true;
        }
        if (open)
            painter->drawLine(QPointF(left, y), QPointF(right, y));
    }
    painter->setPen(QPen(colours.cursor(), 1, Qt::DashLine));
    // A pointerX of -1 falls left of the plot, so no pointer line is drawn.
    if (frame.pointerX >= plot.left() && frame.pointerX <= plot.right())
        painter->drawLine(QPointF(frame.pointerX, plot.top()), QPointF(frame.pointerX, plot.bottom()));
    if (frame.cursor) {
        const qreal x = xOf(frame.cursorMsecs);
        if (x >= plot.left() && x <= plot.right())
            painter->drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
    // Restoring before the focus frame lifts the clip; the frame lies 2 px outside the plot and
    // would otherwise be cut away.
    painter->restore();
    if (frame.focus) {
        painter->save();
        painter->setPen(QPen(frame.focusColour, 2, Qt::DotLine));
        painter->drawRect(plot.adjusted(-2, -2, 2, 2));
        painter->restore();
    }
}

} // namespace kestrin
