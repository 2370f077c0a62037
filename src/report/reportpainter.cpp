/*
 * Paints a Report onto pages in passes. section() builds the lines for each pair of sensor and
 * period. measure() gives those lines heights and column widths for the device. layout() cuts the
 * sections into Page records, and paintPage() draws one page from its record. Metrics is built
 * once per paint() from the device and holds the fonts and sizes every pass uses, so measuring and
 * painting agree. The footer's height is known only after the log line and verdict are wrapped, so
 * paint() adds it before layout() counts the room left for the body.
 */
#include "reportpainter.h"

#include "reportchart.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <numeric>

namespace kestrin {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("Report", text);
}

const QColor warningColour(0xb0, 0x1c, 0x1c);

// Lays `text` out in lines of `width`, broken at spaces, and anywhere in a
// word longer than a line (a log's name); returns how many lines.
int wrap(QTextLayout &layout, double width, double lineHeight)
{
    // Breaks at spaces, and inside a word only when the word alone is wider than the line.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int n = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // Lines are placed exactly lineHeight apart, whatever the font's own height. Callers can
        // therefore take the returned count times lineHeight as the block's height.
        line.setPosition(QPointF(0, n++ * lineHeight));
    }
    layout.endLayout();
    return n;
}

// Paints `text` wrapped into `box`, centred in its height.
void paintWrapped(QPainter &painter, const QFont &font, const QString &text, const QRectF &box, double lineHeight)
{
    QTextLayout layout(text, font, painter.device());
    const int lines = wrap(layout, box.width(), lineHeight);
    // Centres the block vertically: two lines in a box three lines high start half a line down.
    layout.draw(&painter, QPointF(box.left(), box.top() + (box.height() - lines * lineHeight) / 2));
}

} // namespace

struct ReportPainter::Metrics
{
    QRectF page;
    // At 600 dpi this is 600 / 72, about 8.33. Sizes written as "8 * unit" are therefore 8 points
    // on any device.
    double unit = 1; // device pixels per point
    QFont title, body, bold, small, mono;
    double line = 0, smallLine = 0;
    double chart = 0, footer = 0;

    explicit Metrics(QPaintDevice &device)
        : page(0, 0, device.width(), device.height())
        , unit(device.logicalDpiY() / 72.0)
    {
        body = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        body.setPointSizeF(9);
        // Symbols and emoji the system font lacks (in a comment, a name)
        // from a font that has them in outlines, which a PDF can hold,
        // before a colour font that it cannot.
        body.setFamilies({QFontInfo(body).family(), QStringLiteral("Symbola")});
        // No ligatures: "fi" as one glyph would not be found by a search
        // for "file" in the PDF.
        body.setStyleStrategy(QFont::PreferNoShaping);
        bold = body;
        bold.setBold(true);
        title = bold;
        title.setPointSizeF(13);
        small = body;
        small.setPointSizeF(7.5);
        mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setFamilies({QFontInfo(mono).family(), QStringLiteral("Symbola")});
        mono.setPointSizeF(7);
        mono.setStyleStrategy(QFont::PreferNoShaping);
        // Body lines get 25 % extra spacing over the font's height; rows in small type get 20 %.
        line = QFontMetricsF(body, &device).height() * 1.25;
        smallLine = QFontMetricsF(small, &device).height() * 1.2;
        // The chart takes 32 % of the page height, but no more than half its width: a page 4000
        // wide and 6000 high gives min(1920, 2000) = 1920.
        chart = std::min(page.height() * 0.32, page.width() * 0.5);
        // Covers the hash line, the "Made" line and 8 points above them. paint() adds the wrapped
        // log and verdict lines.
        footer = 2 * smallLine + 8 * unit;
    }
};

ReportPainter::ReportPainter(const Report &report, const QLocale &locale)
    : m_report(report)
    , m_text(locale)
{
}

