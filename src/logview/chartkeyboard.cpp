/*
 * Turns key presses into changes of LogChartView's time range and moves of ChartCursor. press()
 * dispatches each key it knows and declines the rest. Zoom and pan compute a new range and hand it
 * to setTimeRange(), which redraws. After a cursor move, the view is scrolled to keep the cursor
 * visible, the readout at the cursor is published through hovered() and the announcer, and the
 * viewport repaints.
 */
#include "chartkeyboard.h"

#include "chartannouncer.h"
#include "chartcursor.h"
#include "logchartview.h"

#include <QKeyEvent>

namespace kestrin {

ChartKeyboard::ChartKeyboard(LogChartView &view, ChartCursor &cursor, ChartAnnouncer &announcer)
    : m_view(view)
    , m_cursor(cursor)
    , m_announcer(announcer)
{
}

bool ChartKeyboard::press(QKeyEvent *event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Home:
    case Qt::Key_Escape:
        m_view.resetView();
        break;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const int step = event->key() == Qt::Key_Left ? -1 : 1;
        // Shift pans by a tenth of the view; Control is passed on as a move by a tenth of the
        // view.
        if (shift)
            panBy(step * 0.1);
        else
            moveCursor(step, control);
        break;
    }
    // "+" is Shift and "=" on many keyboards.
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomBy(0.8);
        break;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        zoomBy(1.25);
        break;
    default:
        return false;
    }
    // Only handled keys are accepted; the default case returns false so that QChartView gets the
    // key.
    event->accept();
    return true;
}

void ChartKeyboard::moveCursor(int step, bool byTenth)
{
    const double from = m_view.viewFrom(), to = m_view.viewTo();
    if (!m_cursor.move(step, byTenth, from, to))
        return;
    // A cursor that leaves the view takes the view along.
    const double t = m_cursor.msecs(), width = to - from;
    // Example: view 10000–20000 ms, cursor moved to 25000: the new range is 15500–25500, leaving
    // the cursor 5% in from the right edge.
    if (t < from)
        m_view.setTimeRange(t - width * 0.05, t + width * 0.95);
    else if (t > to)
        m_view.setTimeRange(t - width * 0.95, t + width * 0.05);
    Q_EMIT m_view.hovered(m_view.cursorText());
    m_announcer.tellReadout();
    m_view.viewport()->update();
}

void ChartKeyboard::zoomBy(double factor)
{
    const double from = m_view.viewFrom(), to = m_view.viewTo();
    if (to <= from)
        return;
    // The zoom keeps the centre, or the cursor when it is in view, at the same share of the width.
    // Example: view 0–10000 and cursor at 2000, factor 0.8: the new range is 400–8400, and the
    // cursor is still 20% across.
    double at = (from + to) / 2;
    if (m_cursor.isOn()) {
        const double t = m_cursor.msecs();
        if (t >= from && t <= to)
            at = t;
    }
    m_view.setTimeRange(at - (at - from) * factor, at + (to - at) * factor);
}

void ChartKeyboard::panBy(double share)
{
    const double from = m_view.viewFrom(), to = m_view.viewTo();
    if (to <= from)
        return;
    const double shift = (to - from) * share;
    m_view.setTimeRange(from + shift, to + shift);
}

} // namespace kestrin
