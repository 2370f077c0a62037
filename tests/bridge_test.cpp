#include "alarmannouncer.h"
#include "bridge.h"
#include "alarmplatform.h"
#include "bridgestatus.h"

#include <QSignalSpy>
#include <QTest>

using namespace kestrin;

Q_DECLARE_METATYPE(kestrin::Calibration)

namespace {

struct Fakes final : Clock, MessageLog, DesktopNotifier, CommandLauncher
{
    qint64 utc = 1000;
    double mono = 0;
    QStringList lines;
    qint64 utcSeconds() const override { return utc; }
    double monotonicSeconds() const override { return mono; }
    void write(const QString &line) override { lines << line; }
    void notify(const QString &, const QString &, bool, bool) override {}
    void launch(const QString &, const QMap<QString, QString> &) override {}
    QStringList alarms() const { return lines.filter(QStringLiteral(" alarm ")); }
};

BridgeSettings settings()
{
    BridgeSettings s;
    s.site = QStringLiteral("t");
    s.staleAfterMinutes = 1;
    SensorSettings one;
    one.number = 1;
    one.rom = QStringLiteral("9C000000B4A89828");
    one.high = 25;
    one.delay = 1;
    SensorSettings two;
    two.number = 2;
    two.rom = QStringLiteral("06000000A4EC7428");
    SensorSettings freezer; // not in the log until it is rebuilt with three
    freezer.number = 3;
    freezer.rom = QStringLiteral("B3000000A4F04B28");
    freezer.name = QStringLiteral("Freezer");
    freezer.high = -15;
    freezer.delay = 1;
    freezer.silentAfterMinutes = 60;
    s.sensors = {one, two, freezer};
    return s;
}

// Records of two readings each, stamped from `first` 8 s apart, in a zone
// `offset` seconds east of UTC; with `third`, of three, a new stretch.
LogBatchPtr batch(qint64 first, std::vector<std::pair<float, float>> values, int problems = 0, qint32 offset = 0,
                  std::optional<float> third = std::nullopt)
{
    auto b = std::make_shared<LogBatch>();
    b->readingsPerRecord = third ? 3 : 2;
    if (third)
        b->stretch = LogStretch{9, 2, 3};
    for (std::size_t i = 0; i < values.size(); ++i) {
        b->times.push_back(first + qint64(8 * i));
        b->offsets.push_back(offset);
        b->values.push_back(values[i].first);
        b->values.push_back(values[i].second);
        if (third)
            b->values.push_back(*third);
    }
    for (int i = 0; i < problems; ++i)
        b->problems.push_back({i + 1, QStringLiteral("an empty line")});
    return b;
}

} // namespace

class BridgeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsTheLog_data();
    void followsTheLog();
    void correctsReadings_data();
    void correctsReadings();
};

// Each step: "H" a batch of history, "C" caught up, "L" a live batch,
// "R" restarted, "F" failed, "T" a tick 70 s later, "B" a live batch
// stamped an hour and a half back (Chatham's +13:45), "W" a live batch of
// three readings, the third -5.
void BridgeTest::followsTheLog_data()
{
    QTest::addColumn<QByteArray>("steps");
    QTest::addColumn<QByteArrayList>("alarms");
    QTest::addColumn<int>("brokerUpdates");
    QTest::addColumn<double>("lastValue"); // sensor 1's in the last snapshot
    QTest::addColumn<qint64>("records");
    QTest::addColumn<qint64>("skipped");
    QTest::addColumn<qint64>("clockSteps");
    QTest::addColumn<QStringList>("said"); // other lines on stderr, among them
    QTest::newRow("history, then live records")
        << QByteArray("H C L") << QByteArrayList{"high alarm raised: sensor 1 reads 26 °C, above 25 °C"} << 3 << 26.0
        << qint64(5) << qint64(0) << qint64(0) << QStringList();
    QTest::newRow("history that ends in an alarm: raised once, at the end")
        << QByteArray("h C") << QByteArrayList{"high alarm raised: sensor 1 reads 27 °C, above 25 °C"} << 1 << 27.0
        << qint64(3) << qint64(0) << qint64(0) << QStringList();
    QTest::newRow("a replaced log that no longer holds the alarm")
        << QByteArray("h C R H C")
        << QByteArrayList{"high alarm raised: sensor 1 reads 27 °C, above 25 °C", "high alarm cleared: sensor 1 reads 21 °C"}
        << 2 << 21.0 << qint64(6) << qint64(0) << qint64(0) << QStringList();
    QTest::newRow("a rotated log, its new file empty: the alarm and the value stay")
        << QByteArray("h C R C") << QByteArrayList{"high alarm raised: sensor 1 reads 27 °C, above 25 °C"} << 2 << 27.0
        << qint64(3) << qint64(0) << qint64(0)
        << QStringList{QStringLiteral("records.txt was replaced: reading it from its start")};
    QTest::newRow("a missing log: stale after stale_after")
        << QByteArray("F T") << QByteArrayList{"stale alarm raised: no new record for 1 minute"} << 2 << qQNaN()
        << qint64(0) << qint64(0) << qint64(0) << QStringList();
    QTest::newRow("lines that are no record are counted across a restart")
        << QByteArray("P C R P C") << QByteArrayList{} << 2 << 21.0 << qint64(6) << qint64(4) << qint64(0) << QStringList();
    QTest::newRow("a clock set back: counted and said, where and by how much")
        << QByteArray("H C L B") << QByteArrayList{"high alarm raised: sensor 1 reads 26 °C, above 25 °C"} << 4 << 26.0
        << qint64(6) << qint64(0) << qint64(1)
        << QStringList{QStringLiteral("records.txt: the clock went back by 1:30:07: a record of "
                                      "1970-01-01T12:31:43+13:45 follows one of 1970-01-01T14:01:50+13:45")};
    QTest::newRow("a sensor beyond the log's width: said, not watched, until a stretch carries it")
        << QByteArray("H C W") << QByteArrayList{"high alarm raised: sensor 3 \"Freezer\" reads -5 °C, above -15 °C"} << 3
        << 24.0 << qint64(5) << qint64(0) << qint64(0)
        << QStringList{QStringLiteral("records.txt: sensor 3 \"Freezer\" is not in the log, whose records have 2 readings: "
                                      "it is not watched"),
                       QStringLiteral("records.txt: line 9: the records have 3 readings from here on, 2 before")};
    QTest::newRow("a rotated log's first record follows no other")
        << QByteArray("L C R C B") << QByteArrayList{"high alarm raised: sensor 1 reads 26 °C, above 25 °C"} << 3 << 26.0
        << qint64(3) << qint64(0) << qint64(0) << QStringList();
}

