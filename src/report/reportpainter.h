#pragma once

#include "report.h"
#include "reporttext.h"

#include <QFont>
#include <QList>
#include <QStringList>

class QPagedPaintDevice;
class QPainter;

namespace kestrin {

// Paints a report onto pages: for each period and sensor a header (site,
// sensor name and ROM id, period), the chart, the table of figures, then the
// excursions, flat runs and gaps in detail, continued on further pages as
// needed; on every page a footer that ties it to the log. The one painter
// for the PDF, the preview and the printer, so what is previewed is what
// prints.
class ReportPainter final
{
public:
    ReportPainter(const Report &report, const QLocale &locale);

    // Paints every page onto `device`, starting a new page for each but the
    // first; returns how many there were, 0 if the device would not paint.
    int paint(QPagedPaintDevice &device) const;

private:
    struct Line
    {
        enum Kind { Heading, Figure, Row, Note, Warning } kind;
        QStringList cells;
        // A row's table: the line of its column titles, which a page that
        // goes on with the table repeats together with the title above it.
        qsizetype columnTitles = -1;
        // Set by measure(): the height, and on a line of column titles
        // where each column starts and how wide it is.
        double height = 0;
        QList<double> lefts = {}, widths = {};
    };
    struct Section
    {
        int period = 0, sensor = 0;
        QList<Line> lines;
    };
    struct Page
    {
        int section = 0;
        qsizetype firstLine = 0, lines = 0;
        bool withChart = false;
    };
    struct Metrics;

    Section section(int period, int sensor) const;
    void alarmLines(Section &section, int period, int sensor) const;
    // The sensor's calibration as the site file gives it, an overdue one in red.
    void calibration(Section &section, int sensor, const Period &period) const;
    // Heights of the lines, and columns as wide as what they hold; a row
    // of more than RowPart lines is cut into rows of RowPart lines.
    void measure(Section &section, const Metrics &m, QPaintDevice &device) const;
    static constexpr qsizetype RowPart = 8;
    static constexpr double MaxColumnShare = 0.4;
    // Per line of a row wrapped into its columns, each cell's text on it.
    static QList<QStringList> rowLines(const QStringList &cells, const QList<double> &widths, const QFont &font,
                                       double lineHeight, QPaintDevice &device);
    // The footer's first lines, the log's name wrapped where it must be.
    QString footerLog() const;
    // Whether the records verify against their seals; empty when not asked.
    QString footerVerdict() const;
    QList<Page> layout(const QList<Section> &sections, const Metrics &m) const;
    void paintPage(QPainter &painter, const Metrics &m, const Section &section, const Page &page, int number,
                   int pages) const;
    double headerHeight(const Metrics &m) const;

    const Report &m_report;
    ReportText m_text;
};

} // namespace kestrin
