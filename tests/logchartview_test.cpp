// The chart from the keyboard and as a screen reader hears it: the cursor
// goes from record to record, + and - zoom around it, Shift and the arrows
// pan, Home resets; the chart tells its name with the readout under the
// cursor, and its summary whenever what it shows changes, once a change.
// The lines break at gaps, a record alone is drawn as a mark, and the
// readout names the gap it points into and the twins of the hour repeated
// when summer time ends, in the zone and locale of the process.
#include "logchartview.h"

#include <QAccessible>
#include <QImage>
#include <QTest>
#include <QTimeZone>

#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <algorithm>
#include <cmath>

using namespace kestrin;

namespace {

struct Heard
{
    const QObject *watched = nullptr;
    int names = 0, descriptions = 0;
} heard;

void recordUpdate(QAccessibleEvent *event)
{
    if (event->object() != heard.watched)
        return;
    heard.names += event->type() == QAccessible::NameChanged;
    heard.descriptions += event->type() == QAccessible::DescriptionChanged;
}

constexpr qint64 Start = 1796000000;
constexpr qint64 Step = 8;
constexpr int Records = 2000;

LogBatch records(int count, qint64 from)
{
    LogBatch b;
    b.readingsPerRecord = 3;
    for (int i = 0; i < count; ++i) {
        b.times.push_back(from + Step * i);
        b.offsets.push_back(0);
        for (int s = 0; s < 3; ++s)
            b.values.push_back(float(20 + 5 * s + std::sin(i / 30.0 + s)));
    }
    return b;
}

using Keys = QList<QPair<int, int>>; // key, modifiers

// Records of one sensor at these times (UTC seconds), each with the offset
// the process's zone has then, as the log reader gives them.
LogBatch oneSensor(const QList<qint64> &times)
{
    LogBatch b;
    b.readingsPerRecord = 1;
    const QTimeZone zone = QTimeZone::systemTimeZone();
    for (qsizetype i = 0; i < times.size(); ++i) {
        b.times.push_back(times[i]);
        b.offsets.push_back(zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(times[i], Qt::UTC)));
        b.values.push_back(i < times.size() / 2 ? 4.0f + float(i % 5) / 16 : 8.0f - float(i % 3) / 16);
    }
    return b;
}

// `count` times `step` seconds apart from `from`.
QList<qint64> every(const QDateTime &from, int count, int step)
{
    QList<qint64> times;
    for (int i = 0; i < count; ++i)
        times << from.toSecsSinceEpoch() + qint64(step) * i;
    return times;
}

QDateTime utc(int month, int day, int hour, int minute)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute), Qt::UTC);
}

} // namespace

class LogChartViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void keyboard_data();
    void keyboard();
    void summaryFollowsLinesAndRecords();
    void drawn_data();
    void drawn();
    void readout_data();
    void readout();

private:
    LogSeries m_series;
    std::unique_ptr<LogChartView> m_chart;
};

void LogChartViewTest::initTestCase()
{
    // As when a screen reader is running: the chart's events go out.
    QPlatformIntegration *platform = QGuiApplicationPrivate::platformIntegration();
    QVERIFY(platform && platform->accessibility());
    platform->accessibility()->setActive(true);
    QAccessible::installUpdateHandler(recordUpdate);
}

void LogChartViewTest::init()
{
    m_series.clear();
    m_series.append(records(Records, Start));
    m_chart = std::make_unique<LogChartView>(m_series, QLocale::system());
    m_chart->resize(900, 500);
    m_chart->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_chart.get()));
    m_chart->dataChanged(false);
    heard = {m_chart.get(), 0, 0};
}