void ReportPainter::measure(Section &section, const Metrics &m, QPaintDevice &device) const
{
    QList<Line> &lines = section.lines;
    const double width = m.page.width();
    // 8 points between columns.
    const double gap = 8 * m.unit;
    for (Line &line : lines) {
        line.height = line.kind == Line::Row ? m.smallLine : m.line;
        // A value keeps its unit on its line.
        for (QString &cell : line.cells)
            cell.replace(QStringLiteral(" °C"), QStringLiteral("\u00a0°C"));
        if (line.kind == Line::Warning) {
            QTextLayout layout(line.cells.value(0), m.bold, &device);
            // A warning can run over several lines, so its height is its bold lines wrapped across
            // the full width.
            line.height = wrap(layout, width, m.line) * m.line;
        }
    }
    for (qsizetype t = 0; t < lines.size(); ++t) {
        Line &titles = lines[t];
        // Only a heading of two or more cells is a line of column titles. A one-cell heading is a
        // table's title and needs no widths.
        if (titles.kind != Line::Heading || titles.cells.size() < 2)
            continue;
        // Each column as wide as its widest cell, and no narrower than its
        // longest word, or its share of the page where a word is longer
        // (a comment without spaces wraps anywhere), and none wider than
        // MaxColumnShare of the page while others wrap; where the page is
        // too narrow for that, the columns with most to wrap give up most.
        const qsizetype n = titles.cells.size();
        // The width left for text once the gaps are taken out: 6 columns have 5 gaps.
        const double room = width - gap * double(n - 1);
        std::vector<double> natural(n, 0), least(n, 0);
        auto take = [&](const QStringList &cells, const QFont &font) {
            const QFontMetricsF fm(font, &device);
            for (qsizetype c = 0; c < n && c < cells.size(); ++c) {
                for (const QString &part : cells[c].split(QChar::LineSeparator)) {
                    // The natural width is the widest line of the cell, capped at MaxColumnShare
                    // of the room.
                    natural[c] = std::max(natural[c], std::min(fm.horizontalAdvance(part), room * MaxColumnShare));
                    // A word wider than a column may be wraps anywhere.
                    for (const QString &word : part.split(u' '))
                        if (const double w = fm.horizontalAdvance(word); w <= room * MaxColumnShare)
                            least[c] = std::max(least[c], w);
                }
                natural[c] = std::max(natural[c], least[c]);
            }
        };
        take(titles.cells, m.bold);
        // The rows of this table are those whose columnTitles is `t`, measured in the small font
        // they are painted in.
        for (const Line &row : std::as_const(lines))
            if (row.columnTitles == t)
                take(row.cells, m.small);
        const double wanted = std::accumulate(natural.begin(), natural.end(), 0.0);
        const double needed = std::accumulate(least.begin(), least.end(), 0.0);
        titles.widths.clear();
        for (qsizetype c = 0; c < n; ++c) {
            // When all fits, each column gets its natural width plus an equal share of the spare
            // room. When not, columns keep `least` and share what remains in proportion to what
            // they want beyond it: least 100, 100, natural 300, 100 and room 300 give 200 and 100.
            // If even `least` does not fit, it is scaled down to the room.
            double w = natural[c] + std::max(0.0, room - wanted) / double(n);
            if (wanted > room)
                w = needed >= room ? least[c] * room / needed
                                   : least[c] + (natural[c] - least[c]) * (room - needed) / (wanted - needed);
            titles.widths.append(w);
        }
        // Each column starts after the one before it and a gap: widths 200 and 100 with a gap of
        // 66 give lefts 0 and 266.
        titles.lefts = {0};
        for (qsizetype c = 1; c < n; ++c)
            titles.lefts.append(titles.lefts.back() + titles.widths[c - 1] + gap);
        // The titles line is as tall as its most-wrapped title.
        titles.height = double(rowLines(titles.cells, titles.widths, m.bold, m.line, device).size()) * m.line;
    }
    // A row of more lines than a page holds goes on over pages, a few lines
    // at a time: its cells cut where their lines break.
    QList<Line> out;
    // Splitting rows shifts the indexes of the lines after them. Each titles line's new index is
    // recorded as it is copied; section() and alarmLines() put the titles before their rows, so
    // the entry exists when a row asks for it.
    QHash<qsizetype, qsizetype> moved; // a line of column titles: old index -> new
    for (qsizetype r = 0; r < lines.size(); ++r) {
        Line line = lines[r];
        if (line.kind == Line::Heading && line.cells.size() > 1)
            moved.insert(r, out.size());
        if (line.kind != Line::Row || line.columnTitles < 0) {
            out << line;
            continue;
        }
        // The widths are read from the old list, which is still unchanged here, by the row's old
        // index.
        const QList<double> &widths = lines[line.columnTitles].widths;
        line.columnTitles = moved.value(line.columnTitles);
        const QList<QStringList> parts = rowLines(line.cells, widths, m.small, m.smallLine, device);
        // A row is cut into pieces of RowPart lines: 20 lines make pieces of 8, 8 and 4. Each
        // piece's cells are rejoined from their own parts.
        for (qsizetype from = 0; from < parts.size(); from += RowPart) {
            Line piece{Line::Row, QStringList(line.cells.size()), line.columnTitles};
            const qsizetype to = std::min(parts.size(), from + RowPart);
            for (qsizetype k = from; k < to; ++k)
                for (qsizetype c = 0; c < piece.cells.size(); ++c)
                    piece.cells[c] += parts[k].value(c);
            // A row of at most RowPart lines keeps its cells whole and is wrapped again when
            // painted.
            if (parts.size() <= RowPart)
                piece.cells = line.cells;
            piece.height = double(to - from) * m.smallLine;
            out << piece;
        }
    }
    lines = out;
}

