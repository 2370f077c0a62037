// The viewer's window and chart in-process: every opening of a log is its
// own, and the chart follows its data down to nothing and back.
#include "accessibletree.h"
#include "linelegend.h"
#include "logchartview.h"
#include "logfiles.h"
#include "logrecord.h"
#include "logviewwindow.h"
#include "reportlogs.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QLegend>
#include <QLegendMarker>
#include <QTableWidget>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrin;

namespace {

// Writes `records` lines of `width` readings, 8 s apart, from 2026-12-08 00:00 local time plus
// `firstSecond`. Record i reads 18 + s + (i % 32) / 16 on sensor s, so record 33, sensor 2 reads
// 20.0625. Bytes are flushed past 1 MiB so the 400000-record log is never built whole in memory. A
// failing QVERIFY only returns from this helper.
void writeLog(const QString &path, int records, int width, int firstSecond = 0)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Reused for every record; each pass overwrites all `width` slots.
    std::vector<float> readings(static_cast<std::size_t>(width), 0.0f);
    QByteArray out;
    for (int i = 0; i < records; ++i) {
        for (int s = 0; s < width; ++s)
            readings[std::size_t(s)] = 18.0f + float(s) + float(i % 32) / 16.0f;
        // Record i is at firstSecond + 8·i seconds. For small.txt, firstSecond is 86400, so its
        // first record is 2026-12-09 00:00, which eachOpeningIsItsOwn checks.
        out += LogRecord::bytes(QDateTime(QDate(2026, 12, 8), QTime(0, 0)).addSecs(firstSecond + 8 * qint64(i)), readings,
                                QLocale::system());
        if (out.size() > (1 << 20)) {
            f.write(out);
            out.clear();
        }
    }
    // Whatever is left below the flush threshold, possibly nothing.
    f.write(out);
}

// Builds a batch in memory with no file behind it. Times are start + 8·i, every offset is 0, and
// values are pushed record by record, `width` at a time. Sensor s of record i is 20 + s + i % 7,
// so four sensors span 20 to 29.
LogBatch batchOf(int records, int width, qint64 start)
{
    LogBatch b;
    b.readingsPerRecord = width;
    for (int i = 0; i < records; ++i) {
        // The last of n records is at start + 8·(n − 1); for 500 records that is start + 3992.
        b.times.push_back(start + 8 * i);
        b.offsets.push_back(0);
        for (int s = 0; s < width; ++s)
            b.values.push_back(20.0f + float(s) + float(i % 7));
    }
    return b;
}

} // namespace

class LogViewWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void eachOpeningIsItsOwn_data();
    void eachOpeningIsItsOwn();
    void chartFollowsItsData();
    void siteNamesInLegendAndTable();
    void keyboardReachesEverything();
    void everyMenuCommandHasAnAccessKey();
    void notices_data();
    void notices();
    void keptSummary_data();
    void keptSummary();

private:
    // Holds the logs written in initTestCase, shared by every test and removed with the test
    // object.
    QTemporaryDir m_dir;
};

void LogViewWindowTest::initTestCase()
{
    // Redirects QStandardPaths to the per-user test locations, so the viewer's cache of log
    // summaries lands under $HOME/.qttest rather than the real cache.
    QStandardPaths::setTestModeEnabled(true);
    // Large enough that it is still being read when the next one opens.
    writeLog(m_dir.filePath(QStringLiteral("big.txt")), 400000, 11);
    // 300 records of 4 sensors, starting one day after big.txt.
    writeLog(m_dir.filePath(QStringLiteral("small.txt")), 300, 4, 86400);
}

void LogViewWindowTest::eachOpeningIsItsOwn_data()
{
    QTest::addColumn<int>("waitForRecords"); // of the big log before the switch; 0: at once
    QTest::newRow("at once") << 0;
    QTest::newRow("after the first batch") << 1;
    // Half of big.txt's 400000 records.
    QTest::newRow("half way") << 200000;
}

