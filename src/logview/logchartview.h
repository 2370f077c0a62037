#pragma once

#include "chartannouncer.h"
#include "chartaxes.h"
#include "chartcursor.h"
#include "chartkeyboard.h"
#include "chartlines.h"
#include "chartplotpainter.h"
#include "chartpointer.h"
#include "chartreadout.h"
#include "logseries.h"

#include <QChartView>
#include <QColor>
#include <QLocale>
#include <QStringList>

namespace kestrin {

// The chart of a log: one line per sensor against time, drawn from a
// reduction of the visible range to the plot's width, so a million records
// cost no more to draw than a screenful. The pointer (ChartPointer) zooms
// with the wheel and a right-button band and pans with a left drag; the
// keyboard (ChartKeyboard) moves a cursor (ChartCursor) from record to
// record, zooms and pans; Home (or resetView) shows everything. Both say
// what is at their place in a readout (ChartReadout). Gaps are shaded, flat
// runs underlined in their sensor's colour (ChartPlotPainter); both axes
// tick at round values (ChartAxes). Colours follow the palette
// (ChartColours); a screen reader hears the chart through
// LogChartAccessible: its summary and the readout under the cursor
// (ChartAnnouncer).
//
// Qt Charts draws the axes, the grid and the legend; the series stay,
// empty, for the legend.
//
// The lines, the ranges and the marks always follow the series: a series
// that was cleared, or now holds a log of another width, leaves nothing of
// the old one behind.
class LogChartView final : public QChartView
{
    Q_OBJECT

public:
    LogChartView(const LogSeries &series, const QLocale &locale, QWidget *parent = nullptr);

    // The data changed: new records, or a new log. `keepView` leaves the
    // time range where the user put it (the right edge follows the newest
    // record when it showed the newest before).
    void dataChanged(bool keepView);
    void resetView();
    void setTimeRange(double fromMsecs, double toMsecs);
    double viewFrom() const { return m_from; }
    double viewTo() const { return m_to; }
    // The time at a scene x over the plot.
    double msecsAt(qreal x) const;
    int lineCount() const { return m_lines.count(); }
    int visibleLines() const;
    // How many points the line of `sensor` is drawn through now.
    int pointsShown(int sensor) const;
    QLineSeries *line(int sensor) const { return m_lines.at(sensor); }
    bool isLineShown(int sensor) const { return m_lines.isShown(sensor); }
    void setLineShown(int sensor, bool shown);
    QColor lineColour(int sensor) const;
    QString hoverTextAt(double msecs) const;
    // The record under the keyboard's cursor (-1: none) and its readout.
    qsizetype cursorRecord() const { return m_cursor.record(); }
    QString cursorText() const;
    // The log's name, for the summary.
    void setLogName(const QString &name);
    // What the chart shows now, in words (ChartSummary).
    QString summary() const { return m_announcer.summary(); }
    // Legend and readout names, by sensor ("1 Freezer 2"); "Sensor N" where
    // none is given.
    void setSensorNames(const QStringList &names);
    QString sensorName(int sensor) const;
    // What the axes show now, for whoever needs to read them.
    QStringList timeLabels() const { return m_axes.timeLabels(); }
    QString timeTitle() const { return m_axes.timeTitle(); }
    const QValueAxis *valueAxis() const { return m_axes.value(); }

Q_SIGNALS:
    void hovered(const QString &text);
    // Lines were made or dropped, renamed or given new colours.
    void linesChanged();
    void lineShownChanged(int sensor, bool shown);

protected:
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void drawForeground(QPainter *painter, const QRectF &rect) override;

private:
    // Makes one line per sensor of the series, none for an empty one.
    void matchLines();
    void applyColours();
    void redraw();

    const LogSeries &m_series;
    QLocale m_locale;
    QChart *m_chart;
    ChartAxes m_axes;
    ChartLines m_lines;
    ChartPlotPainter m_plot;
    QStringList m_names;
    double m_from = 0, m_to = 0;
    double m_previousLast = 0;
    ChartReadout m_readout;
    ChartCursor m_cursor;
    ChartAnnouncer m_announcer;
    ChartPointer m_pointer;
    ChartKeyboard m_keyboard;
};

} // namespace kestrin