// Wraps each cell in its column's width and returns, per visual line, the text of every cell on
// it. A cell with fewer lines than the tallest one is empty on the lines it lacks. Cells beyond
// the given widths are skipped.
QList<QStringList> ReportPainter::rowLines(const QStringList &cells, const QList<double> &widths, const QFont &font,
                                           double lineHeight, QPaintDevice &device)
{
    QList<QStringList> out;
    for (qsizetype c = 0; c < cells.size() && c < widths.size(); ++c) {
        QTextLayout layout(cells[c], font, &device);
        wrap(layout, widths[c], lineHeight);
        for (int k = 0; k < layout.lineCount(); ++k) {
            if (out.size() <= k)
                out.append(QStringList(cells.size()));
            const QTextLine line = layout.lineAt(k);
            out[k][c] = cells[c].mid(line.textStart(), line.textLength());
        }
    }
    // When nothing is laid out, for example with no widths, there is still one empty line, so a
    // row is never zero high.
    if (out.isEmpty())
        out.append(QStringList(cells.size()));
    return out;
}

QString ReportPainter::footerLog() const
{
    const ReportSource &source = m_report.source;
    return tr("Log %1, SHA-256 of its %2 bytes:").arg(source.fileName, m_text.count(source.bytes));
}

QString ReportPainter::footerVerdict() const
{
    const ReportVerification &v = m_report.source.verification;
    // The moment with its zone only where the clock then was not the usual.
    const int usual = m_report.periods.isEmpty() ? v.lastSeal.offset : m_report.periods.back().startOffset;
    return v.text([&](const Moment &moment) { return m_text.dateTime(moment, usual); },
                  [&](qint64 n) { return m_text.count(n); });
}

double ReportPainter::headerHeight(const Metrics &m) const
{
    // The title takes 1.5 lines, then the sensor and period lines, then 6 points for the rule. The
    // warning line is counted only when it is shown. This must match what paintPage() draws.
    double h = 1.5 * m.line + 2 * m.line + 6 * m.unit;
    if (m_report.siteDisagrees())
        h += m.line;
    return h;
}

QList<ReportPainter::Page> ReportPainter::layout(const QList<Section> &sections, const Metrics &m) const
{
    QList<Page> pages;
    // The height left for lines on a page once the header and footer are taken out.
    const double body = m.page.height() - headerHeight(m) - m.footer;
    for (int i = 0; i < sections.size(); ++i) {
        const QList<Line> &lines = sections[i].lines;
        qsizetype next = 0;
        bool first = true;
        do {
            // A section's first page also holds the chart and a line of space under it.
            double room = body - (first ? m.chart + m.line : 0);
            // A continuation page that starts inside a table repeats the table's title and column
            // titles. Their heights are taken off first; `columnTitles > 0` keeps the title's
            // index at 0 or above.
            if (!first && next < lines.size() && lines[next].kind == Line::Row && lines[next].columnTitles > 0)
                room -= lines[lines[next].columnTitles - 1].height + lines[lines[next].columnTitles].height;
            // A Page records its section, its first line and how many lines it takes; only a
            // section's first page has the chart.
            Page page{i, next, 0, first};
            while (next < lines.size()) {
                const double h = lines[next].height;
                // A heading does not end a page: it goes with the headings
                // under it and the first line they head.
                double group = h;
                // For a heading, the group adds the heights of the lines that follow each heading
                // in a run. A table title with its column titles and one row moves to the next
                // page unless all three fit.
                for (qsizetype k = next; k < lines.size() && lines[k].kind == Line::Heading; ++k)
                    group += k + 1 < lines.size() ? lines[k + 1].height : 0;
                if (h > room || group > room)
                    break;
                room -= h;
                ++next;
                ++page.lines;
            }
            // A first page may end with no lines, which leaves them all to the next page. A
            // continuation page always takes at least one line, so `next` advances and the loop
            // ends.
            if (page.lines == 0 && !first && next < lines.size()) {
                ++next; // cannot happen with any real page size; never loop
                page.lines = 1;
            }
            pages.append(page);
            first = false;
        } while (next < lines.size());
    }
    return pages;
}