void LogChartViewTest::keyboard_data()
{
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<double>("width");   // of the view after, as a share of before
    QTest::addColumn<double>("shift");   // of its left edge, as a share of the width before
    // The cursor: nearest to the middle record's time and this many tenths
    // of the view before (NaN: no cursor), then this many records on.
    QTest::addColumn<double>("tenths");
    QTest::addColumn<int>("records");
    const double none = std::nan("");
    const int no = Qt::NoModifier;
    QTest::newRow("Right: the middle record") << Keys{{Qt::Key_Right, no}} << 1.0 << 0.0 << 0.0 << 0;
    QTest::newRow("Left: the middle record") << Keys{{Qt::Key_Left, no}} << 1.0 << 0.0 << 0.0 << 0;
    QTest::newRow("record by record") << Keys{{Qt::Key_Right, no}, {Qt::Key_Right, no}, {Qt::Key_Left, no},
                                              {Qt::Key_Right, no}, {Qt::Key_Right, no}}
                                      << 1.0 << 0.0 << 0.0 << 2;
    QTest::newRow("Ctrl+Right: a tenth on") << Keys{{Qt::Key_Right, no}, {Qt::Key_Right, Qt::ControlModifier}} << 1.0
                                            << 0.0 << 1.0 << 0;
    QTest::newRow("Left stops at the first record")
        << Keys{{Qt::Key_Right, no}, {Qt::Key_Left, Qt::ControlModifier}, {Qt::Key_Left, Qt::ControlModifier},
                {Qt::Key_Left, Qt::ControlModifier}, {Qt::Key_Left, Qt::ControlModifier},
                {Qt::Key_Left, Qt::ControlModifier}, {Qt::Key_Left, Qt::ControlModifier}, {Qt::Key_Left, no}}
        << 1.0 << 0.0 << -6.0 << 0;
    // Zoomed around the cursor, which stays where it was on the screen.
    QTest::newRow("+ around the cursor") << Keys{{Qt::Key_Right, no}, {Qt::Key_Right, Qt::ControlModifier},
                                                 {Qt::Key_Plus, Qt::ShiftModifier}}
                                         << 0.8 << 0.12 << 1.0 << 0;
    QTest::newRow("- around the cursor") << Keys{{Qt::Key_Right, no}, {Qt::Key_Right, Qt::ControlModifier},
                                                 {Qt::Key_Minus, no}}
                                         << 1.25 << -0.15 << 1.0 << 0;
    QTest::newRow("= zooms in too") << Keys{{Qt::Key_Equal, no}} << 0.8 << 0.1 << none << 0;
    QTest::newRow("Shift+Right pans") << Keys{{Qt::Key_Right, Qt::ShiftModifier}, {Qt::Key_Right, Qt::ShiftModifier}}
                                      << 1.0 << 0.2 << none << 0;
    QTest::newRow("Shift+Left pans, the cursor stays")
        << Keys{{Qt::Key_Right, no}, {Qt::Key_Left, Qt::ShiftModifier}} << 1.0 << -0.1 << 0.0 << 0;
    // Zoomed in, the cursor walks out at the right and takes the view
    // along: it stands at 95 % of the view.
    QTest::newRow("the view follows the cursor")
        << Keys{{Qt::Key_Plus, no}, {Qt::Key_Plus, no}, {Qt::Key_Plus, no}, {Qt::Key_Right, no},
                {Qt::Key_Right, Qt::ControlModifier}, {Qt::Key_Right, Qt::ControlModifier},
                {Qt::Key_Right, Qt::ControlModifier}, {Qt::Key_Right, Qt::ControlModifier},
                {Qt::Key_Right, Qt::ControlModifier}, {Qt::Key_Right, Qt::ControlModifier}}
        << 0.512 << 0.3206 << 3.072 << 0;
    QTest::newRow("Home shows it all") << Keys{{Qt::Key_Plus, no}, {Qt::Key_Right, Qt::ShiftModifier},
                                               {Qt::Key_Home, no}}
                                       << 1.0 << 0.0 << none << 0;
}

