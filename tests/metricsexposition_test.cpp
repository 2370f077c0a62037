/*
 * Checks the metrics exposition in three ways: label escaping, the choice between text and
 * OpenMetrics from an Accept header, and a full render of a fixed bridge snapshot with MQTT and
 * remote-write status. The render rows list whole lines that must appear, and fragments that must
 * never appear anywhere in the output, with extras for each format. renders() also checks how the
 * output ends and that a family's TYPE line comes once, before its samples. twoSensors() builds
 * the snapshot every render row uses.
 */
#include "metricsexposition.h"

#include <QTest>

using namespace kestrin;
using Format = MetricsExposition::Format;

// Lets Format be a QTest data column and be compared by QCOMPARE.
Q_DECLARE_METATYPE(kestrin::MetricsExposition::Format)

namespace {

// Despite the name, it returns three sensors: a valid freezer, an invalid copy of it with faults,
// and one the log does not carry.
BridgeSnapshot twoSensors()
{
    BridgeSnapshot s;
    s.site = QStringLiteral("lab-a");
    SensorSnapshot freezer;
    freezer.number = 1;
    freezer.rom = QStringLiteral("9C000000B4A89828");
    // Quotes and a backslash in the name exercise escaping in the rendered labels.
    freezer.name = QStringLiteral("Freezer \"2\" \\ back");
    freezer.hasValue = true;
    freezer.value = -21.5625f;
    freezer.valid = true;
    freezer.unchangedSeconds = 33;
    // The expected lines show that high {true, true} gives an alarm_active high line of 1 and
    // silent {true, false} a silent line of 0, while broken's empty high gives no high line at
    // all.
    freezer.high = {true, true};
    freezer.silent = {true, false};
    freezer.calibrationDueUtc = 1772323200;
    // Copies the freezer, then clears the calibration date, so broken shows no calibration line
    // but keeps the silent alarm.
    SensorSnapshot broken = freezer;
    broken.calibrationDueUtc.reset();
    broken.faults = 7;
    broken.number = 2;
    broken.rom = QStringLiteral("06000000A4EC7428");
    broken.name = QString();
    // A value is present but valid is false, so no temperature line is rendered for it.
    broken.value = 127.9375f;
    broken.valid = false;
    broken.high = {};
    SensorSnapshot unread;
    unread.number = 3;
    unread.rom = QStringLiteral("B3000000A4F04B28");
    unread.logged = false; // beyond the log's width
    s.sensors = {freezer, broken, unread};
    s.lastRecordUtc = 1765450000;
    s.records = 12345;
    // Its second field is what renders as kestrin_records_sealed_total 12000.
    s.seal = {true, 12000, 5, {}, 0, 0, {}, {}};
    s.linesSkipped = 3;
    s.clockSteps = 2;
    s.readingsPerRecord = 2;
    s.caughtUp = true;
    // Shows up as the site-wide kind="stale" alarm with value 0.
    s.stale = {true, false};
    return s;
}

} // namespace

class MetricsExpositionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void escapesLabels_data();
    void escapesLabels();
    void negotiates_data();
    void negotiates();
    void renders_data();
    void renders();
};

void MetricsExpositionTest::escapesLabels_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("escaped");
    QTest::newRow("plain") << QStringLiteral("Freezer 2") << QByteArray("Freezer 2");
    QTest::newRow("quotes") << QStringLiteral("the \"cold\" room") << QByteArray("the \\\"cold\\\" room");
    QTest::newRow("backslash") << QStringLiteral("C:\\lab") << QByteArray("C:\\\\lab");
    // Each character is escaped on its own: a, backslash, quote, b becomes a, two backslashes,
    // backslash and quote, b.
    QTest::newRow("backslash before a quote") << QStringLiteral("a\\\"b") << QByteArray("a\\\\\\\"b");
    // A line feed becomes the two characters backslash and n, so a label never spans lines.
    QTest::newRow("line feed") << QStringLiteral("two\nlines") << QByteArray("two\\nlines");
    // Non-ASCII is not escaped; it is written as raw UTF-8 bytes.
    QTest::newRow("non-ASCII as UTF-8") << QStringLiteral("Kühlraum °C") << QByteArray("K\xc3\xbchlraum \xc2\xb0" "C");
}