void ReportPainter::paintPage(QPainter &painter, const Metrics &m, const Section &section, const Page &page, int number,
                              int pages) const
{
    const ReportPeriod &rp = m_report.periods[section.period];
    const QRectF &area = m.page;
    double y = area.top();
    // Draws across the full width at the current `y`, centred in `height`; each caller then
    // advances `y` itself.
    auto text = [&](const QFont &font, double height, const QString &s, Qt::Alignment align = Qt::AlignLeft) {
        painter.setFont(font);
        painter.drawText(QRectF(area.left(), y, area.width(), height), align | Qt::AlignVCenter, s);
    };

    // Header
    painter.setPen(Qt::black);
    const QString site = m_report.siteName();
    text(m.title, 1.5 * m.line,
         site.isEmpty() ? tr("Temperature record") : tr("Temperature record: %1").arg(site));
    y += 1.5 * m.line;
    QString sensor = m_report.sensorLabel(section.sensor);
    if (!m_report.sensorRom(section.sensor).isEmpty())
        sensor += tr(", ROM %1").arg(m_report.sensorRom(section.sensor));
    text(m.bold, m.line, sensor);
    y += m.line;
    QString period = tr("Period: %1").arg(m_text.period(rp.period));
    if (!page.withChart)
        period += tr(" (continued)");
    text(m.body, m.line, period + tr("; times in %1").arg(m_report.zone));
    y += m.line;
    // Uses the same condition as headerHeight(), so the page has the room that layout() kept for
    // this line.
    if (m_report.siteDisagrees()) {
        painter.setPen(warningColour);
        text(m.bold, m.line,
             tr("The site file names %1 sensors, the log has %2: sensors without a name are shown by number.")
                 .arg(m_report.site->sensorCount())
                 .arg(m_report.sensors));
        painter.setPen(Qt::black);
        y += m.line;
    }
    // 3 points, the rule, then 3 points: the 6 * unit that headerHeight() counts.
    y += 3 * m.unit;
    painter.setPen(QPen(Qt::black, 0.5 * m.unit));
    painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    y += 3 * m.unit;

    if (page.withChart) {
        painter.setFont(m.small);
        ReportChart::paint(painter, QRectF(area.left(), y, area.width(), m.chart), m_report, rp, section.sensor, m_text);
        // Advances by the chart and one line, as layout() took off for a first page.
        y += m.chart + m.line;
    }

    const double labelWidth = area.width() * 0.3;
    QList<qsizetype> shown;
    // A continuation page that starts with a table row paints the table title and the column
    // titles first, which layout() left room for.
    if (!page.withChart && page.lines > 0) {
        const Line &top = section.lines[page.firstLine];
        if (top.kind == Line::Row && top.columnTitles > 0)
            shown << top.columnTitles - 1 << top.columnTitles;
    }
    for (qsizetype i = page.firstLine; i < page.firstLine + page.lines; ++i)
        shown << i;
    for (const qsizetype i : std::as_const(shown)) {
        const Line &line = section.lines[i];
        const double h = line.height;
        switch (line.kind) {
        case Line::Figure:
            painter.setPen(Qt::black);
            painter.setFont(m.bold);
            painter.drawText(QRectF(area.left(), y, labelWidth, h), Qt::AlignLeft | Qt::AlignVCenter, line.cells[0]);
            painter.setFont(m.body);
            painter.drawText(QRectF(area.left() + labelWidth, y, area.width() - labelWidth, h),
                             Qt::AlignLeft | Qt::AlignVCenter, line.cells[1]);
            break;
        case Line::Warning:
            painter.setPen(warningColour);
            paintWrapped(painter, m.bold, line.cells[0], QRectF(area.left(), y, area.width(), h), m.line);
            painter.setPen(Qt::black);
            break;
        case Line::Note:
            text(m.body, h, line.cells.value(0));
            break;
        case Line::Heading:
        case Line::Row:
            painter.setPen(Qt::black);
            if (line.kind == Line::Heading && line.cells.size() == 1) {
                text(m.bold, h, line.cells[0]);
                break;
            }
            // Widths and lefts are set only on the titles line, so a row takes its columns from
            // there.
            const Line &titles = line.kind == Line::Heading ? line : section.lines[line.columnTitles];
            for (qsizetype c = 0; c < line.cells.size() && c < titles.widths.size(); ++c)
                paintWrapped(painter, line.kind == Line::Heading ? m.bold : m.small, line.cells[c],
                             QRectF(area.left() + titles.lefts[c], y, titles.widths[c], h),
                             line.kind == Line::Heading ? m.line : m.smallLine);
            break;
        }
        y += h;
    }

    // Footer
    y = area.bottom() - m.footer + 8 * m.unit;
    painter.setPen(QPen(Qt::black, 0.5 * m.unit));
    painter.drawLine(QPointF(area.left(), y - 2 * m.unit), QPointF(area.right(), y - 2 * m.unit));
    const ReportSource &source = m_report.source;
    // The hash ties the page to its log: a line of its own, never cut.
    QTextLayout log(footerLog(), m.small, painter.device());
    const int logLines = wrap(log, area.width(), m.smallLine);
    log.draw(&painter, QPointF(area.left(), y));
    y += logLines * m.smallLine;
    painter.setFont(m.mono);
    painter.drawText(QRectF(area.left(), y, area.width(), m.smallLine), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromLatin1(source.sha256));
    y += m.smallLine;
    // On every page, whether the records still are what was sealed: in red
    // when they are not, or cannot be shown to be.
    if (const QString verdict = footerVerdict(); !verdict.isEmpty()) {
        QTextLayout said(verdict, m.small, painter.device());
        const int lines = wrap(said, area.width(), m.smallLine);
        // The verdict is black when the records verify whole, and dark red otherwise.
        painter.setPen(source.verification.whole() ? Qt::black : QColor(Qt::red).darker(120));
        said.draw(&painter, QPointF(area.left(), y));
        painter.setPen(Qt::black);
        y += lines * m.smallLine;
    }
    painter.setFont(m.small);
    painter.drawText(QRectF(area.left(), y, area.width(), m.smallLine), Qt::AlignLeft | Qt::AlignVCenter,
                     tr("Made %1; lines skipped (no record): %2")
                         .arg(m_text.dateTime(source.made), m_text.count(source.linesSkipped)));
    // Drawn into the same rectangle as the "Made" line, right-aligned, so both share one footer
    // line.
    painter.drawText(QRectF(area.left(), y, area.width(), m.smallLine), Qt::AlignRight | Qt::AlignVCenter,
                     tr("Page %1 of %2").arg(m_text.count(number), m_text.count(pages)));
}

