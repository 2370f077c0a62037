// A report's figures from synthetic logs with known answers, in the zone and
// the locale of the process (TZ, LANG and LC_ALL from CTest). Times are
// worked out by the C library, the mean kinetic temperature from its
// formula, so no expected value comes from the code under test.
#include "alarmhistory.h"
#include "journalevents.h"
#include "readingcorrector.h"
#include "reportbuilder.h"
#include "reportlogs.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <tuple>

using namespace kestrin;
using namespace kestrin::testing;
using namespace Qt::StringLiterals;

namespace {

const QDate day(2026, 7, 14); // no zone under test changes its offset near it

qint64 at(int dayOffset, int h, int m = 0, int s = 0)
{
    return localMoment(day.addDays(dayOffset), QTime(h, m, s));
}

// 4.5 and 5.5 by turns, so that no reading stands still for an hour.
float wobble(qint64 t, qint64 step)
{
    return (t / step) % 2 == 0 ? 4.5f : 5.5f;
}

struct Expected
{
    qint64 records = 0;
    double coverage = 0;
    double minimum = 0, maximum = 0;
    QString minimumAt, maximumAt; // wall times; empty: not checked
    double mean = qQNaN(), mkt = qQNaN();
    int excursions = -1; // -1: the fields are empty
    double minutes = 0;
    QString excursion; // the first one: "start end peak minutes how"
    int flatRuns = -1;  // -1: not checked
    int gaps = 0;
    int periods = -1; // how many the report has; -1: not checked
    int clockSteps = 0;
    double sensorCoverage = qQNaN(); // NaN: the period's
};

// The mean and the MKT of readings every `step` s over [from, to).
void averages(qint64 from, qint64 to, qint64 step, const std::function<float(qint64)> &value, Expected &e)
{
    std::map<float, double> counts;
    double sum = 0, n = 0;
    for (qint64 t = from; t < to; t += step) {
        const float v = value(t);
        counts[v] += 1;
        sum += v;
        n += 1;
    }
    std::vector<std::pair<double, double>> shares;
    for (const auto &[v, count] : counts)
        shares.push_back({v, count / n});
    e.mean = sum / n;
    e.mkt = mktOf(shares);
}

} // namespace

Q_DECLARE_METATYPE(Expected)

namespace {

// A calibration's correction worked out here: the straight line through the
// pair below and the pair above the reading, the end pairs' lines beyond.
double corrected(double reading, double offset, const std::vector<Calibration::Point> &points)
{
    if (points.empty())
        return reading + offset;
    std::size_t k = 1;
    while (k + 1 < points.size() && reading > points[k].reading)
        ++k;
    const Calibration::Point &a = points[k - 1], &b = points[k];
    const double slope = (b.reference - a.reference) / (b.reading - a.reading);
    return a.reference + slope * (reading - a.reading);
}

using Overrides = QList<std::pair<int, float>>; // record -> logged reading

} // namespace

class ReportBuilderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void figures_data();
    void figures();
    void calibrated_data();
    void calibrated();
    void acknowledgementsPaired_data();
    void acknowledgementsPaired();
};

void ReportBuilderTest::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("TZ"), "the zone under test comes from TZ");
    tzset();
    qInfo("TZ=%s, %s", qPrintable(qEnvironmentVariable("TZ")), qPrintable(QLocale::system().name()));
}