void MetricsExpositionTest::escapesLabels()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, escaped);
    QCOMPARE(MetricsExposition::escapeLabel(value), escaped);
}

void MetricsExpositionTest::negotiates_data()
{
    QTest::addColumn<QByteArray>("accept");
    QTest::addColumn<Format>("format");
    // With no Accept header, the text format is the default.
    QTest::newRow("none") << QByteArray() << Format::Text;
    QTest::newRow("anything") << QByteArray("*/*") << Format::Text;
    // OpenMetrics 1.0.0 ranks first and text comes at q=0.5, so OpenMetrics is chosen.
    QTest::newRow("Prometheus 2.42")
        << QByteArray("application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;q=0.75,"
                      "text/plain;version=0.0.4;q=0.5,*/*;q=0.1")
        << Format::OpenMetrics;
    // Text at q=1 beats OpenMetrics at 0.5.
    QTest::newRow("Prometheus told to prefer text")
        << QByteArray("text/plain;version=0.0.4;q=1,application/openmetrics-text;version=1.0.0;q=0.5") << Format::Text;
    QTest::newRow("OpenMetrics alone") << QByteArray("application/openmetrics-text") << Format::OpenMetrics;
    QTest::newRow("OpenMetrics refused") << QByteArray("application/openmetrics-text;q=0, */*") << Format::Text;
    // Media types match regardless of case and spaces around parameters are ignored: OpenMetrics
    // at 0.9 beats text at 0.2.
    QTest::newRow("upper case, spaces") << QByteArray("Application/OpenMetrics-Text; version=1.0.0 ; q=0.9, text/plain; q=0.2")
                                        << Format::OpenMetrics;
    QTest::newRow("only text") << QByteArray("text/plain") << Format::Text;
}

void MetricsExpositionTest::negotiates()
{
    QFETCH(QByteArray, accept);
    QFETCH(Format, format);
    QCOMPARE(MetricsExposition::negotiate(accept), format);
}

