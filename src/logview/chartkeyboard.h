#pragma once

class QKeyEvent;

namespace kestrin {

class ChartAnnouncer;
class ChartCursor;
class LogChartView;

// The chart from the keyboard: Left and Right move the cursor from record
// to record (Ctrl: a tenth of the view), and a cursor that leaves the view
// takes the view along; + and - zoom around the cursor, Shift with the
// arrows pans, Home or Escape shows everything.
class ChartKeyboard final
{
public:
    ChartKeyboard(LogChartView &view, ChartCursor &cursor, ChartAnnouncer &announcer);

    // False for a key that is not the chart's.
    bool press(QKeyEvent *event);

private:
    void moveCursor(int step, bool byTenth);
    void zoomBy(double factor);
    void panBy(double share);

    LogChartView &m_view;
    ChartCursor &m_cursor;
    ChartAnnouncer &m_announcer;
};

} // namespace kestrin