void ReportBuilderTest::figures_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<int>("period");
    QTest::addColumn<int>("sensor");
    QTest::addColumn<Expected>("expected");
    const double none = qQNaN();

    {
        // 3 °C at 06:00 and again at 20:00: the first one counts.
        auto value = [](qint64 t) {
            if (t == at(0, 6) || t == at(0, 20))
                return 3.0f;
            if (t == at(0, 15))
                return 7.0f;
            return wobble(t, 60);
        };
        const QByteArray log = LogMaker().add(at(-1, 23), at(1, 1), 60, [&](qint64 t) { return std::vector{value(t)}; }).bytes();
        Expected e;
        e.records = 1440;
        e.coverage = 100;
        e.minimum = 3;
        e.minimumAt = wallText(at(0, 6));
        e.maximum = 7;
        e.maximumAt = wallText(at(0, 15));
        averages(at(0, 0), at(1, 0), 60, value, e);
        e.excursions = 0;
        e.flatRuns = 0;
        QTest::newRow("a day inside the range") << log << 2.0 << 8.0 << QDate() << QDate() << 1 << 0 << e;
        e.excursions = -1;
        QTest::newRow("a sensor without limits") << log << none << none << QDate() << QDate() << 1 << 0 << e;
    }
    {
        auto value = [](qint64 t) {
            if (t == at(0, 10, 45))
                return 9.5f;
            return t >= at(0, 10) && t < at(0, 11, 30) ? 9.0f : wobble(t, 30);
        };
        const QByteArray log = LogMaker().add(at(-1, 23), at(1, 1), 30, [&](qint64 t) { return std::vector{value(t)}; }).bytes();
        Expected e;
        e.records = 2880;
        e.coverage = 100;
        e.minimum = 4.5;
        e.maximum = 9.5;
        e.maximumAt = wallText(at(0, 10, 45));
        e.excursions = 1;
        e.minutes = 90;
        e.excursion = wallText(at(0, 10)) + u' ' + wallText(at(0, 11, 30)) + QStringLiteral(" 9.5 90.00 back");
        QTest::newRow("one excursion of 90 minutes") << log << 2.0 << 8.0 << QDate() << QDate() << 1 << 0 << e;
    }
    {
        auto value = [](qint64 t) { return t >= at(0, 23) && t < at(1, 1, 30) ? 1.5f : wobble(t, 60); };
        const QByteArray log = LogMaker().add(at(0, 12), at(1, 12), 60, [&](qint64 t) { return std::vector{value(t)}; }).bytes();
        Expected e;
        e.minimum = 1.5;
        e.maximum = 5.5;
        e.excursions = 1;
        const QString stretch = wallText(at(0, 23)) + u' ' + wallText(at(1, 1, 30)) + QStringLiteral(" 1.5 ");
        e.records = 720;
        e.coverage = 50;
        e.minimumAt = wallText(at(0, 23));
        e.minutes = 60;
        e.excursion = stretch + QStringLiteral("60.00 back");
        QTest::newRow("across midnight: the first day") << log << 2.0 << 8.0 << QDate() << QDate() << 0 << 0 << e;
        e.coverage = 100 * 43140.0 / 86400; // up to the last record, 11:59
        e.minimumAt = wallText(at(1, 0));
        e.minutes = 90;
        e.excursion = stretch + QStringLiteral("90.00 back");
        QTest::newRow("across midnight: the second day") << log << 2.0 << 8.0 << QDate() << QDate() << 1 << 0 << e;
    }
    {
        // Nothing from 08:00 to 11:00; out of range from 07:00 to 11:30.
        auto value = [](qint64 t) { return t >= at(0, 7) && t < at(0, 11, 30) ? 9.0f : wobble(t, 10); };
        auto readings = [&](qint64 t) { return std::vector{value(t)}; };
        const QByteArray log = LogMaker().add(at(-1, 23), at(0, 8), 10, readings).add(at(0, 11), at(1, 1), 10, readings).bytes();
        Expected e;
        e.records = 21 * 360;
        e.coverage = 100 * (86400 - 10810) / 86400.0; // 07:59:50 to 11:00 is not covered
        e.minimum = 4.5;
        e.maximum = 9;
        e.maximumAt = wallText(at(0, 7));
        e.excursions = 2;
        e.minutes = 59 + 50 / 60.0 + 30;
        e.excursion = wallText(at(0, 7)) + u' ' + wallText(at(0, 7, 59, 50)) + QStringLiteral(" 9 59.83 gap");
        e.gaps = 1;
        QTest::newRow("a gap of three hours") << log << 2.0 << 8.0 << QDate() << QDate() << 1 << 0 << e;
    }
    {
        // The second sensor stands still from 09:00 to 11:00.
        auto readings = [](qint64 t) {
            const float second = t >= at(0, 9) && t < at(0, 11) ? 4.25f : wobble(t, 60) + 1;
            return std::vector{wobble(t, 60), second};
        };
        const QByteArray log = LogMaker().add(at(-1, 23), at(1, 1), 60, readings).bytes();
        Expected e;
        e.records = 1440;
        e.coverage = 100;
        e.minimum = 4.5;
        e.maximum = 5.5;
        e.flatRuns = 0;
        QTest::newRow("a flat run: the sensor beside it") << log << none << none << QDate() << QDate() << 1 << 0 << e;
        e.minimum = 4.25;
        e.minimumAt = wallText(at(0, 9));
        e.maximum = 6.5;
        e.flatRuns = 1;
        QTest::newRow("a flat run") << log << none << none << QDate() << QDate() << 1 << 1 << e;
    }
    {
        // The computer's clock put back an hour at 00:30: 23:31 to 00:30
        // come twice, and 3 °C at the second 23:40 belongs to the day before.
        auto first = [](qint64 t) { return std::vector{wobble(t, 60)}; };
        auto second = [](qint64 t) { return std::vector{t == at(-1, 23, 40) ? 3.0f : wobble(t, 60)}; };
        const QByteArray log = LogMaker().add(at(-1, 23), at(0, 0, 30), 60, first).add(at(-1, 23, 31), at(1, 1), 60, second).bytes();
        Expected e;
        e.records = 1440 + 30;
        e.coverage = 100;
        e.minimum = 4.5;
        e.maximum = 5.5;
        e.clockSteps = 1;
        e.flatRuns = 0;
        e.excursions = 0;
        QTest::newRow("clock set back an hour: the day it happened") << log << 2.0 << 8.0 << QDate() << QDate() << 1 << 0 << e;
        e.records = 60 + 29;
        e.coverage = 100.0 / 24;
        e.minimum = 3;
        e.minimumAt = wallText(at(-1, 23, 40));
        QTest::newRow("clock set back an hour: the day before") << log << 2.0 << 8.0 << QDate() << QDate() << 0 << 0 << e;
    }
    {
        // Three months of a record a minute, the clock put back 90 s by NTP
        // just after midnight every day: some of a day's last records come
        // after the next day's first.
        LogMaker maker;
        std::vector<qint64> written;
        std::vector<std::pair<qint64, qint64>> steps;
        auto readings = [](qint64 t) { return std::vector{wobble(t, 60)}; };
        qint64 t = at(-1, 3);
        for (int d = 0; d < 92; ++d) {
            const qint64 stepAt = at(d, 0) + 30;
            maker.add(t, stepAt + 1, 60, readings);
            for (qint64 u = t; u < stepAt + 1; u += 60)
                written.push_back(u);
            t = written.back() + 60 - 90; // the next record, 90 s early
            steps.emplace_back(written.back(), t);
        }
        const int period = 45;
        auto inDay = [&](qint64 u) { return u >= at(period - 1, 0) && u < at(period, 0); };
        Expected e;
        e.records = std::count_if(written.begin(), written.end(), inDay);
        e.coverage = 100;
        e.minimum = 4.5;
        e.maximum = 5.5;
        e.clockSteps = int(std::count_if(steps.begin(), steps.end(), [&](auto s) { return inDay(s.first) || inDay(s.second); }));
        e.flatRuns = 0;
        QTest::newRow("three months of NTP steps back") << maker.bytes() << none << none << QDate() << QDate() << period << 0 << e;
    }
    {
        // The logger off from 10:00 to 13:00, 4.5 °C either side.
        auto readings = [](qint64 t) {
            return std::vector{t == at(0, 9, 59) || t == at(0, 13) ? 4.5f : wobble(t, 60)};
        };
        const QByteArray log = LogMaker().add(at(-1, 23), at(0, 10), 60, readings).add(at(0, 13), at(1, 1), 60, readings).bytes();
        Expected e;
        e.records = 21 * 60;
        e.coverage = 100 * (86400 - 10860) / 86400.0;
        e.minimum = 4.5;
        e.maximum = 5.5;
        e.gaps = 1;
        e.flatRuns = 0;
        QTest::newRow("an outage between equal values") << log << none << none << QDate() << QDate() << 1 << 0 << e;
    }
    {
        // The logger rebuilt at noon with a second sensor.
        auto one = [](qint64 t) { return std::vector{wobble(t, 60)}; };
        auto two = [](qint64 t) { return std::vector{wobble(t, 60), wobble(t, 60) + 1}; };
        const QByteArray log = LogMaker().add(at(-1, 23), at(0, 12), 60, one).add(at(0, 12), at(1, 1), 60, two).bytes();
        Expected e;
        e.records = 720;
        e.coverage = 100;
        e.minimum = 5.5;
        e.maximum = 6.5;
        averages(at(0, 12), at(1, 0), 60, [](qint64 t) { return wobble(t, 60) + 1; }, e);
        e.excursions = 0;
        e.sensorCoverage = 50; // nothing of it before noon
        QTest::newRow("a sensor added at noon") << log << 2.0 << 8.0 << QDate() << QDate() << 1 << 1 << e;
        e = Expected();
        e.coverage = 100.0 / 24;
        e.sensorCoverage = 0;
        e.excursions = 0;
        QTest::newRow("a sensor added at noon: the day before") << log << 2.0 << 8.0 << QDate() << QDate() << 0 << 1 << e;
    }
    {
        Expected e;
        e.records = 1440;
        e.coverage = 100;
        e.minimum = e.maximum = e.mean = 5;
        e.mkt = 5; // exactly: every term is the same
        QTest::newRow("MKT of a constant 5 °C")
            << LogMaker().add(at(-1, 23), at(1, 1), 60, {5.0f}).bytes() << none << none << QDate() << QDate() << 1 << 0 << e;
        e.minimum = 2;
        e.maximum = 8;
        e.mkt = mktOf({{2, 0.5}, {8, 0.5}});
        QCOMPARE(QString::number(e.mkt, 'f', 3), QStringLiteral("5.536"));
        QTest::newRow("MKT of 2 °C and 8 °C half each")
            << LogMaker().add(at(-1, 23), at(0, 12), 60, {2.0f}).add(at(0, 12), at(1, 1), 60, {8.0f}).bytes() << none
            << none << QDate() << QDate() << 1 << 0 << e;
    }
    {
        const QByteArray log = LogMaker().add(at(0, 0), at(1, 0), 60, {5.0f}).add(at(2, 0), at(3, 0), 60, {5.0f}).bytes();
        Expected e;
        e.excursions = 0;
        e.gaps = 1;
        e.periods = 3;
        QTest::newRow("a day without records") << log << 2.0 << 8.0 << day << day.addDays(2) << 1 << 0 << e;
        // No period at all, which the command line refuses.
        Expected none;
        none.periods = 0;
        QTest::newRow("a day after the log") << log << 2.0 << 8.0 << day.addDays(3) << day.addDays(3) << -1 << 0 << none;
        QTest::newRow("a range before the log") << log << 2.0 << 8.0 << QDate(1100, 1, 1) << day.addDays(-1) << -1 << 0 << none;
    }
    {
        // The range is cut to the log's days: the work follows the records,
        // not the dates typed.
        const QByteArray log = LogMaker().add(at(0, 0), at(1, 0), 60, {5.0f}).bytes();
        Expected e;
        e.records = 1440;
        e.coverage = 100 * 86340 / 86400.0;
        e.minimum = e.maximum = 5;
        e.periods = 1;
        QTest::newRow("from 1100 to 2099") << log << none << none << QDate(1100, 1, 1) << QDate(2099, 12, 31) << 0 << 0 << e;
        QTest::newRow("from 0001 to 9999") << log << none << none << QDate(1, 1, 1) << QDate(9999, 12, 31) << 0 << 0 << e;
    }
    {
        // A reading equal to a limit is inside, whatever the limit's decimals:
        // 2.05 and 8.1 are no float, and their float lies below and above them.
        Expected e;
        e.records = 1440;
        e.coverage = 100;
        e.excursions = 0;
        for (const float v : {2.05f, 8.1f, 7.95f, 2.0f}) {
            e.minimum = e.maximum = v;
            QTest::newRow(qPrintable(QStringLiteral("a reading equal to the low limit %1").arg(v)))
                << LogMaker().add(at(-1, 23), at(1, 1), 60, {v}).bytes() << double(QString::number(v).toDouble()) << 9.0 << QDate()
                << QDate() << 1 << 0 << e;
            QTest::newRow(qPrintable(QStringLiteral("a reading equal to the high limit %1").arg(v)))
                << LogMaker().add(at(-1, 23), at(1, 1), 60, {v}).bytes() << 1.0 << double(QString::number(v).toDouble()) << QDate()
                << QDate() << 1 << 0 << e;
        }
        // A step of the sensor beyond one is outside.
        e.minimum = e.maximum = 8.125;
        e.excursions = 1;
        e.minutes = 1440;
        QTest::newRow("a reading 1/16 above the high limit 8.1")
            << LogMaker().add(at(-1, 23), at(1, 1), 60, {8.125f}).bytes() << 1.0 << 8.1 << QDate() << QDate() << 1 << 0 << e;
        e.minimum = e.maximum = 1.9375;
        QTest::newRow("a reading 1/16 below the low limit 2")
            << LogMaker().add(at(-1, 23), at(1, 1), 60, {1.9375f}).bytes() << 2.0 << 8.0 << QDate() << QDate() << 1 << 0 << e;
    }

    // The days on which the clock changes: 23 and 25 hours in New York, as
    // long as the C library says elsewhere. A record a minute, an hour
    // beyond each end.
    const bool newYork = qEnvironmentVariable("TZ") == u"America/New_York";
    const QDate changes[] = {QDate(2026, 3, 8), QDate(2026, 11, 1)};
    for (QDate date = QDate(2026, 1, 1); date.year() == 2026; date = date.addDays(1)) {
        const qint64 start = localMoment(date, QTime(0, 0)), end = localMoment(date.addDays(1), QTime(0, 0));
        if (end - start == 86400)
            continue;
        if (newYork)
            QVERIFY(date == changes[0] || date == changes[1]);
        Expected e;
        e.records = newYork ? (date == changes[0] ? 23 * 60 : 25 * 60) : (end - start) / 60;
        e.coverage = 100;
        e.minimum = 4.5;
        e.maximum = 5.5;
        e.flatRuns = 0;
        const QByteArray log = LogMaker().add(start - 3600, end + 3600, 60, [](qint64 t) { return std::vector{wobble(t, 60)}; }).bytes();
        QTest::newRow(qPrintable(QStringLiteral("a day of %1 hours, %2").arg(double(end - start) / 3600).arg(date.toString(Qt::ISODate))))
            << log << none << none << date << date << 0 << 0 << e;
    }
}

