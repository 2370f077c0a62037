/*
 * Turns wheel and mouse events over the plot into LogChartView time ranges. press() records the
 * press position and the view's range and chooses a pan or a band. move() computes a pan from
 * those saved values, so the view follows the pointer's offset from the press without drifting.
 * release() applies a band zoom and ends any drag. move() also records the pointer's scene x for
 * the dashed line and emits the readout under it.
 */
#include "chartpointer.h"

#include "logchartview.h"

#include <QMouseEvent>
#include <QRubberBand>
#include <QWheelEvent>

#include <cmath>

namespace kestrin {

ChartPointer::ChartPointer(LogChartView &view, const LogSeries &series)
    : m_view(view)
    , m_series(series)
{
}

void ChartPointer::wheel(QWheelEvent *event)
{
    const double from = m_view.viewFrom(), to = m_view.viewTo();
    // Qt reports the wheel in eighths of a degree, 120 per usual notch. With 0.8 to the power of
    // the steps, one notch in shows 80% of the range and one notch out shows 125%.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0 || to <= from)
        return;
    // The time under the pointer is the zoom's fixed point, so it stays under the pointer.
    const double at = m_view.msecsAt(m_view.mapToScene(event->position().toPoint()).x());
    const double factor = std::pow(0.8, steps);
    m_view.setTimeRange(at - (at - from) * factor, at + (to - at) * factor);
    event->accept();
}

bool ChartPointer::press(QMouseEvent *event)
{
    // Outside the plot, any drag is dropped and the event goes back to QChartView, for instance
    // for a legend click.
    if (!m_view.chart()->plotArea().contains(m_view.mapToScene(event->position().toPoint()))) {
        m_drag = Drag::None;
        return false;
    }
    m_pressAt = event->position().toPoint();
    m_pressFrom = m_view.viewFrom();
    m_pressTo = m_view.viewTo();
    if (event->button() == Qt::RightButton
        || (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier))) {
        m_drag = Drag::Band;
        if (!m_band)
            m_band = new QRubberBand(QRubberBand::Rectangle, m_view.viewport());
        m_band->setGeometry(QRect(m_pressAt, QSize(1, m_view.viewport()->height())));
        m_band->show();
    } else if (event->button() == Qt::LeftButton) {
        m_drag = Drag::Pan;
        m_view.setCursor(Qt::ClosedHandCursor);
    }
    event->accept();
    return true;
}

void ChartPointer::move(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    const QRectF plot = m_view.chart()->plotArea();
    if (m_drag == Drag::Pan) {
        // The scale comes from the range at the press. Example: 60000 ms over 600 px is 100 ms per
        // pixel, so a drag of 50 px to the right shifts the range 5000 ms earlier.
        const double perPixel = (m_pressTo - m_pressFrom) / std::max<qreal>(1.0, plot.width());
        const double shift = -(at.x() - m_pressAt.x()) * perPixel;
        m_view.setTimeRange(m_pressFrom + shift, m_pressTo + shift);
    } else if (m_drag == Drag::Band) {
        // The band covers the plot's full height in viewport coordinates, whatever the pointer's
        // y.
        const QRect shown = m_view.mapFromScene(m_view.chart()->plotArea()).boundingRect();
        m_band->setGeometry(QRect(QPoint(std::min(at.x(), m_pressAt.x()), shown.top()),
                                  QPoint(std::max(at.x(), m_pressAt.x()), shown.bottom())));
    }
    m_x = m_view.mapToScene(at).x();
    // Outside the plot, or with no records, m_x becomes -1 and the painter draws no pointer line.
    if (m_series.size() > 0 && m_view.chart()->plotArea().contains(m_view.mapToScene(at)))
        Q_EMIT m_view.hovered(m_view.hoverTextAt(m_view.msecsAt(m_x)));
    else
        m_x = -1;
    m_view.viewport()->update();
}

bool ChartPointer::release(QMouseEvent *event)
{
    if (m_drag == Drag::None)
        return false;
    if (m_drag == Drag::Band) {
        m_band->hide();
        const qreal a = m_view.mapToScene(m_pressAt).x();
        const qreal b = m_view.mapToScene(event->position().toPoint()).x();
        // A drag under 4 scene pixels counts as a click and leaves the range alone.
        if (std::abs(a - b) >= 4)
            m_view.setTimeRange(m_view.msecsAt(std::min(a, b)), m_view.msecsAt(std::max(a, b)));
    }
    m_drag = Drag::None;
    // This undoes the closed hand that a pan set.
    m_view.unsetCursor();
    event->accept();
    return true;
}

} // namespace kestrin
