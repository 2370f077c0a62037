/*
 * A QChartView that ties the chart's helpers together and holds the view's time range in
 * milliseconds. dataChanged() reloads lines, marks and gaps from LogSeries, and then resets or
 * keeps the range. setTimeRange() and resetView() change the range, and each change goes through
 * redraw(). That reduces the series to about one point per pixel column, fits the axes to the
 * shown values and hands the points to ChartPlotPainter. drawForeground() paints those points over
 * what Qt Charts draws. Mouse and key events go first to ChartPointer and ChartKeyboard, and only
 * the ones they decline reach QChartView.
 */
#include "logchartview.h"

#include "chartcolours.h"
#include "logchartaccessible.h"

#include <QAccessible>
#include <QKeyEvent>

#include <limits>

namespace kestrin {

LogChartView::LogChartView(const LogSeries &series, const QLocale &locale, QWidget *parent)
    // The view is handed its chart at once: a chart set later replaces the
    // view's own default one, which the view then no longer deletes.
    : QChartView(new QChart, parent)
    , m_series(series)
    , m_locale(locale)
    , m_chart(chart())
    , m_axes(m_chart, locale)
    , m_lines(*this, m_chart, m_axes)
    , m_readout(series, locale)
    , m_cursor(series)
    , m_announcer(*this, series, locale)
    , m_pointer(*this, series)
    , m_keyboard(*this, m_cursor, m_announcer)
{
    m_chart->setLocale(locale);
    m_chart->setLocalizeNumbers(true);
    m_chart->legend()->setAlignment(Qt::AlignRight);
    // The marks drawn over the plot move with it: when the axes' labels or
    // the legend change its size, all of it is drawn again, or marks of the
    // old place stay on the screen.
    connect(m_chart, &QChart::plotAreaChanged, viewport(), qOverload<>(&QWidget::update));
    // Plain pixels: cheaper with a screenful of points, and every line's
    // colour stays exact.
    setRenderHint(QPainter::Antialiasing, false);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setRubberBand(QChartView::NoRubberBand);
    // A function-local static runs its initialiser once, so the accessibility factory is installed
    // only by the first view constructed.
    static const bool accessible = [] {
        QAccessible::installFactory(&LogChartAccessible::create);
        return true;
    }();
    Q_UNUSED(accessible);
    setAccessibleName(tr("Temperature chart"));
    applyColours();
}

QString LogChartView::sensorName(int sensor) const
{
    const QString name = m_names.value(sensor);
    // Unnamed sensors are numbered from 1.
    return name.isEmpty() ? tr("Sensor %1").arg(sensor + 1) : name;
}

void LogChartView::setSensorNames(const QStringList &names)
{
    m_names = names;
    m_lines.rename();
    Q_EMIT linesChanged();
    m_announcer.tellSummary();
}

void LogChartView::setLogName(const QString &name)
{
    m_announcer.setLogName(name);
    m_announcer.tellSummary();
}

void LogChartView::matchLines()
{
    // An unchanged sensor count keeps the series, the painter's lists and the colours as they are.
    if (!m_lines.match(m_series.sensors()))
        return;
    // The painter's point lists must match the lines before redraw() hands it points.
    m_plot.setLines(std::size_t(m_lines.count()));
    // Qt Charts gives axes and series its theme's colours as they are added.
    applyColours();
}

QColor LogChartView::lineColour(int sensor) const
{
    return ChartColours(palette()).line(sensor);
}

void LogChartView::setLineShown(int sensor, bool shown)
{
    // Asking for the current state does nothing, so no lineShownChanged() signal and no redraw.
    if (sensor < 0 || sensor >= m_lines.count() || isLineShown(sensor) == shown)
        return;
    m_lines.setShown(sensor, shown, ChartColours(palette()));
    Q_EMIT lineShownChanged(sensor, shown);
    // Redrawing matters because only shown lines decide the value axis.
    redraw();
}

void LogChartView::applyColours()
{
    const ChartColours colours(palette());
    m_chart->setBackgroundBrush(colours.background());
    m_chart->setBackgroundPen(QPen(colours.grid()));
    m_chart->setTitleBrush(colours.text());
    m_axes.setColours(colours);
    m_lines.setColours(colours);
    viewport()->update();
    Q_EMIT linesChanged();
}

int LogChartView::visibleLines() const
{
    int n = 0;
    // A line counts when it is shown and holds any reduced point.
    for (int s = 0; s < m_lines.count(); ++s)
        n += pointsShown(s) > 0 ? 1 : 0;
    return n;
}

int LogChartView::pointsShown(int sensor) const
{
    return isLineShown(sensor) ? int(m_plot.points(sensor)) : 0;
}

void LogChartView::dataChanged(bool keepView)
{
    matchLines();
    const QList<LogSeries::Gap> gaps = m_series.gaps();
    // Faults are marked on the bottom edge like flat runs: no measurement there.
    m_plot.setMarks(gaps, m_series.flatRuns() + m_series.faultRuns());
    m_readout.setGaps(gaps);
    if (m_series.size() == 0) {
        // Nothing of a log that is gone stays: no range, no ticks, no marks.
        m_from = m_to = m_previousLast = 0;
        m_pointer.forget();
        m_cursor.clear();
        m_plot.clearPoints();
        m_axes.clear();
        viewport()->update();
        m_announcer.tellSummary();
        return;
    }
    // A cursor past the end of a shorter series is dropped before anything reads its record.
    m_cursor.dropIfGone();
    const double last = double(m_series.latest()) * 1000.0;
    // When the view is not kept, or there was no range yet, the cursor is cleared and everything
    // is shown.
    if (!keepView || m_to <= m_from) {
        m_cursor.clear();
        resetView();
        return;
    }
    // A view that reached the newest record widens to each new one.
    if (m_to >= m_previousLast && last > m_previousLast)
        m_to += last - m_previousLast;
    m_previousLast = last;
    redraw();
}

void LogChartView::resetView()
{
    if (m_series.size() == 0)
        return;
    double from = double(m_series.earliest()) * 1000.0;
    double to = double(m_series.latest()) * 1000.0;
    // A log spanning under a second gets 30 s on each side: a lone record at 5000 ms shows -25000
    // to 35000 ms.
    if (to - from < 1000.0) {
        from -= 30000.0;
        to += 30000.0;
    }
    // Remembering the newest record lets a later dataChanged() tell whether this view reaches it.
    m_previousLast = double(m_series.latest()) * 1000.0;
    setTimeRange(from, to);
}

void LogChartView::setTimeRange(double fromMsecs, double toMsecs)
{
    // Negated, the test also gives a NaN width the minimum range of one second.
    if (!(toMsecs - fromMsecs >= 1000.0))
        toMsecs = fromMsecs + 1000.0;
    m_from = fromMsecs;
    m_to = toMsecs;
    redraw();
}

void LogChartView::redraw()
{
    if (m_lines.count() == 0 || m_series.size() == 0 || m_to <= m_from)
        return;
    // One column per pixel of the plot's width, and at least one before the chart is laid out.
    const int columns = std::max(1, int(m_chart->plotArea().width()));
    const std::vector<bool> wanted = m_lines.shown();
    std::vector<QList<QPointF>> reduced = m_series.reduce(wanted, m_from, m_to, columns);
    double lo = std::numeric_limits<double>::max();
    double hi = std::numeric_limits<double>::lowest();
    for (std::size_t s = 0; s < wanted.size(); ++s) {
        if (!wanted[s] || s >= reduced.size())
            continue;
        for (const QPointF &p : std::as_const(reduced[s])) {
            // A NaN value drops out here: every comparison with NaN is false, so std::min and
            // std::max keep lo and hi.
            if (p.x() >= m_from && p.x() <= m_to) {
                lo = std::min(lo, p.y());
                hi = std::max(hi, p.y());
            }
        }
    }
    // With no value in view, the value axis spans 0 to 1.
    if (lo > hi) {
        lo = 0;
        hi = 1;
    }
    m_axes.fit(m_from, m_to, lo, hi);
    // The points move to the painter only after they have set the value range.
    m_plot.setPoints(std::move(reduced));
    viewport()->update();
    m_announcer.tellSummary();
}

QString LogChartView::cursorText() const
{
    return m_cursor.isOn() ? hoverTextAt(m_cursor.msecs()) : QString();
}

double LogChartView::msecsAt(qreal x) const
{
    const QRectF plot = m_chart->plotArea();
    // The inverse of the painter's mapping from time to x; the floor of 1 px avoids dividing by
    // zero before layout.
    return m_from + (x - plot.left()) / std::max<qreal>(1.0, plot.width()) * (m_to - m_from);
}

QString LogChartView::hoverTextAt(double msecs) const
{
    return m_readout.at(msecs, m_names);
}

void LogChartView::wheelEvent(QWheelEvent *event)
{
    // The wheel always goes to the pointer and never to QChartView.
    m_pointer.wheel(event);
}

void LogChartView::mousePressEvent(QMouseEvent *event)
{
    if (!m_pointer.press(event))
        QChartView::mousePressEvent(event);
}

void LogChartView::mouseMoveEvent(QMouseEvent *event)
{
    m_pointer.move(event);
}

void LogChartView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pointer.release(event))
        QChartView::mouseReleaseEvent(event);
}