void LogChartViewTest::keyboard()
{
    QFETCH(Keys, keys);
    QFETCH(double, width);
    QFETCH(double, shift);
    QFETCH(double, tenths);
    QFETCH(int, records);
    LogChartView &chart = *m_chart;
    const double from = chart.viewFrom(), before = chart.viewTo() - from;
    QCOMPARE(from, double(Start) * 1000.0);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&chart);
    QCOMPARE(iface->role(), QAccessible::Chart);
    QCOMPARE(iface->childCount(), 0);
    QCOMPARE(iface->text(QAccessible::Name), u"Temperature chart"_qs);

    QString heardText;
    connect(&chart, &LogChartView::hovered, this, [&](const QString &text) { heardText = text; });
    int moves = 0, viewChanges = 0;
    for (const auto &[key, modifiers] : keys) {
        const int descriptions = heard.descriptions;
        const double wasFrom = chart.viewFrom(), wasTo = chart.viewTo();
        QTest::keyClick(&chart, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        const bool moved = chart.viewFrom() != wasFrom || chart.viewTo() != wasTo;
        viewChanges += moved;
        moves += (key == Qt::Key_Left || key == Qt::Key_Right) && !(modifiers & Qt::ShiftModifier);
        // One summary for a change of view, none without.
        QCOMPARE(heard.descriptions - descriptions, moved ? 1 : 0);
    }
    QCOMPARE(heard.names, moves);
    QVERIFY(viewChanges > 0 || heard.descriptions == 0);

    QVERIFY2(std::abs((chart.viewTo() - chart.viewFrom()) / before - width) < 1e-6,
             qPrintable(u"width %1"_qs.arg((chart.viewTo() - chart.viewFrom()) / before)));
    if (keys.last().first != Qt::Key_Home || width != 1.0) {
        QVERIFY2(std::abs((chart.viewFrom() - from) / before - shift) < 0.01,
                 qPrintable(u"shift %1"_qs.arg((chart.viewFrom() - from) / before)));
    } else {
        QCOMPARE(chart.viewFrom(), double(Start) * 1000.0);
        QCOMPARE(chart.viewTo(), double(Start + Step * (Records - 1)) * 1000.0);
    }
    if (std::isnan(tenths)) {
        if (moves == 0)
            QCOMPARE(chart.cursorRecord(), qsizetype(-1));
        return;
    }
    const qsizetype middle = m_series.nearest(qint64(std::llround((from + before / 2) / 1000.0)));
    const double target = double(m_series.times()[std::size_t(middle)]) * 1000.0 + tenths * before / 10;
    const qsizetype want = m_series.nearest(qint64(std::llround(target / 1000.0))) + records;
    // Each jump of a tenth lands on the record nearest to its end: within
    // half a record a jump.
    const int jumps = int(std::count_if(keys.begin(), keys.end(), [](const auto &k) { return k.second & Qt::ControlModifier; }));
    QVERIFY2(std::abs(chart.cursorRecord() - want) <= jumps,
             qPrintable(u"cursor at %1, not %2"_qs.arg(chart.cursorRecord()).arg(want)));
    const QString readout = chart.hoverTextAt(double(m_series.times()[std::size_t(chart.cursorRecord())]) * 1000.0);
    QCOMPARE(chart.cursorText(), readout);
    QCOMPARE(heardText, readout);
    QCOMPARE(iface->text(QAccessible::Name), u"Temperature chart: "_qs + readout);
}

void LogChartViewTest::summaryFollowsLinesAndRecords()
{
    LogChartView &chart = *m_chart;
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&chart);
    const QString first = iface->text(QAccessible::Description);
    QVERIFY2(first.contains(u"Sensor 2: minimum"), qPrintable(first));

    chart.setLineShown(1, false);
    QCOMPARE(heard.descriptions, 1);
    const QString hidden = iface->text(QAccessible::Description);
    QVERIFY2(!hidden.contains(u"Sensor 2: minimum") && hidden.contains(u"Hidden: Sensor 2."), qPrintable(hidden));
    // Drawn again without a change: nothing new to tell.
    chart.resize(800, 450);
    QTest::qWait(50);
    QCOMPARE(heard.descriptions, 1);

    // New records at the right edge widen the view: a new range to tell.
    m_series.append(records(10, Start + Step * Records));
    chart.dataChanged(true);
    QCOMPARE(heard.descriptions, 2);
    QVERIFY(iface->text(QAccessible::Description) != hidden);
    chart.setLineShown(1, true);
    QCOMPARE(heard.descriptions, 3);
    QVERIFY(iface->text(QAccessible::Description).contains(u"Sensor 2: minimum"));
}

void LogChartViewTest::drawn_data()
{
    QTest::addColumn<QList<qint64>>("times");
    QTest::addColumn<int>("gaps");
    QTest::addColumn<int>("alone"); // records with no neighbour this side of a gap
    QTest::addColumn<QList<int>>("faults"); // records whose reading is a fault
    const QDateTime morning = utc(3, 10, 14, 0);
    auto after = [](const QList<qint64> &times, qint64 pause, int count, int step) {
        return every(QDateTime::fromSecsSinceEpoch(times.last() + pause, Qt::UTC), count, step);
    };
    const QList<qint64> before = every(morning, 120, 60);
    QTest::newRow("a 3.5-hour gap") << (before + after(before, 12600, 120, 60)) << 1 << 0 << QList<int>{};
    QTest::newRow("one record") << every(morning, 1, 60) << 0 << 1 << QList<int>{};
    const QList<qint64> lone = after(before, 7200, 1, 60);
    QTest::newRow("a record between two gaps") << (before + lone + after(lone, 7200, 120, 60)) << 2 << 1 << QList<int>{};
    // More records than pixels: the line is drawn from each column's
    // minimum and maximum.
    const QList<qint64> many = every(morning, 10000, 8);
    QTest::newRow("a gap in a reduced line") << (many + after(many, 12600, 10000, 8)) << 1 << 0 << QList<int>{};
    // A run of faults, one apart, and one alone after the gap: each marked
    // along the bottom over its whole stretch, however many share a pixel.
    QList<int> faults;
    for (int i = 3000; i < 6000; ++i)
        faults << i;
    faults << 7000 << 15000;
    QTest::newRow("faults in a reduced line") << (many + after(many, 12600, 10000, 8)) << 1 << 0 << faults;
}