void MetricsExpositionTest::renders_data()
{
    QTest::addColumn<Format>("format");
    QTest::addColumn<QByteArrayList>("present");
    QTest::addColumn<QByteArrayList>("absent");
    // Label sets exactly as rendered, with the freezer's quotes and backslash already escaped.
    const QByteArray freezer = R"(site="lab-a",sensor="1",rom="9C000000B4A89828",name="Freezer \"2\" \\ back")";
    const QByteArray broken = R"(site="lab-a",sensor="2",rom="06000000A4EC7428",name="")";
    const QByteArray unread = R"(site="lab-a",sensor="3",rom="B3000000A4F04B28",name="")";
    // Each entry must appear as a whole line in both formats.
    const QByteArrayList common{
        "kestrin_temperature_celsius{" + freezer + "} -21.5625",
        "kestrin_reading_valid{" + freezer + "} 1",
        "kestrin_reading_valid{" + broken + "} 0",
        "kestrin_sensor_unchanged_seconds{" + freezer + "} 33",
        "kestrin_alarm_active{" + freezer + ",kind=\"high\"} 1",
        "kestrin_alarm_active{" + freezer + ",kind=\"silent\"} 0",
        "kestrin_alarm_active{site=\"lab-a\",kind=\"stale\"} 0",
        "kestrin_last_record_timestamp_seconds{site=\"lab-a\"} 1765450000",
        "kestrin_records_read_total{site=\"lab-a\"} 12345",
        "kestrin_records_sealed_total{site=\"lab-a\"} 12000",
        "kestrin_lines_skipped_total{site=\"lab-a\"} 3",
        "kestrin_clock_steps_total{site=\"lab-a\"} 2",
        "kestrin_sensor_logged{" + freezer + "} 1",
        "kestrin_sensor_logged{" + unread + "} 0",
        "kestrin_log_caught_up{site=\"lab-a\"} 1",
        "kestrin_bridge_info{site=\"lab-a\",version=\"9.8.7\"} 1",
        "kestrin_mqtt_connected{site=\"lab-a\"} 0",
        "kestrin_mqtt_connect_failures_total{site=\"lab-a\",reason=\"refused\"} 4",
        "kestrin_remote_write_samples_total{site=\"lab-a\",result=\"accepted\"} 440000",
        "kestrin_remote_write_samples_total{site=\"lab-a\",result=\"rejected\"} 10000",
        "kestrin_remote_write_behind_seconds{site=\"lab-a\"} 95",
        "kestrin_remote_write_last_success_timestamp_seconds{site=\"lab-a\"} 1765450010",
        "kestrin_readings_faulty_total{" + freezer + "} 0",
        "kestrin_readings_faulty_total{" + broken + "} 7",
        "kestrin_calibration_due_timestamp_seconds{" + freezer + "} 1772323200",
    };
    const QByteArrayList neverShown{
        // An invalid reading is no temperature; a sensor the log does not
        // carry has no value and no alarm.
        "kestrin_temperature_celsius{" + broken,
        "kestrin_temperature_celsius{" + unread,
        "kestrin_reading_valid{" + unread,
        "kestrin_alarm_active{" + unread,
        "kestrin_readings_faulty_total{" + unread,
        "kestrin_calibration_due_timestamp_seconds{" + broken,
        // Only the alarms that are set up.
        "kestrin_alarm_active{" + freezer + ",kind=\"low\"}",
        "kestrin_alarm_active{" + broken + ",kind=\"high\"}",
    };
    // In text, TYPE lines keep the _total name, the info family is typed gauge, and there is
    // neither an EOF nor a UNIT line.
    QTest::newRow("text") << Format::Text
                          << common + QByteArrayList{"# TYPE kestrin_records_read_total counter",
                                                     "# TYPE kestrin_bridge_info gauge"}
                          << neverShown + QByteArrayList{"# EOF", "# UNIT"};
    // In OpenMetrics, counter families are typed without _total, the bridge family is typed info,
    // temperature has a UNIT line, and the _total name never appears in a TYPE line.
    QTest::newRow("OpenMetrics") << Format::OpenMetrics
                                 << common + QByteArrayList{"# TYPE kestrin_records_read counter",
                                                            "# TYPE kestrin_bridge info",
                                                            "# TYPE kestrin_records_sealed counter",
                                                            "# UNIT kestrin_temperature_celsius celsius"}
                                 << neverShown + QByteArrayList{"# TYPE kestrin_records_read_total"};
}

void MetricsExpositionTest::renders()
{
    QFETCH(Format, format);
    QFETCH(QByteArrayList, present);
    QFETCH(QByteArrayList, absent);
    const MqttStatus mqtt{true, false, 4, 0};
    // Its values match the remote_write lines in the common list: 440000 accepted, 10000 rejected,
    // last success 1765450010, 95 seconds behind.
    const RemoteWriteStatus remote{true, 440000, 10000, 1765450010, 95};
    const QByteArray text = MetricsExposition::render(twoSensors(), mqtt, format, QStringLiteral("9.8.7"), remote);
    // present entries must match whole lines after splitting; absent ones are searched as
    // substrings of the whole text.
    const QByteArrayList lines = text.split('\n');
    for (const QByteArray &line : present)
        QVERIFY2(lines.contains(line), line.constData());
    for (const QByteArray &part : absent)
        QVERIFY2(!text.contains(part), part.constData());
    // OpenMetrics must end with a final # EOF line; text needs only a trailing newline.
    QVERIFY(text.endsWith(format == Format::OpenMetrics ? "\n# EOF\n" : "\n"));
    // Every family is described once, before its samples.
    QCOMPARE(text.count("# TYPE kestrin_alarm_active "), 1);
    // The newline prefix finds the first sample at the start of a line; the TYPE line has a space
    // after the name, not a brace, so it cannot match.
    QVERIFY(text.indexOf("# TYPE kestrin_alarm_active ") < text.indexOf("\nkestrin_alarm_active{"));
}

QTEST_GUILESS_MAIN(MetricsExpositionTest)
#include "metricsexposition_test.moc"