void LogChartView::keyPressEvent(QKeyEvent *event)
{
    if (!m_keyboard.press(event))
        QChartView::keyPressEvent(event);
}

void LogChartView::changeEvent(QEvent *event)
{
    QChartView::changeEvent(event);
    // The colours are taken again from the new palette after the base class has handled the
    // change.
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

// The plot's frame shows where the keyboard is.
void LogChartView::focusInEvent(QFocusEvent *event)
{
    QChartView::focusInEvent(event);
    viewport()->update();
}

void LogChartView::focusOutEvent(QFocusEvent *event)
{
    QChartView::focusOutEvent(event);
    viewport()->update();
}

void LogChartView::resizeEvent(QResizeEvent *event)
{
    QChartView::resizeEvent(event);
    // A new width changes the number of columns, so the points are reduced again.
    redraw();
}

void LogChartView::drawForeground(QPainter *painter, const QRectF &rect)
{
    QChartView::drawForeground(painter, rect);
    if (m_to <= m_from || m_series.size() == 0)
        return;
    ChartPlotPainter::Frame frame;
    // The value axis's range as fit() left it, so the drawn lines match the axis ticks.
    frame.low = m_axes.value()->min();
    frame.high = m_axes.value()->max();
    // Negated, the test also catches NaN bounds, and it keeps the painter's scale from dividing by
    // zero.
    if (!(frame.high > frame.low))
        return;
    frame.plot = m_chart->plotArea();
    frame.fromMsecs = m_from;
    frame.toMsecs = m_to;
    frame.shown = m_lines.shown();
    frame.pointerX = m_pointer.x();
    frame.cursor = m_cursor.isOn();
    if (frame.cursor)
        frame.cursorMsecs = m_cursor.msecs();
    frame.focus = hasFocus();
    frame.focusColour = palette().color(QPalette::Highlight);
    m_plot.paint(painter, frame, ChartColours(palette()));
}

} // namespace kestrin