void ReportBuilderTest::figures()
{
    QFETCH(QByteArray, log);
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(int, period);
    QFETCH(int, sensor);
    QFETCH(Expected, expected);

    QTemporaryDir dir;
    LogSeries series;
    const QString error = readBack(log, dir.filePath(QStringLiteral("records.txt")), series);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    SiteFile site;
    site.fileName = QStringLiteral("site.ini");
    for (int s = 0; s < series.sensors(); ++s) {
        SiteFile::Sensor known;
        known.number = s + 1;
        if (!std::isnan(low))
            known.low = low;
        if (!std::isnan(high))
            known.high = high;
        site.sensors.push_back(known);
    }
    const PeriodSplitter splitter(QTimeZone::systemTimeZone(), QLocale::system().firstDayOfWeek());
    const Report report = ReportBuilder(splitter).build(series, site, PeriodKind::Day,
                                                        from.isValid() ? std::optional(from) : std::nullopt,
                                                        to.isValid() ? std::optional(to) : std::nullopt);
    if (expected.periods >= 0)
        QCOMPARE(report.periods.size(), qsizetype(expected.periods));
    if (period < 0)
        return;
    QVERIFY(period < report.periods.size());
    const ReportPeriod &rp = report.periods[period];
    // The first period is the range's first day, or the log's if that is later.
    const QDate logFirst = QDateTime::fromSecsSinceEpoch(series.times()[0] + series.offsetAt(0), Qt::UTC).date();
    const QDate date = (from.isValid() ? std::max(from, logFirst) : logFirst).addDays(period);
    QCOMPARE(rp.period.startUtc, localMoment(date, QTime(0, 0)));
    QCOMPARE(rp.startOffset, offsetAt(rp.period.startUtc));
    QCOMPARE(rp.period.endUtc, localMoment(date.addDays(1), QTime(0, 0)));
    QCOMPARE(rp.gaps.size(), qsizetype(expected.gaps));
    QVERIFY2(std::abs(rp.coveragePercent - expected.coverage) < 1e-9,
             qPrintable(QStringLiteral("coverage %1, expected %2").arg(rp.coveragePercent).arg(expected.coverage)));

    QCOMPARE(rp.clockSteps.size(), qsizetype(expected.clockSteps));
    QVERIFY(sensor < report.sensors);
    const SensorPeriod &f = rp.sensors[sensor];
    QCOMPARE(f.records, expected.records);
    const double sensorCoverage = std::isnan(expected.sensorCoverage) ? expected.coverage : expected.sensorCoverage;
    QVERIFY2(std::abs(f.coveragePercent - sensorCoverage) < 1e-9, qPrintable(QString::number(f.coveragePercent)));
    if (expected.records > 0) {
        // Whatever order the records came in, a day's figures are of that day.
        for (const Moment &m : {f.minimumAt, f.maximumAt})
            QVERIFY2(m.utc >= rp.period.startUtc && m.utc < rp.period.endUtc, qPrintable(wallText(m.utc)));
        QCOMPARE(double(f.minimum), expected.minimum);
        QCOMPARE(double(f.maximum), expected.maximum);
        if (!expected.minimumAt.isEmpty())
            QCOMPARE(wallText(f.minimumAt.utc), expected.minimumAt);
        if (!expected.maximumAt.isEmpty())
            QCOMPARE(wallText(f.maximumAt.utc), expected.maximumAt);
        QCOMPARE(f.minimumAt.offset, offsetAt(f.minimumAt.utc));
        if (!std::isnan(expected.mean))
            QVERIFY2(std::abs(f.mean - expected.mean) < 1e-9, qPrintable(QString::number(f.mean, 'g', 17)));
        if (!std::isnan(expected.mkt))
            QVERIFY2(std::abs(f.mkt - expected.mkt) < 1e-9, qPrintable(QString::number(f.mkt, 'g', 17)));
    }
    QCOMPARE(report.limits[sensor].any(), expected.excursions >= 0);
    if (expected.excursions >= 0) {
        QCOMPARE(f.excursions, expected.excursions);
        QVERIFY2(std::abs(f.minutesOutOfRange - expected.minutes) < 1e-9, qPrintable(QString::number(f.minutesOutOfRange)));
    }
    if (!expected.excursion.isEmpty()) {
        QVERIFY(!f.excursionIndexes.isEmpty());
        const Excursion &x = report.excursions[sensor][f.excursionIndexes[0]];
        const char *how[] = {"back", "gap", "end"};
        QCOMPARE(QStringLiteral("%1 %2 %3 %4 %5")
                     .arg(wallText(x.start), wallText(x.end))
                     .arg(double(x.peak))
                     .arg(f.excursionMinutes[0], 0, 'f', 2)
                     .arg(QLatin1String(how[int(x.how)])),
                 expected.excursion);
    }
    if (expected.flatRuns >= 0)
        QCOMPARE(f.flatRuns.size(), qsizetype(expected.flatRuns));
}