// Opens the big log, then switches to the small one. The check is run twice, with a resize and a
// pause in between, so that any batch the first reader sends late would show up as extra records,
// sensors or lines.
void LogViewWindowTest::eachOpeningIsItsOwn()
{
    QFETCH(int, waitForRecords);
    LogViewWindow window(QLocale::system());
    window.resize(1000, 700);
    window.show();
    window.openLog(m_dir.filePath(QStringLiteral("big.txt")));
    if (waitForRecords > 0)
        QTRY_VERIFY_WITH_TIMEOUT(window.series().size() >= waitForRecords, 30000);
    // Made after the first openLog, so nothing emitted for big.txt before this point is recorded.
    QSignalSpy shown(&window, &LogViewWindow::chartShown);
    window.openLog(m_dir.filePath(QStringLiteral("small.txt")));
    QVERIFY(shown.wait(10000));
    // Whatever the first reader had sent is gone, now and later.
    for (int check = 0; check < 2; ++check) {
        QCOMPARE(window.series().size(), qsizetype(300));
        QCOMPARE(window.series().sensors(), 4);
        QCOMPARE(window.chartView()->lineCount(), 4);
        // Midnight of 2026-12-09, the first record of small.txt.
        QCOMPARE(window.series().times().front(), QDateTime(QDate(2026, 12, 9), QTime(0, 0)).toSecsSinceEpoch());
        window.resize(800 + 100 * check, 600);
        // Leaves time for a stray batch from the abandoned reader to arrive before the next check.
        QTest::qWait(600);
    }
    QVERIFY(window.windowTitle().contains(u"small.txt"));
}

