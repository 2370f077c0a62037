/*
 * Parses offset and point calibrations from site-file text with SiteValue, then checks each one's
 * corrected value, its text under a locale and offsetApplied. With points, the rows expect
 * interpolation along the segment between neighbouring pairs. Outside the pairs they expect the
 * nearest segment's line to be extended rather than clamped.
 */
#include "calibration.h"
#include "sitevalue.h"

#include <QTest>

using namespace kestrin;

// Corrections as the site file writes them, each expected value worked out
// here from the pairs' straight line: reference + (raw - reading) * slope.
class CalibrationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void corrected_data();
    void corrected();
};

void CalibrationTest::corrected_data()
{
    QTest::addColumn<QString>("key"); // offset, points, or empty for none
    QTest::addColumn<QString>("value");
    QTest::addColumn<double>("raw");
    QTest::addColumn<double>("expected");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");

    const QString offset = QStringLiteral("offset"), points = QStringLiteral("points");
    // Each pair is reference:reading, as the row at 4.07 shows: a raw 4.07 corrects to 4.
    const QString two = QStringLiteral("-20.00:-19.81, 4.00:4.07");
    const QString three = QStringLiteral("-20:-19.81, 4:4.07, 40:40.5");
    // low is 24 degrees of reference (-20 to 4) over 23.88 read (-19.81 to 4.07); high is 36 (4 to
    // 40) over 36.43 (4.07 to 40.5).
    const double low = 24 / 23.88, high = 36 / 36.43; // the segments' slopes
    const QString en = QStringLiteral("en_US"), de = QStringLiteral("de_DE");
    QTest::newRow("none") << QString() << QString() << -19.81 << -19.81 << en << QString();
    QTest::newRow("offset") << offset << QStringLiteral("-0.12") << -20.0 << -20.12 << en << QStringLiteral("offset -0.12 °C");
    // A leading + is accepted, and de_DE writes the decimal comma in the text.
    QTest::newRow("offset with +, German") << offset << QStringLiteral("+0.3") << 4.0 << 4.3 << de << QStringLiteral("offset +0,3 °C");
    // 0 is 19.81 above the first reading, so -20 + 19.81 * 24/23.88 ≈ -0.09.
    QTest::newRow("two points, between") << points << two << 0.0 << -20 + 19.81 * low << en << QStringLiteral("2 points");
    QTest::newRow("two points, at a pair") << points << two << 4.07 << 4.0 << en << QStringLiteral("2 points");
    QTest::newRow("two points, below") << points << two << -30.0 << -20 + (-30 + 19.81) * low << en << QStringLiteral("2 points");
    // Above the last pair the line runs on from 4:4.07: 4 + 5.93 * 24/23.88 ≈ 9.96.
    QTest::newRow("two points, above") << points << two << 10.0 << 4 + (10 - 4.07) * low << en << QStringLiteral("2 points");
    QTest::newRow("three points, first segment") << points << three << 2.0 << -20 + (2 + 19.81) * low << en << QStringLiteral("3 points");
    QTest::newRow("three points, middle pair") << points << three << 4.07 << 4.0 << en << QStringLiteral("3 points");
    // Past the middle pair the second slope applies: 4 + 15.93 * 36/36.43 ≈ 19.74.
    QTest::newRow("three points, second segment") << points << three << 20.0 << 4 + (20 - 4.07) * high << en << QStringLiteral("3 points");
    QTest::newRow("three points, below the first") << points << three << -40.0 << -20 + (-40 + 19.81) * low << de << QStringLiteral("3 points");
    QTest::newRow("three points, beyond the last") << points << three << 85.0 << 4 + (85 - 4.07) * high << de << QStringLiteral("3 points");
}

void CalibrationTest::corrected()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(double, raw);
    QFETCH(double, expected);
    QFETCH(QString, locale);
    QFETCH(QString, text);

    // A row with no key is an uncalibrated sensor: a default Calibration, treated as parsed
    // without a problem.
    const Parsed<Calibration> parsed = key == u"offset" ? SiteValue::offset(value)
        : key == u"points"                             ? SiteValue::calibrationPoints(value)
                                                       : Parsed<Calibration>{Calibration(), {}};
    QVERIFY2(parsed.value, qPrintable(parsed.problem));
    const Calibration &calibration = *parsed.value;
    // QCOMPARE compares doubles fuzzily, so expected values worked out in floating point here can
    // match.
    QCOMPARE(calibration.corrected(raw), expected);
    QCOMPARE(calibration.text(QLocale(locale)), text);
    // The offset is expected back as the row's text reads, and nullopt for points or none.
    QCOMPARE(calibration.offsetApplied(), key == u"offset" ? std::optional<double>(value.toDouble()) : std::nullopt);
}

QTEST_GUILESS_MAIN(CalibrationTest)
#include "calibration_test.moc"