void ReportBuilderTest::calibrated_data()
{
    QTest::addColumn<double>("offset");
    QTest::addColumn<std::vector<Calibration::Point>>("points");
    QTest::addColumn<Overrides>("logged"); // readings other than the day's pattern
    QTest::addColumn<QList<int>>("faults"); // the records that are none
    using P = std::vector<Calibration::Point>;
    // A record a minute for the day, logged -1, 2.5, 4, 6.5, 9 by turns.
    QTest::newRow("an offset") << -0.12 << P{} << Overrides{} << QList<int>{};
    QTest::newRow("two points") << 0.0 << P{{-20, -19.81}, {4, 4.07}} << Overrides{} << QList<int>{};
    QTest::newRow("three points") << 0.0 << P{{0, 0.3}, {5, 5.1}, {10, 9.8}} << Overrides{} << QList<int>{};
    QTest::newRow("beyond the points") << 0.0 << P{{2, 2.2}, {8, 7.9}} << Overrides{} << QList<int>{};
    QTest::newRow("power-on 85 at the log's start") << -0.12 << P{} << Overrides{{0, 85}} << QList<int>{0};
    QTest::newRow("power-on 85 at the log's end") << 0.0 << P{{2, 2.2}, {8, 7.9}} << Overrides{{1439, 85}} << QList<int>{1439};
    QTest::newRow("two power-on readings in a row") << 0.0 << P{{0, 0.3}, {5, 5.1}, {10, 9.8}}
                                                    << Overrides{{700, 85}, {701, 85}} << QList<int>{700, 701};
    QTest::newRow("a warm sensor at 85 for real") << -0.12 << P{} << Overrides{{799, 84.5f}, {800, 85}, {801, 85}, {802, 80}}
                                                  << QList<int>{};
    QTest::newRow("out of range") << -0.12 << P{} << Overrides{{900, -127}, {901, 125.5f}, {902, -55.5f}}
                                  << QList<int>{900, 901, 902};
}

