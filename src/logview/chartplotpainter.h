#pragma once

#include "logseries.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>

#include <vector>

class QPainter;

namespace kestrin {

class ChartColours;

// What the chart draws over its plot itself: the gaps shaded, the lines as
// plain polylines broken at the gaps, as the report draws them (a stretch
// too short to see, such as a lone record between two gaps, gets a dot),
// flat runs as bars in their sensor's colour along the
// bottom, the dashed lines under the pointer and the keyboard's cursor, and
// the plot's frame while the keyboard is on it. Qt Charts draws only the
// axes, the grid and the legend: a QLineSeries lays out and strokes a
// hit-test shape of every point it holds, which took most of a zoom frame
// on a year's log.
class ChartPlotPainter final
{
public:
    // Where and what to draw, in the scene's coordinates.
    struct Frame
    {
        QRectF plot;
        double fromMsecs = 0, toMsecs = 0;
        double low = 0, high = 0; // °C at the bottom and the top
        std::vector<bool> shown;  // per line
        qreal pointerX = -1;      // -1: the pointer is elsewhere
        double cursorMsecs = 0;
        bool cursor = false;
        bool focus = false;
        QColor focusColour;
    };

    // One list of points per line (msecs, °C), none for a line not drawn.
    void setLines(std::size_t lines);
    void setPoints(std::vector<QList<QPointF>> points);
    void clearPoints();
    qsizetype points(int line) const;
    // The gaps, and the stretches marked along the bottom in their sensor's
    // colour: flat runs, faults.
    void setMarks(const QList<LogSeries::Gap> &gaps, const QList<LogSeries::FlatRun> &marks);

    void paint(QPainter *painter, const Frame &frame, const ChartColours &colours) const;

private:
    // Whether the line breaks between two points, in time order.
    bool gapBetween(double fromMsecs, double toMsecs) const;

    std::vector<QList<QPointF>> m_points;
    QList<LogSeries::Gap> m_gaps;
    // Per sensor, its marks' (from, to) in UTC seconds, the earliest first.
    std::vector<std::vector<std::pair<qint64, qint64>>> m_marks;
};

} // namespace kestrin