int ReportPainter::paint(QPagedPaintDevice &device) const
{
    QPainter painter;
    // Nothing is laid out when the device cannot be painted on, and 0 pages are reported.
    if (!painter.begin(&device))
        return 0;
    painter.setRenderHint(QPainter::Antialiasing);
    Metrics m(device);
    QTextLayout log(footerLog(), m.small, &device);
    // The footer grows by the log line as wrapped: a log line that wraps into 2 lines makes the
    // footer 4 small lines plus 8 points.
    m.footer += wrap(log, m.page.width(), m.smallLine) * m.smallLine;
    if (const QString verdict = footerVerdict(); !verdict.isEmpty()) {
        QTextLayout said(verdict, m.small, &device);
        m.footer += wrap(said, m.page.width(), m.smallLine) * m.smallLine;
    }
    QList<Section> sections;
    // Sections go sensor by sensor, each with all its periods in order, so one sensor's pages
    // follow one another.
    for (int s = 0; s < m_report.sensors; ++s)
        for (int p = 0; p < m_report.periods.size(); ++p) {
            sections.append(section(p, s));
            measure(sections.back(), m, device);
        }
    const QList<Page> pages = layout(sections, m);
    for (int i = 0; i < pages.size(); ++i) {
        // A page is started before each page but the first, since the device opens with one.
        if (i > 0)
            device.newPage();
        paintPage(painter, m, sections[pages[i].section], pages[i], i + 1, int(pages.size()));
    }
    painter.end();
    return int(pages.size());
}

} // namespace kestrin
