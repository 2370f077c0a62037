/*
 * Exercises LogSeries by feeding it LogBatch pieces built with batchOf and evenly, then checking
 * what it derives: the min/max reduction used for drawing, gaps and flat runs, per-sensor figures
 * and the nearest record, backward clock steps and the within/earliest/latest queries that must
 * cope with them, changes in sensors per record, and fault runs handed over by a ReadingCorrector.
 * Every test appends its data in two or more batches, so each result has to carry state across a
 * batch boundary. Each _data slot builds rows that the slot of the same name fetches.
 */
#include "logseries.h"
#include "readingcorrector.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <random>

using namespace kestrin;

namespace {

// One sensor: records every `step` seconds from t=1000, with the values given.
LogBatch batchOf(const std::vector<qint64> &times, const std::vector<float> &values)
{
    // Builds a batch for one sensor, with one reading per record so values pair with times one to
    // one; every record gets an offset of zero, leaving the times as given.
    LogBatch b;
    b.readingsPerRecord = 1;
    b.times = times;
    b.offsets.assign(times.size(), 0);
    b.values = values;
    return b;
}

// Times in seconds, step apart from start: evenly(3, 8) gives 1000, 1008, 1016. Tests that want
// round numbers pass a start of 0.
std::vector<qint64> evenly(int count, qint64 step, qint64 start = 1000)
{
    std::vector<qint64> t(count);
    for (int i = 0; i < count; ++i)
        t[i] = start + i * step;
    return t;
}

} // namespace

class LogSeriesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reductionKeepsEveryExtreme_data();
    void reductionKeepsEveryExtreme();
    void notices_data();
    void notices();
    void figuresAcrossBatches();
    void clockSteps_data();
    void clockSteps();
    void widthChanges_data();
    void widthChanges();
    void faultRuns_data();
    void faultRuns();
};

void LogSeriesTest::reductionKeepsEveryExtreme_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("columns");
    QTest::addColumn<double>("fromFraction");
    QTest::addColumn<double>("toFraction");
    // The rows cover many records per column, a narrow slice from 37% to 41% of the span, and one
    // column that must still keep its two extremes. They also cover fewer records than columns:
    // 500 records 8 s apart over 800 columns of about 5 s each, so every record has a column to
    // itself and all of them must survive.
    QTest::newRow("all of 100000 on 800 columns") << 100000 << 800 << 0.0 << 1.0;
    QTest::newRow("a middle slice") << 100000 << 333 << 0.37 << 0.41;
    QTest::newRow("few records: every one") << 500 << 800 << 0.0 << 1.0;
    QTest::newRow("one column") << 5000 << 1 << 0.1 << 0.9;
}

void LogSeriesTest::reductionKeepsEveryExtreme()
{
    QFETCH(int, records);
    QFETCH(int, columns);
    QFETCH(double, fromFraction);
    QFETCH(double, toFraction);
    // A fixed seed keeps the noise, and so any failing column, the same on every run; readings
    // fall between 19 and 21.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1, 1);
    std::vector<float> values(records);
    for (int i = 0; i < records; ++i)
        values[i] = 20 + noise(random);
    LogSeries series;
    // In pieces, as a followed file arrives.
    const std::vector<qint64> times = evenly(records, 8);
    // Pieces of 777 records, the last one shorter (544 of 100000), so some columns straddle batch
    // boundaries.
    for (int at = 0; at < records; at += 777) {
        const int n = std::min(777, records - at);
        series.append(batchOf({times.begin() + at, times.begin() + at + n}, {values.begin() + at, values.begin() + at + n}));
    }
    // Point x values are milliseconds, so record times in seconds are scaled by 1000 here and in
    // the checks below.
    const double first = times.front() * 1000.0, last = times.back() * 1000.0;
    const double from = first + (last - first) * fromFraction, to = first + (last - first) * toFraction;
    const QList<QPointF> points = series.reduce(0, from, to, columns);

    // At most two points per column, its lowest and highest, plus four more; and the points must
    // come in time order.
    QVERIFY(points.size() <= 2 * columns + 4);
    QVERIFY(std::is_sorted(points.begin(), points.end(), [](QPointF a, QPointF b) { return a.x() < b.x(); }));
    // Each point is a record, and in every pixel column the lowest and the
    // highest record are among the points.
    auto has = [&](qsizetype i) {
        return std::any_of(points.begin(), points.end(), [&](QPointF p) {
            return p.x() == times[i] * 1000.0 && p.y() == values[i];
        });
    };
    // The reference is worked out by brute force over all records. Each column is the half-open
    // interval from from + c·width up to from + (c+1)·width, and its lowest and highest records
    // are found with strict comparisons, so ties keep the first. Both must appear among the points
    // with exactly the same time and value.
    const double width = (to - from) / columns;
    for (int c = 0; c < columns; ++c) {
        qsizetype lo = -1, hi = -1;
        for (int i = 0; i < records; ++i) {
            const double x = times[i] * 1000.0;
            if (x < from + c * width || x >= from + (c + 1) * width)
                continue;
            if (lo < 0 || values[i] < values[lo])
                lo = i;
            if (hi < 0 || values[i] > values[hi])
                hi = i;
        }
        // Columns that hold no record are skipped.
        if (lo >= 0)
            QVERIFY2(has(lo) && has(hi), qPrintable(QStringLiteral("column %1").arg(c)));
    }
}