void LogViewWindowTest::chartFollowsItsData()
{
    LogSeries series;
    LogChartView chart(series, QLocale::system());
    chart.resize(900, 500);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    // Taken in UTC so the expected millisecond values are exact, whatever the process's zone.
    const qint64 day = QDateTime(QDate(2026, 12, 8), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    series.append(batchOf(2000, 11, day));
    // false for data appended to what is there; the test passes true after a clear and for the
    // first batch that follows it.
    chart.dataChanged(false);
    QCOMPARE(chart.lineCount(), 11);
    // The view's ends are in milliseconds since the epoch: the first time × 1000.
    QCOMPARE(chart.viewFrom(), double(day) * 1000.0);

    // Cleared, as when the file was truncated: no line, no range, and the
    // window's resize, zoom and Home find nothing to draw.
    series.clear();
    chart.dataChanged(true);
    QCOMPARE(chart.lineCount(), 0);
    QVERIFY(chart.viewTo() <= chart.viewFrom());
    QVERIFY(chart.timeLabels().isEmpty());
    chart.resize(700, 400);
    QTest::qWait(50);
    // Reset and a one-notch wheel zoom on an empty chart; the test asserts nothing after them, so
    // passing means only that they did not fail.
    chart.resetView();
    QWheelEvent wheel(QPointF(300, 200), chart.mapToGlobal(QPointF(300, 200)), {}, QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(chart.viewport(), &wheel);

    // A log of another width, elsewhere in time: its lines and its range.
    series.append(batchOf(500, 4, day + 10 * 86400));
    chart.dataChanged(true);
    QCOMPARE(chart.lineCount(), 4);
    QCOMPARE(chart.viewFrom(), double(day + 10 * 86400) * 1000.0);
    // 500 records 8 s apart: the last is 8 × 499 = 3992 s after the first.
    QCOMPARE(chart.viewTo(), double(day + 10 * 86400 + 8 * 499) * 1000.0);
    for (int s = 0; s < 4; ++s)
        QVERIFY(chart.pointsShown(s) > 0);
    // batchOf's four sensors read 20 to 29, so the axis must cover at least that span.
    QVERIFY(chart.valueAxis()->min() <= 20.0 && chart.valueAxis()->max() >= 29.0);
    QVERIFY(chart.valueAxis()->max() < 40.0);
    // The logger rebuilt with eleven sensors: seven more lines, which have
    // nothing to show before.
    series.append(batchOf(10, 11, day + 10 * 86400 + 8 * 500));
    chart.dataChanged(false);
    QCOMPARE(chart.lineCount(), 11);
    // Sensor 11 (index 10) has only this batch's 10 records.
    QCOMPARE(series.figures(10).records, 10);
    // At the log's first time, sensor 11 has no reading yet.
    QVERIFY(chart.hoverTextAt(double(day + 10 * 86400) * 1000.0).contains(u"11: no value"));
    // The clock put back past the log's first record: the view holds them all.
    series.append(batchOf(10, 11, day + 10 * 86400 - 3600));
    chart.dataChanged(false);
    QCOMPARE(chart.viewFrom(), double(day + 10 * 86400 - 3600) * 1000.0);
    // The end stays at the previous batch's last record: 8 × 500 + 8 × 9 = 8 × 509 s.
    QCOMPARE(chart.viewTo(), double(day + 10 * 86400 + 8 * 509) * 1000.0);
}

void LogViewWindowTest::siteNamesInLegendAndTable()
{
    // Names for three of the four sensors: the fourth keeps its number.
    LogViewWindow window(QLocale::system());
    // The third name is empty, so that sensor falls back to its numbered default.
    window.setSensorNames({u"1 Freezer 2"_qs, u"2 Cold room"_qs, QString(), u"4 Lab bench"_qs}, 4);
    window.show();
    QSignalSpy shown(&window, &LogViewWindow::chartShown);
    window.openLog(m_dir.filePath(QStringLiteral("small.txt")));
    QVERIFY(shown.wait(10000));
    LogChartView *chart = window.chartView();
    // The fallback name for the unnamed third sensor.
    const QStringList expected{u"1 Freezer 2"_qs, u"2 Cold room"_qs, u"Sensor 3"_qs, u"4 Lab bench"_qs};
    QStringList legend, table;
    for (QLegendMarker *marker : chart->chart()->legend()->markers())
        legend << marker->label();
    QCOMPARE(legend, expected);
    // The window's first QTableWidget; the test treats it as the figures table.
    auto *figures = window.findChild<QTableWidget *>();
    QVERIFY(figures);
    for (int row = 0; row < figures->rowCount(); ++row)
        table << figures->item(row, 0)->text();
    QCOMPARE(table, expected);
    // The hover text uses the names as well.
    QVERIFY(chart->hoverTextAt(chart->viewFrom()).contains(u"1 Freezer 2: "));
    // The legend beside the chart, which the keyboard reaches.
    auto *entries = window.findChild<LineLegend *>();
    QVERIFY(entries);
    QStringList boxes;
    for (int s = 0; s < entries->entries(); ++s)
        boxes << entries->entry(s)->text();
    QCOMPARE(boxes, expected);
}

// Tab goes chart, legend, table, notices; Space on an entry hides its line,
// and the chart shows it again from a click.
void LogViewWindowTest::keyboardReachesEverything()
{
    LogViewWindow window(QLocale::system());
    window.show();
    QSignalSpy shown(&window, &LogViewWindow::chartShown);
    window.openLog(m_dir.filePath(QStringLiteral("small.txt")));
    QVERIFY(shown.wait(10000));
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Lists focusable widgets with no accessible name; the joined list is printed on failure.
    const QStringList unnamed = testing::unnamedFocusable(&window);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u"; ")));

    LogChartView *chart = window.chartView();
    auto *legend = window.findChild<LineLegend *>();
    QCOMPARE(legend->entries(), 4);
    // The expected Tab order: chart, the four legend boxes, the table, then the notices list.
    QList<QWidget *> order{chart};
    for (int s = 0; s < 4; ++s)
        order << legend->entry(s);
    order << window.findChild<QTableWidget *>() << window.findChild<QListWidget *>();
    chart->setFocus();
    for (qsizetype i = 1; i < order.size(); ++i) {
        // The key goes to whichever widget has focus now, so each step starts from where the last
        // one landed.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), order[i]);
    }

    QCheckBox *second = legend->entry(1);
    second->setFocus();
    QTest::keyClick(second, Qt::Key_Space);
    QVERIFY(!chart->isLineShown(1));
    // A hidden line draws no points, while the others still do.
    QCOMPARE(chart->pointsShown(1), 0);
    QVERIFY(chart->pointsShown(0) > 0);
    // No names were set, so the hidden line is reported as "Sensor 2".
    QVERIFY(chart->summary().contains(u"Hidden: Sensor 2."));
    // The reverse direction: showing the line from the chart must check the box again.
    chart->setLineShown(1, true);
    QVERIFY(second->isChecked());
    QVERIFY(chart->pointsShown(1) > 0);
}