void BridgeTest::followsTheLog()
{
    QFETCH(QByteArray, steps);
    QFETCH(QByteArrayList, alarms);
    QFETCH(int, brokerUpdates);
    QFETCH(double, lastValue);
    QFETCH(qint64, records);
    QFETCH(qint64, skipped);
    QFETCH(qint64, clockSteps);
    QFETCH(QStringList, said);
    Fakes fakes;
    const BridgeSettings s = settings();
    AlarmAnnouncer announcer(s, fakes, fakes, fakes);
    BridgeStatus status;
    Bridge bridge(s, QStringLiteral("records.txt"), status, fakes, fakes, announcer);
    QSignalSpy changed(&bridge, &Bridge::changed);
    for (const QByteArray &step : steps.split(' ')) {
        const qint64 now = fakes.utc;
        if (step == "H")
            bridge.take(batch(now - 24, {{20, 1}, {21, 1}, {21, 1}}));
        else if (step == "h")
            bridge.take(batch(now - 24, {{20, 1}, {26, 1}, {27, 1}}));
        else if (step == "P")
            bridge.take(batch(now - 24, {{20, 1}, {21, 1}, {21, 1}}, 2));
        else if (step == "L")
            bridge.take(batch(now, {{24, 1}, {26, 1}}, 0, 13 * 3600 + 45 * 60));
        else if (step == "W")
            bridge.take(batch(now, {{24, 1}, {24, 1}}, 0, 0, -5.0f));
        else if (step == "B")
            bridge.take(batch(now - 5400, {{26, 1}}, 0, 13 * 3600 + 45 * 60));
        else if (step == "C")
            bridge.caughtUp(3);
        else if (step == "R")
            bridge.restarted(false);
        else if (step == "F")
            bridge.failed(QStringLiteral("records.txt: No such file or directory"));
        else if (step == "T") {
            fakes.utc += 70;
            fakes.mono += 70;
            bridge.tick();
        }
        fakes.utc += 1;
        fakes.mono += 1;
    }
    QByteArrayList seen;
    for (const QString &line : fakes.alarms())
        seen << line.toUtf8();
    QCOMPARE(seen, alarms);
    QCOMPARE(changed.count(), brokerUpdates);
    const BridgeSnapshotPtr snapshot = status.snapshot();
    QCOMPARE(snapshot->records, records);
    QCOMPARE(snapshot->linesSkipped, skipped);
    QCOMPARE(snapshot->clockSteps, clockSteps);
    QCOMPARE(fakes.lines.filter(QStringLiteral("the clock went back")).size(), qsizetype(clockSteps));
    for (const QString &line : said)
        QVERIFY2(fakes.lines.contains(line), qPrintable(fakes.lines.join(u'\n')));
    QCOMPARE(snapshot->sensors.size(), std::size_t(3));
    // The freezer is watched exactly when the records carry it.
    const bool carried = steps.contains('W');
    QCOMPARE(snapshot->sensors[2].logged, carried || snapshot->readingsPerRecord == 0);
    QCOMPARE(snapshot->sensors[2].high.configured, snapshot->sensors[2].logged);
    QCOMPARE(snapshot->sensors[2].hasValue, carried);
    QCOMPARE(fakes.lines.filter(QStringLiteral("is not in the log")).size(), qsizetype(snapshot->readingsPerRecord > 0));
    if (qIsNaN(lastValue)) {
        QVERIFY(!snapshot->sensors[0].hasValue);
    } else {
        QVERIFY(snapshot->sensors[0].hasValue);
        QCOMPARE(double(snapshot->sensors[0].value), lastValue);
    }
}

