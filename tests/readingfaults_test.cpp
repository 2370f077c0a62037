#include "readingfaults.h"

#include <QTest>

#include <cmath>

using namespace kestrin;

Q_DECLARE_METATYPE(std::vector<float>)

namespace {

const float Missing = std::nanf("");

// One letter a reading: . none, P power-on, O out of range.
QString letters(const std::vector<ReadingFaults::Fault> &faults)
{
    QString text;
    for (const ReadingFaults::Fault fault : faults)
        text += fault == ReadingFaults::Fault::PowerOn ? u'P' : fault == ReadingFaults::Fault::OutOfRange ? u'O' : u'.';
    return text;
}

// How many readings the one-at-a-time form must still hold after the last of
// `readings`: those from the first 85 of the trailing stretch of 85s and
// missing readings on, unless the reading before the stretch is near 85
// already (an oven: no fault whatever follows, so nothing waits).
qsizetype heldAfter(std::span<const float> readings)
{
    qsizetype start = readings.size();
    while (start > 0 && (readings[start - 1] == 85 || std::isnan(readings[start - 1])))
        --start;
    if (start > 0 && std::abs(readings[start - 1] - 85) <= 10)
        return 0;
    while (start < qsizetype(readings.size()) && readings[start] != 85)
        ++start;
    return qsizetype(readings.size()) - start;
}

} // namespace

class ReadingFaultsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void faults_data();
    void faults();
};

void ReadingFaultsTest::faults_data()
{
    QTest::addColumn<std::vector<float>>("readings");
    QTest::addColumn<QString>("expected");

    const float m = Missing;
    QTest::newRow("empty log") << std::vector<float>{} << QString();
    QTest::newRow("spike at the start") << std::vector<float>{85, -20, -20.5} << QStringLiteral("P..");
    QTest::newRow("spike at the start, ends warm") << std::vector<float>{85, -20, 80} << QStringLiteral("P..");
    QTest::newRow("spike at the end") << std::vector<float>{-20, -20.5, 85} << QStringLiteral("..P");
    QTest::newRow("two in a row") << std::vector<float>{-20, 85, 85, -19.5, 4} << QStringLiteral(".PP..");
    QTest::newRow("two spikes apart") << std::vector<float>{4, 85, 4.5, 85, 5} << QStringLiteral(".P.P.");
    QTest::newRow("an oven at 85") << std::vector<float>{80, 84.5, 85, 85, 85.5, 85} << QStringLiteral("......");
    QTest::newRow("nothing but 85") << std::vector<float>{85, 85, 85} << QStringLiteral("...");
    QTest::newRow("neighbours exactly 10 away") << std::vector<float>{75, 85, 95} << QStringLiteral("...");
    QTest::newRow("one neighbour 10 away") << std::vector<float>{-20, 85, 95} << QStringLiteral("...");
    QTest::newRow("neighbours just beyond 10") << std::vector<float>{74.9375f, 85, 95.0625f} << QStringLiteral(".P.");
    QTest::newRow("one step off 85") << std::vector<float>{-20, 85.0625f, -20} << QStringLiteral("...");
    QTest::newRow("out of range, low and high") << std::vector<float>{-20, -55.0625f, -55, 125, 125.0625f, -20}
                                                << QStringLiteral(".O..O.");
    QTest::newRow("spike beside out of range") << std::vector<float>{-20, 85, 127, -20} << QStringLiteral(".PO.");
    QTest::newRow("spike after a missing reading") << std::vector<float>{-20, m, 85, -20} << QStringLiteral("..P.");
    QTest::newRow("missing in the run") << std::vector<float>{-20, 85, m, 85, m} << QStringLiteral(".P.P.");
    QTest::newRow("oven around missing readings") << std::vector<float>{84, m, 85, m, 86} << QStringLiteral(".....");
}

void ReadingFaultsTest::faults()
{
    QFETCH(std::vector<float>, readings);
    QFETCH(QString, expected);

    // The whole series at once, as the viewer and the reports see it.
    std::vector<ReadingFaults::Fault> whole(readings.size(), ReadingFaults::Fault::None);
    for (const ReadingFaults::Found &found : ReadingFaults::find(readings))
        whole[std::size_t(found.index)] = found.fault;
    QCOMPARE(letters(whole), expected);

    // One reading at a time, as the bridge sees them: verdicts in log order,
    // only the readings that need one after them held back. Twice, as for a
    // log that is replaced: the second owes nothing to the first.
    ReadingFaults rule;
    for (int log = 0; log < 2; ++log) {
        std::vector<ReadingFaults::Fault> judged;
        for (std::size_t i = 0; i < readings.size(); ++i) {
            rule.push(readings[i], judged);
            const qsizetype held = heldAfter(std::span(readings).first(i + 1));
            QCOMPARE(rule.held(), held);
            QCOMPARE(qsizetype(judged.size()), qsizetype(i + 1) - held);
        }
        rule.finish(judged);
        QCOMPARE(rule.held(), 0);
        QCOMPARE(letters(judged), expected);
    }
    // A column of records at a time, as the viewer reads a log: the same.
    for (const qsizetype piece : {qsizetype(1), qsizetype(2), qsizetype(5)}) {
        std::vector<float> records; // two readings a record, this sensor's second
        for (const float r : readings)
            records.insert(records.end(), {0.0f, r});
        std::vector<ReadingFaults::Fault> judged;
        for (qsizetype i = 0; i < qsizetype(readings.size()); i += piece)
            rule.push(records.data() + 2 * i + 1, std::min<qsizetype>(piece, qsizetype(readings.size()) - i), 2, judged);
        rule.finish(judged);
        QCOMPARE(letters(judged), expected);
    }
}

QTEST_GUILESS_MAIN(ReadingFaultsTest)
#include "readingfaults_test.moc"