// Open Recent's files included (a path with an "&" too), each menu's keys
// its own.
void LogViewWindowTest::everyMenuCommandHasAnAccessKey()
{
    // A copy of small.txt whose name contains "&", which menu text treats as a marker.
    const QString odd = m_dir.filePath(QStringLiteral("fridge & freezer.txt"));
    QVERIFY(QFile::copy(m_dir.filePath(QStringLiteral("small.txt")), odd));
    LogViewWindow window(QLocale::system());
    // Both openings go into Open Recent; the window never needs to be shown for this test.
    window.openLog(m_dir.filePath(QStringLiteral("small.txt")));
    window.openLog(odd);
    QStringList checked;
    QList<QMenu *> menus;
    // Only the top-level menus at first; submenus are appended as they are found.
    for (QAction *action : window.menuBar()->actions())
        if (action->menu())
            menus << action->menu();
    for (qsizetype m = 0; m < menus.size(); ++m) {
        QSet<QChar> keys;
        for (QAction *action : menus[m]->actions()) {
            if (action->isSeparator())
                continue;
            // Appended so that a later pass of the outer loop checks it too. The loop reads the
            // list's size on every pass.
            if (action->menu())
                menus << action->menu();
            // "&&" is a plain "&"; the letter after a single "&" is the key.
            QString text = action->text();
            // For example, "&1 fridge && freezer.txt" becomes "&1 fridge  freezer.txt", so the key
            // found is '1'.
            text.replace(QStringLiteral("&&"), QString());
            const qsizetype at = text.indexOf(u'&');
            // Fails when there is no "&", or when it is the last character.
            QVERIFY2(at >= 0 && at + 1 < text.size(), qPrintable(u"no access key: "_qs + action->text()));
            // Lower-cased so that 'R' and 'r' count as one key.
            const QChar key = text.at(at + 1).toLower();
            // `keys` starts empty for each menu, so keys only have to differ within one menu.
            QVERIFY2(!keys.contains(key), qPrintable(u"two commands on %1 in %2"_qs.arg(key).arg(menus[m]->title())));
            keys.insert(key);
            checked << action->text();
        }
    }
    // The newest first.
    QVERIFY2(checked.contains(u"&1 "_qs + QString(odd).replace(u'&', QStringLiteral("&&"))), qPrintable(checked.join(u"; ")));
    QVERIFY(checked.contains(u"&Reset View"_qs));
}

