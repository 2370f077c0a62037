/*
 * Paints one sensor's chart for one report period into `area`. The value range is taken from the
 * period's minimum and maximum and the sensor's limits, widened to at least one degree and then
 * rounded by AxisTicks. The limits band and the gaps are shaded inside a clip to the plot,
 * followed by the value grid with its labels, the time ticks, the dashed limit lines and the
 * trace. The frame comes last, with a note when the period has no records.
 */
#include "reportchart.h"

#include "axisticks.h"
#include "reporttext.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kestrin {

namespace {

const QColor lineColour(0x1f, 0x4e, 0x9a);
const QColor bandColour(0xdc, 0xef, 0xdc);
const QColor limitColour(0x2c, 0x8a, 0x2c);
const QColor gapColour(0xe4, 0xe4, 0xe4);
const QColor gridColour(0xd0, 0xd0, 0xd0);

} // namespace

void ReportChart::paint(QPainter &painter, const QRectF &area, const Report &report, const ReportPeriod &rp, int sensor,
                        const ReportText &text)
{
    const SensorPeriod &f = rp.sensors[sensor];
    const Limits &limits = report.limits[sensor];
    const QFontMetricsF metrics(painter.font(), painter.device());
    const double unit = painter.device()->logicalDpiY() / 72.0; // device pixels per point

    // The value range: the readings and the limits, with a margin.
    double low = 0, high = 1;
    if (f.records > 0) {
        low = f.minimum;
        high = f.maximum;
    } else if (limits.any()) {
        low = high = limits.low.value_or(*limits.high);
    }
    if (limits.low)
        low = std::min(low, *limits.low);
    if (limits.high)
        high = std::max(high, *limits.high);
    // A flat or near-flat range is widened around its middle so that yAt never divides by zero: a
    // minimum of 4.2 and a maximum of 4.6 give a middle of 4.4 and a range of 3.9 to 4.9.
    if (high - low < 1) {
        const double middle = (low + high) / 2;
        low = middle - 0.5;
        high = middle + 0.5;
    }
    // AxisTicks returns tick-aligned ends, and these replace low and high, so the grid loop below
    // starts and ends on a tick.
    const AxisTicks::ValueScale scale = AxisTicks::values(low, high, 6);
    low = scale.from;
    high = scale.to;
    const double step = scale.step;
    const int decimals = scale.decimals;
    const double labelWidth = std::max(metrics.horizontalAdvance(text.number(low, decimals)),
                                       metrics.horizontalAdvance(text.number(high, decimals)))
        + 4 * unit;
    // Room above for the unit, below for the times.
    const QRectF plot(area.left() + labelWidth, area.top() + 1.5 * metrics.height(),
                      area.width() - labelWidth - 4 * unit, area.height() - 3 * metrics.height());
    const Period &p = rp.period;
    const double length = double(p.endUtc - p.startUtc);
    // x maps seconds since the period's start across the plot's width; y maps degrees so that
    // `high` is at the top and `low` at the bottom.
    auto xAt = [&](double seconds) { return plot.left() + plot.width() * seconds / length; };
    auto yAt = [&](double celsius) { return plot.bottom() - plot.height() * (celsius - low) / (high - low); };

    painter.save();
    // The clip keeps the band and the gap shading inside the plot, and save/restore lifts it again
    // before the labels are drawn outside it.
    painter.setClipRect(plot);
    if (limits.any()) {
        // A missing limit lets the band run to the plot's edge on that side.
        const double top = limits.high ? yAt(*limits.high) : plot.top();
        const double bottom = limits.low ? yAt(*limits.low) : plot.bottom();
        painter.fillRect(QRectF(plot.left(), top, plot.width(), bottom - top), bandColour);
    }
    for (const LogSeries::Gap &g : rp.gaps) {
        const double from = xAt(double(g.from - p.startUtc)), to = xAt(double(g.to - p.startUtc));
        painter.fillRect(QRectF(from, plot.top(), to - from, plot.height()), gapColour);
    }
    painter.restore();

    // Grid and labels.
    painter.setPen(QPen(gridColour, 0.5 * unit));
    // The half step absorbs rounding in the repeated additions, so the top tick is still drawn
    // when v lands a hair above `high`.
    for (double v = low; v <= high + step / 2; v += step) {
        const double y = yAt(v);
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(area.left(), y - metrics.height() / 2, labelWidth - 3 * unit, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, text.number(v, decimals));
        painter.setPen(QPen(gridColour, 0.5 * unit));
    }
    painter.setPen(Qt::black);
    painter.drawText(QPointF(area.left(), area.top() + metrics.ascent()), QStringLiteral("°C"));
    const QTimeZone zone(report.zone.toUtf8());
    // Starting far to the left lets the first label always pass the overlap test.
    double lastLabelEnd = -1e9;
    const AxisTicks::TimeScale times =
        AxisTicks::times(double(p.startUtc) * 1000, double(p.endUtc) * 1000, 8, text.locale(), zone);
    for (const AxisTicks::TimeTick &tick : times.ticks) {
        const double seconds = tick.msecs / 1000 - double(p.startUtc);
        if (seconds < 0 || seconds > length)
            continue;
        const double x = xAt(seconds);
        painter.setPen(QPen(gridColour, 0.5 * unit));
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        const double width = metrics.horizontalAdvance(tick.label);
        // A label is skipped, though its grid line is still drawn, when it would overlap the
        // previous label plus a 4-point gap or run past the area's right edge.
        if (x - width / 2 > lastLabelEnd && x + width / 2 <= area.right()) {
            painter.setPen(Qt::black);
            painter.drawText(QPointF(x - width / 2, plot.bottom() + 0.6 * metrics.height() + metrics.ascent()), tick.label);
            lastLabelEnd = x + width / 2 + 4 * unit;
        }
    }

    painter.save();
    painter.setClipRect(plot);
    if (limits.low || limits.high) {
        painter.setPen(QPen(limitColour, 0.75 * unit, Qt::DashLine));
        for (const std::optional<double> &limit : {limits.low, limits.high})
            if (limit)
                painter.drawLine(QPointF(plot.left(), yAt(*limit)), QPointF(plot.right(), yAt(*limit)));
    }
    painter.setPen(QPen(lineColour, 0.75 * unit));
    // Each stretch holds points as seconds since the period's start and degrees; separate
    // stretches are not joined, so breaks between them stay visible.
    for (const QList<QPointF> &stretch : f.trace) {
        // A record with no neighbour on the line: a dot that shows on paper.
        if (stretch.size() == 1) {
            painter.save();
            painter.setPen(Qt::NoPen);
            painter.setBrush(lineColour);
            painter.drawEllipse(QPointF(xAt(stretch[0].x()), yAt(stretch[0].y())), 2 * unit, 2 * unit);
            painter.restore();
            continue;
        }
        QPolygonF line;
        line.reserve(stretch.size());
        for (const QPointF &point : stretch)
            line.append(QPointF(xAt(point.x()), yAt(point.y())));
        painter.drawPolyline(line);
    }
    painter.restore();
    painter.setPen(QPen(Qt::black, 0.5 * unit));
    painter.drawRect(plot);
    if (f.records == 0) {
        painter.drawText(plot, Qt::AlignCenter, QCoreApplication::translate("Report", "No records in this period"));
    }
}

} // namespace kestrin