// Nothing of the line inside a gap's band (its edges and a lone record's
// mark aside), and at each record alone a mark that shows.
void LogChartViewTest::drawn()
{
    QFETCH(QList<qint64>, times);
    QFETCH(int, gaps);
    QFETCH(int, alone);
    QFETCH(QList<int>, faults);
    LogSeries series;
    LogBatch batch = oneSensor(times);
    std::vector<ReadingCorrector::Fault> marked;
    for (int i : std::as_const(faults)) {
        marked.push_back({i, 0, times[i], 0, ReadingFaults::Fault::PowerOn, 85});
        batch.values[std::size_t(i)] = std::numeric_limits<float>::quiet_NaN();
    }
    series.append(batch);
    series.addFaults(marked);
    QCOMPARE(series.gaps().size(), gaps);
    LogChartView chart(series, QLocale::system());
    chart.resize(900, 500);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    chart.dataChanged(false);
    QTest::qWait(50);
    const QImage image = chart.viewport()->grab().toImage();
    const QRgb line = chart.lineColour(0).rgb();
    const QRectF plot = chart.chart()->plotArea();
    auto pointAt = [&](qint64 t, float value) {
        const double x = plot.left() + (double(t) * 1000.0 - chart.viewFrom()) / (chart.viewTo() - chart.viewFrom()) * plot.width();
        const double y = plot.bottom() - (value - chart.valueAxis()->min()) / (chart.valueAxis()->max() - chart.valueAxis()->min()) * plot.height();
        return chart.mapFromScene(QPointF(x, y));
    };
    auto lineIn = [&](const QRect &area) {
        int n = 0;
        for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
            for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x)
                n += (image.pixel(x, y) & 0xffffff) == (line & 0xffffff);
        return n;
    };
    const QList<LogSeries::Gap> found = series.gaps();
    auto gapBetween = [&](qsizetype i) {
        return std::any_of(found.begin(), found.end(),
                           [&](const LogSeries::Gap &g) { return g.from == times[i - 1] && g.to == times[i]; });
    };
    QList<QPoint> lone;
    for (qsizetype i = 0; i < times.size(); ++i) {
        if ((i == 0 || gapBetween(i)) && (i + 1 == times.size() || gapBetween(i + 1)))
            lone << pointAt(times[i], series.column(0)[std::size_t(i)]);
    }
    QCOMPARE(lone.size(), alone);
    for (const QPoint &at : std::as_const(lone)) {
        const int marked = lineIn(QRect(at - QPoint(4, 4), QSize(9, 9)));
        QVERIFY2(marked >= 20, qPrintable(u"a lone record is drawn in %1 pixels"_qs.arg(marked)));
    }
    const int top = pointAt(0, float(chart.valueAxis()->max())).y() + 2;
    const int bottom = pointAt(0, float(chart.valueAxis()->min())).y() - 16; // above the flat runs' bars
    for (const LogSeries::Gap &g : found) {
        int left = pointAt(g.from, 0).x() + 2, right = pointAt(g.to, 0).x() - 2;
        QVERIFY(right - left > 20);
        int crossing = 0;
        for (int x = left; x <= right; ++x) {
            const bool nearLone = std::any_of(lone.begin(), lone.end(), [x](const QPoint &p) { return std::abs(p.x() - x) <= 5; });
            if (!nearLone)
                crossing += lineIn(QRect(x, top, 1, bottom - top));
        }
        QVERIFY2(crossing == 0, qPrintable(u"%1 pixels of the line inside the gap at %2"_qs.arg(crossing).arg(left)));
    }
    // The bar: every pixel column from a stretch's first fault to its last,
    // and nothing of it between stretches.
    const int bar = chart.mapFromScene(QPointF(0, plot.bottom() - 3)).y();
    auto barAt = [&](qint64 t) { return lineIn(QRect(pointAt(t, 0).x(), bar - 1, 1, 3)) > 0; };
    for (qsizetype k = 0; k < faults.size();) {
        qsizetype last = k;
        while (last + 1 < faults.size() && faults[last + 1] == faults[last] + 1)
            ++last;
        for (qint64 t = times[faults[k]]; t <= times[faults[last]]; t += 8)
            QVERIFY2(barAt(t), qPrintable(u"no fault mark at %1"_qs.arg(t)));
        k = last + 1;
    }
    if (!faults.isEmpty())
        QVERIFY(!barAt(times[6500]));
}