// Logs as users have them, in the zone and locale of the process (CTest runs
// this in Chatham and Lord Howe too): what the notices say of each.
void LogViewWindowTest::notices_data()
{
    using testing::LogMaker;
    using testing::localMoment;
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QStringList>("said");    // parts of notices
    QTest::addColumn<QStringList>("notSaid");
    QTest::addColumn<double>("offset");      // sensor 1's calibration
    QTest::addColumn<QString>("maximum");    // sensor 1's in the table; empty: not checked
    const QDate day(2026, 7, 14);
    // at(d, h, m) is h:m local time on `day` + d days, as testing::localMoment gives it.
    auto at = [day](int d, int h, int m = 0) { return localMoment(day.addDays(d), QTime(h, m)); };
    // Alternates each minute: odd minutes read 4.5 and 7.0, even ones 5.5 and 6.5. No reading
    // stays the same, so "stayed at" should never be said of it.
    auto wobble = [](qint64 t) { return std::vector<float>{(t / 60) % 2 ? 4.5f : 5.5f, (t / 60) % 2 ? 7.0f : 6.5f}; };
    // The clock put back an hour at 00:29: 23:31 to 00:29 come twice.
    QTest::newRow("clock set back an hour")
        << LogMaker().add(at(0, 0), at(1, 0, 30), 60, wobble).add(at(0, 23, 31), at(1, 3), 60, wobble).bytes()
        << QStringList{u"The clock went back 0:58:00"_qs} << QStringList{u"Gap"_qs, u"stayed at"_qs} << 0.0 << QString();
    // The logger off from 10:00 to 13:00, the same readings either side.
    const qint64 before = at(0, 9, 59), after = at(0, 13);
    // Equal readings on both sides of the outage; the row requires that it be reported as a gap,
    // not as a reading that stayed at one value.
    auto same = [&](qint64 t) { return t == before || t == after ? std::vector<float>{4.5f, 6.5f} : wobble(t); };
    // Records up to 10:00, then nothing until 13:00.
    QTest::newRow("logger outage") << LogMaker().add(at(0, 0), at(0, 10), 60, same).add(after, at(1, 0), 60, same).bytes()
                                   << QStringList{u"Gap: no records from"_qs} << QStringList{u"stayed at"_qs} << 0.0 << QString();
    // Rebuilt with a third sensor at noon.
    auto three = [&](qint64 t) {
        std::vector<float> r = wobble(t);
        // The third sensor reads −20 + t % 7, so −20 to −14.
        r.push_back(-20.0f + float(t % 7));
        return r;
    };
    QTest::newRow("a sensor added")
        << LogMaker().add(at(0, 0), at(0, 12), 60, wobble).add(at(0, 12), at(1, 0), 60, three).bytes()
        << QStringList{u"(line 721) the records have 3 readings, 2 before"_qs} << QStringList{u"skipped"_qs, u"Gap"_qs}
        << 0.0 << QString();
    // Sensor 1 at 05:00 (line 301) and 05:01 answers its power-on 85, or -127 and 130.
    auto spiked = [&](float a, float b) {
        return [=](qint64 t) {
            std::vector<float> r = wobble(t);
            if (t == at(0, 5))
                r[0] = a;
            if (t == at(0, 5, 1))
                r[0] = b;
            return r;
        };
    };
    // Expected numbers are written in the system locale, as the window writes them.
    const QLocale here = QLocale::system();
    // Two 85s in a row are reported as the power-on value and left out, so sensor 1's maximum is
    // wobble's 5.5.
    QTest::newRow("two power-on readings")
        << LogMaker().add(at(0, 0), at(1, 0), 60, spiked(85, 85)).bytes()
        << QStringList{u"Line 301: sensor 1 read 85 at"_qs, u"Line 302: sensor 1 read 85 at"_qs, u"its power-on value"_qs}
        << QStringList{u"corrected"_qs} << 0.0 << here.toString(5.5);
    // With an offset of −0.25, sensor 1's maximum becomes 5.5 − 0.25 = 5.25. −127 is matched with
    // the locale's own minus sign.
    QTest::newRow("out of range, corrected")
        << LogMaker().add(at(0, 0), at(1, 0), 60, spiked(-127, 130)).bytes()
        << QStringList{u"Line 301: sensor 1 read -127 at"_qs.replace(u'-', here.negativeSign()), u"Line 302: sensor 1 read 130"_qs,
                       u"beyond -55 to 125 °C"_qs, u"Readings corrected by the site file's calibration"_qs}
        << QStringList{} << -0.25 << here.toString(5.25);
    // A whole hour at 85 is kept as real, so the maximum is 85 and nothing is "left out". The
    // second sensor reads 1 throughout.
    QTest::newRow("a warm sensor at 85 for real")
        << LogMaker().add(at(0, 0), at(1, 0), 60, [&](qint64 t) { return std::vector<float>{t >= at(0, 5) && t < at(0, 6) ? 85.0f : 84.5f, 1}; }).bytes()
        << QStringList{} << QStringList{u"left out"_qs} << 0.0 << here.toString(85);
}

