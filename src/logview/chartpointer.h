#pragma once

#include <QPoint>
#include <QtGlobal>

class QMouseEvent;
class QRubberBand;
class QWheelEvent;

namespace kestrin {

class LogChartView;
class LogSeries;

// The pointer over the chart's plot: the wheel zooms in time around it, a
// left drag pans, a right drag (or Shift and a left drag) draws a band to
// zoom into, and where it points the view shows a dashed line and tells the
// readout there. Outside the plot (the legend, the axes) the chart's own
// items answer: the handlers then return false.
class ChartPointer final
{
public:
    ChartPointer(LogChartView &view, const LogSeries &series);

    // Where the pointer is over the plot, in scene x; -1 elsewhere.
    qreal x() const { return m_x; }
    void forget() { m_x = -1; }

    void wheel(QWheelEvent *event);
    bool press(QMouseEvent *event);
    void move(QMouseEvent *event);
    bool release(QMouseEvent *event);

private:
    LogChartView &m_view;
    const LogSeries &m_series;
    enum class Drag { None, Pan, Band } m_drag = Drag::None;
    QPoint m_pressAt;
    double m_pressFrom = 0, m_pressTo = 0;
    QRubberBand *m_band = nullptr;
    qreal m_x = -1;
};

} // namespace kestrin