void LogChartViewTest::readout_data()
{
    QTest::addColumn<QList<qint64>>("times");
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<QString>("text");
    // Rows for the zone and the locale this run has.
    const QByteArray zone = QTimeZone::systemTimeZone().id();
    const QString locale = QLocale::system().name();
    auto row = [&](const char *name, const char *rowZone, const char *rowLocale, const QList<qint64> &times,
                   const QDateTime &at, const QString &text) {
        if (zone == rowZone && locale == QLatin1String(rowLocale))
            QTest::newRow(name) << times << at << text;
    };
    // New York sets its clocks back from 2:00 EDT to 1:00 EST on 1 November.
    const QList<qint64> autumn = every(utc(11, 1, 4, 50), 13, 20 * 60);
    row("New York, before the change", "America/New_York", "en_US", autumn, utc(11, 1, 4, 50),
        u"11/1/2026 12:50:00 AM   1: 4"_qs);
    row("New York, the first 1:10", "America/New_York", "en_US", autumn, utc(11, 1, 5, 12),
        u"11/1/2026 1:10:00 AM EDT   1: 4.0625"_qs);
    row("New York, the second 1:10", "America/New_York", "en_US", autumn, utc(11, 1, 6, 9),
        u"11/1/2026 1:10:00 AM EST   1: 4.25"_qs);
    row("New York, after the change", "America/New_York", "en_US", autumn, utc(11, 1, 7, 10),
        u"11/1/2026 2:10:00 AM   1: 7.9375"_qs);
    row("New York, the second 1:10 in German", "America/New_York", "de_DE", autumn, utc(11, 1, 6, 9),
        u"01.11.2026 01:10:00 EST   1: 4,25"_qs);
    const QList<qint64> outage = every(utc(3, 10, 14, 0), 61, 60) + every(utc(3, 10, 18, 30), 60, 60);
    row("New York, in a gap", "America/New_York", "en_US", outage, utc(3, 10, 16, 0),
        u"No records from 3/10/2026 11:00:00 AM to 3/10/2026 2:30:00 PM"_qs);
    row("New York, at the record before a gap", "America/New_York", "en_US", outage, utc(3, 10, 15, 0),
        u"3/10/2026 11:00:00 AM   1: 8"_qs);
    const QList<qint64> overChange = every(utc(11, 1, 4, 30), 7, 10 * 60) + every(utc(11, 1, 6, 40), 6, 10 * 60);
    row("New York, a gap over the change", "America/New_York", "de_DE", overChange, utc(11, 1, 6, 0),
        u"No records from 01.11.2026 01:30:00 EDT to 01.11.2026 01:40:00 EST"_qs);
    // Lord Howe goes back half an hour, from 2:00 to 1:30, on 5 April; its
    // zone has no abbreviations in letters.
    const QList<qint64> lordHowe = every(utc(4, 4, 14, 0), 13, 10 * 60);
    row("Lord Howe, the first 1:40", "Australia/Lord_Howe", "en_US", lordHowe, utc(4, 4, 14, 40),
        u"4/5/2026 1:40:00 AM UTC+11:00   1: 4.25"_qs);
    row("Lord Howe, the second 1:40", "Australia/Lord_Howe", "de_DE", lordHowe, utc(4, 4, 15, 10),
        u"05.04.2026 01:40:00 UTC+10:30   1: 7,9375"_qs);
    row("Lord Howe, after the change", "Australia/Lord_Howe", "de_DE", lordHowe, utc(4, 4, 15, 30),
        u"05.04.2026 02:00:00   1: 8"_qs);
}

void LogChartViewTest::readout()
{
    if (!QTest::currentDataTag())
        QSKIP("no rows for this zone and locale");
    QFETCH(QList<qint64>, times);
    QFETCH(QDateTime, at);
    QFETCH(QString, text);
    LogSeries series;
    series.append(oneSensor(times));
    LogChartView chart(series, QLocale::system());
    chart.resize(900, 500);
    chart.dataChanged(false);
    QCOMPARE(chart.hoverTextAt(double(at.toMSecsSinceEpoch())), text);
}

QTEST_MAIN(LogChartViewTest)
#include "logchartview_test.moc"