void LogViewWindowTest::notices()
{
    QFETCH(QByteArray, log);
    QFETCH(QStringList, said);
    QFETCH(QStringList, notSaid);
    QFETCH(double, offset);
    QFETCH(QString, maximum);
    // One path is reused by every row; Truncate drops the previous row's bytes.
    const QString path = m_dir.filePath(QStringLiteral("notices.txt"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(log) == log.size());
    f.close();
    LogViewWindow window(QLocale::system());
    // Zero means no calibration is set at all.
    if (offset != 0)
        window.setCorrection({Calibration::offset(offset)}, false);
    window.show();
    QSignalSpy shown(&window, &LogViewWindow::chartShown);
    window.openLog(path);
    QVERIFY(shown.wait(10000));
    if (!maximum.isEmpty())
        QCOMPARE(window.findChild<QTableWidget *>()->item(0, 2)->text(), maximum);
    auto *list = window.findChild<QListWidget *>();
    QVERIFY(list);
    QStringList notices;
    for (int i = 0; i < list->count(); ++i)
        notices << list->item(i)->text();
    // Joined so that a part can be found in any notice; a failure prints the part and all the
    // notices.
    const QString all = notices.join(u'\n');
    for (const QString &part : said)
        QVERIFY2(all.contains(part), qPrintable(part + u"\n" + all));
    for (const QString &part : notSaid)
        QVERIFY2(!all.contains(part), qPrintable(part + u"\n" + all));
}

namespace {

// A week of records as logs are: a sensor answering its power-on 85 now
// and then and at the end, lines that are no record, the logger off for
// three hours, the clock set back half an hour. Over 1 MiB, so that the
// viewer keeps a summary of it. `swap`: sensors 1 and 2 change places.
QByteArray weekLog(int records, bool swap = false)
{
    QByteArray out;
    // The first record is at 08:00 local time on 2026-03-02.
    qint64 t = testing::localMoment(QDate(2026, 3, 2), QTime(8, 0));
    std::vector<float> readings(11);
    for (int i = 0; i < records; ++i) {
        for (int s = 0; s < 11; ++s)
            readings[std::size_t(s)] = 18.0f + 0.5f * float(s) + float((i + 7 * s) % 64) / 16.0f;
        if (swap)
            std::swap(readings[0], readings[1]);
        // Sensor 3 reads 85 for the last 50 of every 1000 records and for the last 30 records.
        if (i % 1000 >= 950 || i >= records - 30)
            readings[2] = 85.0f;
        out += LogRecord::bytes(QDateTime::fromSecsSinceEpoch(t), readings, QLocale::system());
        // At records 1200, 3700, 6200 and 8700: two lines that are no record, one ending in CRLF.
        if (i % 2500 == 1200)
            out += "the cleaner unplugged it\r\nhalf a line\n";
        // After record 3000 the clock jumps three hours; after 6000 it goes back half an hour;
        // otherwise 60 s.
        t += i == 3000 ? 3 * 3600 : i == 6000 ? -1800 : 60;
    }
    return out;
}

// A failing check only returns from this helper; the caller goes on.
void writeFile(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Truncate)
{
    QFile f(path);
    QVERIFY(f.open(mode));
    QCOMPARE(f.write(bytes), bytes.size());
}

// What a window shows of its log: the records, the table, the notices,
// the title and the chart's pixels.
struct Shown
{
    // Raw bytes of every time, column, fault, sampled offset and run, compared byte for byte.
    QByteArray records;
    QStringList texts;
    QImage chart;
};

Shown shownBy(LogViewWindow &window)
{
    Shown shown;
    const LogSeries &series = window.series();
    // Appends a container's memory as bytes, for any contiguous container with data() and size().
    auto raw = [&](const auto &v) { shown.records.append(reinterpret_cast<const char *>(v.data()), qsizetype(v.size() * sizeof v[0])); };
    raw(series.times());
    for (int s = 0; s < series.sensors(); ++s)
        raw(series.column(s));
    for (const ReadingCorrector::Fault &f : series.faults())
        shown.records += QByteArray::number(f.record) + ' ' + QByteArray::number(f.line) + ' ' + QByteArray::number(f.utc)
            + ' ' + QByteArray::number(f.sensor) + ' ' + QByteArray::number(int(f.kind)) + ' ' + QByteArray::number(f.logged) + ';';
    // Every 97th record's offset, a sample rather than all of them.
    for (qsizetype i = 0; i < series.size(); i += 97)
        shown.records += QByteArray::number(series.offsetAt(i));
    for (const LogSeries::FlatRun &r : series.faultRuns() + series.flatRuns())
        shown.records += QByteArray::number(r.from) + '-' + QByteArray::number(r.to);
    auto *table = window.findChild<QTableWidget *>();
    for (int row = 0; row < table->rowCount(); ++row)
        for (int column = 0; column < table->columnCount(); ++column)
            shown.texts << table->item(row, column)->text();
    auto *notices = window.findChild<QListWidget *>();
    for (int i = 0; i < notices->count(); ++i)
        shown.texts << notices->item(i)->text();
    shown.texts << window.windowTitle();
    // Without this, a focus frame on one chart and not the other would make the pixels differ.
    window.chartView()->clearFocus(); // no focus frame
    shown.chart = window.chartView()->viewport()->grab().toImage();
    return shown;
}

} // namespace

void LogViewWindowTest::keptSummary_data()
{
    QTest::addColumn<QString>("change"); // what happens between the two openings
    // Whether the second opening is expected to emit `restored`.
    QTest::addColumn<bool>("restored");  // whether the second starts from the kept summary
    QTest::newRow("reopened unchanged") << QStringLiteral("none") << true;
    QTest::newRow("records appended") << QStringLiteral("append") << true;
    QTest::newRow("a reading changed in the middle") << QStringLiteral("middle") << false;
    QTest::newRow("truncated") << QStringLiteral("truncate") << false;
    QTest::newRow("another log of the same size in its place") << QStringLiteral("replace") << false;
    QTest::newRow("the kept file damaged") << QStringLiteral("corrupt") << false;
    // A plain file is put where the cache folder should be, so the folder cannot be created.
    QTest::newRow("no folder for it can be made") << QStringLiteral("unwritable") << false;
    QTest::newRow("opened with a calibration") << QStringLiteral("calibrated") << false;
}

// Whatever happened to the log or to what was kept of it, the second
// opening shows what a first reading of the log shows.
void LogViewWindowTest::keptSummary()
{
    QFETCH(QString, change);
    QFETCH(bool, restored);
    // `home` is shared by the first and second openings and holds their cache. `freshHome` stays
    // empty, so its opening reads the log from scratch.
    QTemporaryDir home, freshHome;
    const QByteArray realHome = qgetenv("HOME");
    // HOME is set before the window is made, so each window's test-mode cache sits under `at`.
    auto window = [&](const QTemporaryDir &at) {
        // The cache of QStandardPaths' test mode: $HOME/.qttest/cache.
        qputenv("HOME", QFile::encodeName(at.path()));
        auto w = std::make_unique<LogViewWindow>(QLocale::system());
        w->resize(1000, 700);
        w->show();
        return w;
    };
    // The cache folder under test mode, where kept summaries appear as *.series files.
    const QString folder = home.filePath(QStringLiteral(".qttest/cache/Kestrin-3"));
    if (change == u"unwritable") {
        // Makes the parent folder, then puts a file at the cache folder's own path.
        QVERIFY(QDir().mkpath(QFileInfo(folder).path()));
        writeFile(folder, "a file where the folder would be");
    }
    const QString path = m_dir.filePath(QStringLiteral("kept.txt"));
    // Made once for all rows. weekLog depends only on the record index, and records 8970 to 8999
    // read 85 on sensor 3 either way. So `longer` begins with exactly `log`'s bytes, and `other`
    // differs only by swapped values.
    static const QByteArray log = weekLog(9000), longer = weekLog(9200), other = weekLog(9000, true);
    writeFile(path, log);
    {
        // Scoped so that the first window is gone before the log or the cache is changed.
        auto first = window(home);
        QSignalSpy shown(first.get(), &LogViewWindow::chartShown);
        first->openLog(path);
        QVERIFY(shown.wait(20000));
        // Waits until the first opening has written exactly one summary.
        if (change != u"unwritable")
            QTRY_COMPARE_WITH_TIMEOUT(QDir(folder, QStringLiteral("*.series")).count(), 1u, 20000);
    }
    if (change == u"append") {
        // Only the 200 extra records of `longer`.
        writeFile(path, longer.mid(log.size()), QIODevice::Append);
    } else if (change == u"middle") {
        QByteArray changed = log;
        // Three characters after a ", " past the middle. The byte becomes '2' if it was '1', else
        // '1', so the size stays the same and the content changes.
        const qsizetype at = changed.indexOf(", ", changed.size() / 2) + 3;
        changed[at] = changed[at] == '1' ? '2' : '1';
        writeFile(path, changed);
    } else if (change == u"truncate") {
        // Cuts after the last newline before two thirds of the file, so only whole lines remain.
        writeFile(path, log.left(log.lastIndexOf('\n', log.size() * 2 / 3) + 1));
    } else if (change == u"replace") {
        QCOMPARE(other.size(), log.size());
        writeFile(path, other);
    } else if (change == u"corrupt") {
        // The first (only) summary in the folder.
        const QString kept = QDir(folder).filePath(QDir(folder, QStringLiteral("*.series")).entryList().value(0));
        QByteArray bytes = testing::contents(kept);
        // Flips one bit of the middle byte of the kept summary.
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x10);
        writeFile(kept, bytes);
    }
    auto again = window(home);
    if (change == u"calibrated")
        again->setCorrection({Calibration::offset(-0.25)}, false);
    // `restored` is emitted when the opening starts from the kept summary.
    QSignalSpy shownAgain(again.get(), &LogViewWindow::chartShown), fromKept(again.get(), &LogViewWindow::restored);
    again->openLog(path);
    QVERIFY(shownAgain.wait(20000));
    // The kept summary must be used in exactly the rows that expect it.
    QCOMPARE(!fromKept.isEmpty(), restored);
    auto fresh = window(freshHome);
    if (change == u"calibrated")
        fresh->setCorrection({Calibration::offset(-0.25)}, false);
    QSignalSpy shownFresh(fresh.get(), &LogViewWindow::chartShown);
    fresh->openLog(path);
    QVERIFY(shownFresh.wait(20000));
    // Restores HOME, which every window in this test had changed.
    qputenv("HOME", realHome);
    // Lets pending layout and painting settle before the pixels are grabbed.
    QTest::qWait(100);
    const Shown a = shownBy(*again), b = shownBy(*fresh);
    // QVERIFY rather than QCOMPARE, so large byte arrays and images are not printed on failure.
    QVERIFY(a.records == b.records);
    QCOMPARE(a.texts, b.texts);
    QVERIFY(a.chart == b.chart);
}

QTEST_MAIN(LogViewWindowTest)
#include "logviewwindow_test.moc"