void LogSeriesTest::notices_data()
{
    QTest::addColumn<std::vector<qint64>>("times");
    QTest::addColumn<std::vector<float>>("values");
    QTest::addColumn<int>("gaps");
    QTest::addColumn<int>("flatRuns");

    // The base case is records every 8 s from 1000 with values cycling 0 to 6, so no two
    // neighbours are equal and nothing is noticed.
    std::vector<qint64> even = evenly(1000, 8);
    std::vector<float> moving(1000);
    for (int i = 0; i < 1000; ++i)
        moving[i] = float(i % 7);
    QTest::newRow("steady") << even << moving << 0 << 0;
    // Shifting every time from index 500 on changes only the one step between records 499 and 500;
    // every other step stays 8 s.
    std::vector<qint64> paused = even;
    for (std::size_t i = 500; i < paused.size(); ++i)
        paused[i] += 25; // 33 s once: over 3 x 8 s
    QTest::newRow("one pause over three passes") << paused << moving << 1 << 0;
    std::vector<qint64> shortPause = even;
    for (std::size_t i = 500; i < shortPause.size(); ++i)
        shortPause[i] += 15; // 23 s: under 3 x 8 s
    QTest::newRow("pause under three passes") << shortPause << moving << 0 << 0;
    std::vector<float> stuck = moving;
    // Indices 100 to 550 inclusive are 451 equal records, 450 steps of 8 s, and the stretch
    // crosses the batch cut at 500. The almost row has one record fewer, which gives 3592 s.
    std::fill(stuck.begin() + 100, stuck.begin() + 100 + 451, 85.0f); // 450 x 8 s = one hour
    QTest::newRow("flat for an hour") << even << stuck << 0 << 1;
    std::vector<float> almost = moving;
    std::fill(almost.begin() + 100, almost.begin() + 100 + 450, 85.0f); // 449 x 8 s
    QTest::newRow("flat for under an hour") << even << almost << 0 << 0;
    std::vector<float> lastDigit = stuck;
    // 85.0625 is exactly representable as a float, so one record truly differs. That leaves 200
    // and 250 equal records on either side, both under an hour.
    lastDigit[300] = 85.0625f;
    QTest::newRow("a change in the last digit breaks the run") << even << lastDigit << 0 << 0;
    // The logger off for three hours, the same value either side: two
    // records are no flat run, and neither are two short ones either side.
    std::vector<qint64> outage = even;
    // Three hours are added from index 500, so the cut falls on the outage; each row that uses it
    // expects one gap.
    for (std::size_t i = 500; i < outage.size(); ++i)
        outage[i] += 3 * 3600;
    std::vector<float> sameEitherSide = moving;
    // moving holds 2 and 3 at these indices; setting both to 4.5 makes the only equal neighbours
    // the pair across the outage.
    sameEitherSide[499] = sameEitherSide[500] = 4.5f;
    QTest::newRow("outage between equal values") << outage << sameEitherSide << 1 << 0;
    std::vector<float> flatEitherSide = moving;
    // Indices 200 to 799 hold 4.5: 300 records on each side of the outage, 2392 s each, although
    // the first and last of them lie more than four hours apart.
    std::fill(flatEitherSide.begin() + 200, flatEitherSide.begin() + 800, 4.5f); // 300 x 8 s either side
    QTest::newRow("outage inside a short flat stretch") << outage << flatEitherSide << 1 << 0;
    std::vector<float> flatHourFirst = moving;
    // Indices 0 to 499 are 500 equal records before the outage, 3992 s, enough on their own for a
    // run; with the 100 after the outage the count still stays one.
    std::fill(flatHourFirst.begin(), flatHourFirst.begin() + 600, 85.0f); // 499 x 8 s before the outage
    QTest::newRow("outage after a flat hour") << outage << flatHourFirst << 1 << 1;
    // The clock put back five minutes inside 80 minutes of one value: the
    // times no longer tell how long it lasted.
    std::vector<qint64> setBack = even;
    // Every time from index 500 on is 300 s earlier, so record 500 stands 292 s before record 499.
    // Measured by the times, indices 200 to 799 span 4492 s, which is over an hour, yet neither a
    // flat run nor a gap is expected.
    for (std::size_t i = 500; i < setBack.size(); ++i)
        setBack[i] -= 300;
    QTest::newRow("clock set back in a flat stretch") << setBack << flatEitherSide << 0 << 0;
}