// Sensor 1's readings (high 25, delay 1), one live record each, 8 s apart;
// "R" the log replaced. `published` is sensor 1's value in each snapshot
// handed to the broker, "-" for none.
void BridgeTest::correctsReadings_data()
{
    QTest::addColumn<Calibration>("calibration");
    QTest::addColumn<QByteArray>("readings");
    QTest::addColumn<QByteArrayList>("published");
    QTest::addColumn<QByteArrayList>("alarms");
    QTest::addColumn<qint64>("faults");
    const Calibration none;
    const Calibration twice = Calibration::points({{0, 0}, {20, 10}});
    QTest::newRow("offset: alarms on the corrected value")
        << Calibration::offset(-0.5) << QByteArray("24 25.25 25.75") << QByteArrayList{"23.5", "24.75", "25.25"}
        << QByteArrayList{"high alarm raised: sensor 1 reads 25.25 °C, above 25 °C"} << qint64(0);
    QTest::newRow("points, beyond the last one")
        << twice << QByteArray("5 12.75") << QByteArrayList{"10", "25.5"}
        << QByteArrayList{"high alarm raised: sensor 1 reads 25.5 °C, above 25 °C"} << qint64(0);
    QTest::newRow("power-on at the log's start") << none << QByteArray("85 20 21") << QByteArrayList{"-", "20", "21"}
                                                 << QByteArrayList{} << qint64(1);
    QTest::newRow("power-on at the end: no value until the next record judges it")
        << none << QByteArray("20 21 85") << QByteArrayList{"20", "21", "-"} << QByteArrayList{} << qint64(0);
    QTest::newRow("a sensor stuck at 85 holds no record back, and goes silent")
        << none << QByteArray("20 85 85 85 85") << QByteArrayList{"20", "-", "-", "-", "-"}
        << QByteArrayList{"silent alarm raised: sensor 1 has read nothing for 0.5 minutes"} << qint64(0);
    QTest::newRow("power-on at the end of a replaced log") << none << QByteArray("20 21 85 R")
                                                           << QByteArrayList{"20", "21", "-"} << QByteArrayList{} << qint64(1);
    QTest::newRow("two in a row, judged on the logged value") << Calibration::offset(0.5) << QByteArray("20 85 85 21")
                                                              << QByteArrayList{"20.5", "-", "-", "21.5"} << QByteArrayList{}
                                                              << qint64(2);
    QTest::newRow("an oven at 85: no fault, nothing held")
        << none << QByteArray("80 84.5 85 85 85.5") << QByteArrayList{"80", "84.5", "85", "85", "85.5"}
        << QByteArrayList{"high alarm raised: sensor 1 reads 80 °C, above 25 °C"} << qint64(0);
    QTest::newRow("out of range") << none << QByteArray("20 127 -60 21") << QByteArrayList{"20", "-", "-", "21"}
                                  << QByteArrayList{} << qint64(2);
}

void BridgeTest::correctsReadings()
{
    QFETCH(Calibration, calibration);
    QFETCH(QByteArray, readings);
    QFETCH(QByteArrayList, published);
    QFETCH(QByteArrayList, alarms);
    QFETCH(qint64, faults);
    Fakes fakes;
    BridgeSettings s = settings();
    s.sensors[0].calibration = calibration;
    s.sensors[0].silentAfterMinutes = 0.5;
    AlarmAnnouncer announcer(s, fakes, fakes, fakes);
    BridgeStatus status;
    Bridge bridge(s, QStringLiteral("records.txt"), status, fakes, fakes, announcer);
    bridge.caughtUp(0);
    QByteArrayList seen;
    connect(&bridge, &Bridge::changed, this, [&seen](const BridgeSnapshotPtr &snapshot) {
        const SensorSnapshot &one = snapshot->sensors[0];
        seen << (one.hasValue && one.valid ? QByteArray::number(one.value) : QByteArray("-"));
    });
    for (const QByteArray &reading : readings.split(' ')) {
        if (reading == "R")
            bridge.restarted(false);
        else
            bridge.take(batch(fakes.utc, {{reading.toFloat(), 1}}));
        fakes.utc += 8;
        fakes.mono += 8;
    }
    QCOMPARE(seen, published);
    QByteArrayList raised;
    for (const QString &line : fakes.alarms())
        raised << line.toUtf8();
    QCOMPARE(raised, alarms);
    QCOMPARE(status.snapshot()->sensors[0].faults, faults);
}

QTEST_GUILESS_MAIN(BridgeTest)
#include "bridge_test.moc"