void ReportBuilderTest::calibrated()
{
    QFETCH(double, offset);
    QFETCH(std::vector<Calibration::Point>, points);
    QFETCH(Overrides, logged);
    QFETCH(QList<int>, faults);
    const float pattern[] = {-1, 2.5f, 4, 6.5f, 9};
    std::vector<float> raw;
    for (int i = 0; i < 1440; ++i)
        raw.push_back(pattern[i % 5]);
    for (const auto &[i, v] : logged)
        raw[std::size_t(i)] = v;
    QByteArray bytes;
    LogMaker maker;
    maker.add(at(0, 0), at(1, 0), 60, [&](qint64 t) { return std::vector{raw[std::size_t((t - at(0, 0)) / 60)]}; });

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("records.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(maker.bytes()) == maker.bytes().size());
    file.close();
    const Calibration calibration = points.empty() ? Calibration::offset(offset) : Calibration::points(points);
    LogSeries series;
    ReadingCorrector corrector({calibration}, false, [&](const LogBatch &b) { series.append(b); });
    QVERIFY(!LogReader::readFile(path, QLocale::system(), [&](const LogBatch &b) { corrector.push(b); }).error);
    corrector.finish();
    QList<int> found;
    for (const ReadingCorrector::Fault &f : corrector.faults())
        found << int(f.record);
    QCOMPARE(found, faults);

    SiteFile site;
    SiteFile::Sensor known;
    known.number = 1;
    known.calibration = calibration;
    site.sensors.push_back(known);
    const PeriodSplitter splitter(QTimeZone::systemTimeZone(), QLocale::system().firstDayOfWeek());
    const Report report = ReportBuilder(splitter).build(series, site, PeriodKind::Day, std::nullopt, std::nullopt,
                                                        corrector.faults());
    QCOMPARE(report.periods.size(), 1);
    const SensorPeriod &f = report.periods[0].sensors[0];
    // The figures of the corrected readings that are measurements, worked out here.
    std::map<double, double> counts;
    double low = qInf(), high = -qInf(), sum = 0, n = 0;
    for (int i = 0; i < 1440; ++i) {
        if (faults.contains(i))
            continue;
        const double v = corrected(raw[std::size_t(i)], offset, points);
        low = std::min(low, v);
        high = std::max(high, v);
        sum += v;
        counts[v] += 1;
        n += 1;
    }
    std::vector<std::pair<double, double>> shares;
    for (const auto &[v, count] : counts)
        shares.push_back({v, count / n});
    QCOMPARE(f.records, 1440);
    QCOMPARE(f.faults, qint64(faults.size()));
    const double tolerance = 1e-5; // the series keeps 4-byte floats
    for (const auto &[name, got, want] : {std::tuple{"minimum", double(f.minimum), low}, {"maximum", double(f.maximum), high},
                                          {"mean", f.mean, sum / n}, {"MKT", f.mkt, mktOf(shares)}})
        QVERIFY2(std::abs(got - want) < tolerance, qPrintable(QStringLiteral("%1 %2, expected %3").arg(QLatin1String(name))
                                                                  .arg(got, 0, 'g', 10).arg(want, 0, 'g', 10)));
}

void ReportBuilderTest::acknowledgementsPaired_data()
{
    // "event:seq[:raised_seq][:user]", in the journal's order; the users of
    // the alarms as the report pairs them, "-" for none.
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("users");
    QTest::newRow("each names its raise, the later first")
        << QStringList{u"raised:1"_s, u"cleared:2:1"_s, u"raised:3"_s, u"acknowledged:4:3:bob"_s, u"acknowledged:5:1:alice"_s}
        << QStringList{u"alice"_s, u"bob"_s};
    QTest::newRow("a journal from before raised_seq: the oldest unanswered first")
        << QStringList{u"raised:1"_s, u"cleared:2"_s, u"raised:3"_s, u"acknowledged:4::alice"_s, u"acknowledged:5::bob"_s}
        << QStringList{u"alice"_s, u"bob"_s};
    QTest::newRow("one answered, one not")
        << QStringList{u"raised:1"_s, u"cleared:2:1"_s, u"raised:3"_s, u"acknowledged:4:3:bob"_s}
        << QStringList{u"-"_s, u"bob"_s};
}

void ReportBuilderTest::acknowledgementsPaired()
{
    QFETCH(QStringList, events);
    QFETCH(QStringList, users);
    JournalEvents journal;
    for (const QString &e : events) {
        const QStringList f = e.split(u':');
        JournalEvent event;
        event.event = f[0];
        event.seq = f[1].toLongLong();
        event.utc = QDateTime::fromSecsSinceEpoch(1796000000 + 60 * event.seq, QTimeZone::utc());
        event.members = QJsonObject{{u"alarm"_s, u"1:high"_s}, {u"kind"_s, u"high"_s}, {u"sensor"_s, 1}};
        if (!f.value(2).isEmpty())
            event.members.insert(u"raised_seq"_s, f[2].toLongLong());
        if (!f.value(3).isEmpty())
            event.members.insert(u"user"_s, f[3]);
        journal.events << event;
    }
    QStringList got;
    for (const AlarmEntry &a : AlarmHistory::from(journal).alarms)
        got << (a.acknowledged.isValid() ? a.user : u"-"_s);
    QCOMPARE(got, users);
}

QTEST_GUILESS_MAIN(ReportBuilderTest)
#include "reportbuilder_test.moc"