void LogSeriesTest::notices()
{
    QFETCH(std::vector<qint64>, times);
    QFETCH(std::vector<float>, values);
    QFETCH(int, gaps);
    QFETCH(int, flatRuns);
    LogSeries series;
    // In two pieces, cutting through the pause and the flat run.
    const std::size_t cut = 500;
    series.append(batchOf({times.begin(), times.begin() + cut}, {values.begin(), values.begin() + cut}));
    series.append(batchOf({times.begin() + cut, times.end()}, {values.begin() + cut, values.end()}));
    QCOMPARE(series.gaps().size(), gaps);
    QCOMPARE(series.flatRuns().size(), flatRuns);
}

void LogSeriesTest::figuresAcrossBatches()
{
    LogSeries series;
    // Three records over two batches: the mean is (21.5 − 3 + 4) / 3 = 7.5, and last is the
    // reading from the later batch.
    series.append(batchOf({10, 20}, {21.5f, -3.0f}));
    series.append(batchOf({30}, {4.0f}));
    const LogSeries::SensorFigures f = series.figures(0);
    QCOMPARE(f.minimum, -3.0f);
    QCOMPARE(f.maximum, 21.5f);
    QCOMPARE(f.mean, 22.5 / 3);
    QCOMPARE(f.last, 4.0f);
    QCOMPARE(f.records, 3);
    // With times 10, 20 and 30, 24 is 4 from 20 and 6 from 30, which gives index 1; 26 is 4 from
    // 30, which gives index 2.
    QCOMPARE(series.nearest(24), 1);
    QCOMPARE(series.nearest(26), 2);
}

void LogSeriesTest::clockSteps_data()
{
    QTest::addColumn<std::vector<qint64>>("times");
    QTest::addColumn<qint64>("from"); // a time range
    QTest::addColumn<qint64>("to");
    QTest::addColumn<QString>("steps"); // "index:back" each
    QTest::addColumn<int>("within");    // records in [from, to)
    QTest::addColumn<qsizetype>("nearestTo500");

    // Records every minute from 0: 100 records from 0 to 5940 s. The one nearest to 500 is index 8
    // at 480, 20 s away.
    const std::vector<qint64> even = evenly(100, 60, 0);
    QTest::newRow("in order") << even << qint64(0) << qint64(6000) << QString() << 100 << qsizetype(8);
    // 00:30 -> back to 00:20 and on: the ten minutes [1200, 1800) twice.
    std::vector<qint64> back = even;
    // Subtracting 660 from index 30 on puts record 30 at 1140, right after record 29 at 1740: a
    // step back of 600. Records 31 to 40 then repeat times 1200 to 1740, so [1200, 1800) holds 10
    // records from each run.
    for (std::size_t i = 30; i < back.size(); ++i)
        back[i] -= 600 + 60;
    QTest::newRow("ten minutes back") << back << qint64(1200) << qint64(1800) << QStringLiteral("30:600") << 20
                                      << qsizetype(8);
    // Back twice, the second time past the start of the log.
    std::vector<qint64> twice = back;
    // A further 4000 s are taken from index 70 on: record 69 is at 3480 and record 70 at −460, a
    // step back of 3940 to before the first record. [0, 600) then holds indices 0–9 and 78–87, and
    // index 86 sits at exactly 500.
    for (std::size_t i = 70; i < twice.size(); ++i)
        twice[i] -= 4000;
    QTest::newRow("twice, past the log's start") << twice << qint64(0) << qint64(600) << QStringLiteral("30:600 70:3940")
                                                 << 20 << qsizetype(86);
}

void LogSeriesTest::clockSteps()
{
    QFETCH(std::vector<qint64>, times);
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(QString, steps);
    QFETCH(int, within);
    QFETCH(qsizetype, nearestTo500);
    std::vector<float> values(times.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = float(i);
    LogSeries series;
    // The split at 50 puts the first step in the first batch and the second step in the second
    // batch.
    series.append(batchOf({times.begin(), times.begin() + 50}, {values.begin(), values.begin() + 50}));
    series.append(batchOf({times.begin() + 50, times.end()}, {values.begin() + 50, values.end()}));
    QStringList said;
    for (const LogSeries::ClockStep &s : series.clockSteps())
        said << QStringLiteral("%1:%2").arg(s.index).arg(s.back());
    QCOMPARE(said.join(u' '), steps);
    // earliest and latest are the extreme times anywhere in the series, not those of the first and
    // last records; in the twice row −460 belongs to record 70.
    QCOMPARE(series.earliest(), *std::min_element(times.begin(), times.end()));
    QCOMPARE(series.latest(), *std::max_element(times.begin(), times.end()));
    // Every record of the range, each run's own, and no other.
    qsizetype count = 0;
    // within yields half-open index ranges. Every index in them must lie in [from, to), and their
    // total must match the expected count, so no record is missed or repeated.
    for (const auto &[b, e] : series.within(from, to))
        for (qsizetype i = b; i < e; ++i, ++count)
            QVERIFY(times[i] >= from && times[i] < to);
    QCOMPARE(count, qsizetype(within));
    QCOMPARE(series.nearest(500), nearestTo500);
    // Drawn, the line never runs back in time: a point without a value
    // breaks it at each step.
    const QList<QPointF> points = series.reduce(0, 0.0, 7000.0 * 1000, 3);
    qsizetype breaks = 0;
    // Order is checked only between two points that both have values. Each later point whose y is
    // NaN is counted, and that count must equal the number of clock steps.
    for (qsizetype i = 1; i < points.size(); ++i) {
        if (std::isnan(points[i].y()) || std::isnan(points[i - 1].y())) {
            breaks += std::isnan(points[i].y());
            continue;
        }
        QVERIFY2(points[i].x() >= points[i - 1].x(), qPrintable(QString::number(i)));
    }
    QCOMPARE(breaks, series.clockSteps().size());
}

void LogSeriesTest::widthChanges_data()
{
    QTest::addColumn<QList<int>>("widths"); // of each batch of ten records
    QTest::addColumn<QList<qint64>>("records"); // per sensor
    QTest::addColumn<QList<float>>("minimum");  // per sensor

    // Each batch's readings: sensor s reads 10 * batch + s.
    QTest::newRow("a sensor added") << QList<int>{2, 3} << QList<qint64>{20, 20, 10} << QList<float>{0, 1, 12};
    QTest::newRow("a sensor taken out") << QList<int>{3, 2} << QList<qint64>{20, 20, 10} << QList<float>{0, 1, 2};
    QTest::newRow("added, out, back") << QList<int>{1, 2, 1, 2} << QList<qint64>{40, 20} << QList<float>{0, 11};
}

void LogSeriesTest::widthChanges()
{
    QFETCH(QList<int>, widths);
    QFETCH(QList<qint64>, records);
    QFETCH(QList<float>, minimum);
    LogSeries series;
    // before carries the previous batch's width. A batch whose width differs gets a LogStretch
    // with the old and new widths; every row changes width at each batch, so all batches after the
    // first carry one.
    int before = 0;
    for (int b = 0; b < widths.size(); ++b) {
        LogBatch batch;
        batch.readingsPerRecord = widths[b];
        if (b > 0 && widths[b] != before)
            batch.stretch = LogStretch{qint64(10 * b + 1), before, widths[b]};
        before = widths[b];
        for (int i = 0; i < 10; ++i) {
            // Times run on 600 s apart across batches (record 10·b + i), so batches join without a
            // gap. The 0.0625 steps keep neighbouring readings distinct, so no flat run can form
            // from the values themselves.
            batch.times.push_back(600 * (10 * b + i));
            batch.offsets.push_back(0);
            for (int s = 0; s < widths[b]; ++s)
                batch.values.push_back(float(10 * b + s) + 0.0625f * float(i));
        }
        series.append(batch);
    }
    // The series is as wide as its widest batch.
    QCOMPARE(series.sensors(), int(records.size()));
    QCOMPARE(series.stretches().size(), widths.size() - 1);
    for (int s = 0; s < series.sensors(); ++s) {
        // No value, and no figure, where the records do not carry a sensor.
        const LogSeries::SensorFigures f = series.figures(s);
        QCOMPARE(f.records, records[s]);
        QCOMPARE(f.minimum, minimum[s]);
        const auto column = series.column(s);
        QCOMPARE(qint64(std::count_if(column.begin(), column.end(), [](float v) { return !std::isnan(v); })), records[s]);
        // range over all records, 0 to size(), gives the lowest value as first, matching the
        // figures.
        QCOMPARE(series.range(s, 0, series.size()).first, minimum[s]);
        // Drawn with a break, not a line through made-up values.
        const QList<QPointF> points = series.reduce(s, 0.0, 600.0 * 1000 * series.size(), 1000);
        QCOMPARE(qsizetype(std::count_if(points.begin(), points.end(), [](QPointF p) { return !std::isnan(p.y()); })),
                 qsizetype(records[s]));
    }
    // A stretch without values is no flat run.
    QCOMPARE(series.flatRuns().size(), 0);
}

void LogSeriesTest::faultRuns_data()
{
    QTest::addColumn<std::vector<qint64>>("times");
    QTest::addColumn<std::vector<float>>("values");
    QTest::addColumn<QString>("runs"); // "from-to" each, in UTC seconds

    // Records every 8 s from 0, split in two batches of 50 by faultRuns, so a run's ends are 8 ×
    // index: indices 10 to 59 at 85 give 80 to 472.
    const std::vector<qint64> even = evenly(100, 8, 0);
    std::vector<float> calm(100, 20.0f);
    std::vector<float> powerOn = calm;
    std::fill(powerOn.begin() + 10, powerOn.begin() + 60, 85.0f); // across the two batches
    QTest::newRow("a run of power-on readings is one mark") << even << powerOn << QStringLiteral("80-472");
    std::vector<float> twoRuns = powerOn;
    // A calm 20 at index 30 splits the run into indices 10–29 (80–232) and 31–59 (248–472).
    twoRuns[30] = 20.0f;
    QTest::newRow("a measurement between: two") << even << twoRuns << QStringLiteral("80-232 248-472");
    std::vector<float> scattered = calm;
    // Two adjacent −127 readings make one run, 40–48. The single 130 at index 90 is a run of one
    // record, with from and to both 720.
    scattered[5] = scattered[6] = -127.0f;
    scattered[90] = 130.0f;
    QTest::newRow("out of range apart") << even << scattered << QStringLiteral("40-48 720-720");
    std::vector<qint64> outage = even;
    for (std::size_t i = 40; i < outage.size(); ++i)
        outage[i] += 3600;
    QTest::newRow("the logger off inside the run: two") << outage << powerOn << QStringLiteral("80-312 3920-4072");
    std::vector<qint64> setBack = even;
    for (std::size_t i = 40; i < setBack.size(); ++i)
        setBack[i] -= 100;
    QTest::newRow("the clock set back inside the run: two") << setBack << powerOn << QStringLiteral("80-312 220-372");
}

// Faults in a row are one mark however many, as the chart draws them.
void LogSeriesTest::faultRuns()
{
    QFETCH(std::vector<qint64>, times);
    QFETCH(std::vector<float>, values);
    QFETCH(QString, runs);
    LogSeries series;
    // After each batch the corrector passes on is appended, the series is given the corrector's
    // current faults.
    ReadingCorrector corrector({}, false, [&](const LogBatch &batch) {
        series.append(batch);
        series.addFaults(corrector.faults());
    });
    // Two sensors, the second always calm; in two batches.
    for (const auto &[from, to] : {std::pair<std::size_t, std::size_t>{0, 50}, {50, times.size()}}) {
        LogBatch batch;
        batch.readingsPerRecord = 2;
        for (std::size_t i = from; i < to; ++i) {
            batch.times.push_back(times[i]);
            batch.offsets.push_back(0);
            batch.values.insert(batch.values.end(), {values[i], 4.0f});
        }
        corrector.push(batch);
    }
    // finish comes after the last push, and faultRuns is read only after that.
    corrector.finish();
    QStringList said;
    for (const LogSeries::FlatRun &r : series.faultRuns()) {
        QCOMPARE(r.sensor, 0);
        said << QStringLiteral("%1-%2").arg(r.from).arg(r.to);
    }
    QCOMPARE(said.join(u' '), runs);
}

QTEST_GUILESS_MAIN(LogSeriesTest)
#include "logseries_test.moc"
