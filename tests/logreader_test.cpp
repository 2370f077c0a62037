// Reading logs back. Run once per locale (LANG / LC_ALL from CTest) with
// TZ=Europe/Berlin, so the records written by the program's own record code
// come back under every locale, across the repeated hour of autumn too.
#include "csvwriter.h"
#include "logreader.h"
#include "logrecord.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <charconv>

#include <vector>

using namespace kestrin;

namespace {

// One record as written: its local time and its readings, kept so that what is read back can be
// compared field by field.
struct Written
{
    QDateTime when;
    std::vector<float> readings;
};

// Every batch put together; `stretches` gets where each batch after the
// first began, "line:before:readings", and "mixed" for a batch whose
// records are not all as wide as it says.
void add(LogBatch &all, const LogBatch &batch, QStringList *stretches)
{
    // A batch with a zero width leaves the running width as it was; otherwise the latest batch's
    // width wins, so after a stretch the total reports the last width.
    if (batch.readingsPerRecord)
        all.readingsPerRecord = batch.readingsPerRecord;
    if (stretches && batch.stretch)
        stretches->append(QStringLiteral("%1:%2:%3")
                              .arg(batch.stretch->line)
                              .arg(batch.stretch->readingsBefore)
                              .arg(batch.stretch->readings));
    if (stretches && batch.values.size() != batch.times.size() * std::size_t(batch.readingsPerRecord))
        stretches->append(QStringLiteral("mixed"));
    // Times, offsets, values and problems are appended in order, so the joined batch lines up
    // index by index with the records as written.
    all.times.insert(all.times.end(), batch.times.begin(), batch.times.end());
    all.offsets.insert(all.offsets.end(), batch.offsets.begin(), batch.offsets.end());
    all.values.insert(all.values.end(), batch.values.begin(), batch.values.end());
    all.problems.insert(all.problems.end(), batch.problems.begin(), batch.problems.end());
}

LogBatch readAll(const QByteArray &bytes, qsizetype piece, LogReader &reader, QStringList *stretches = nullptr)
{
    LogBatch all;
    // Feeds the bytes in slices of piece bytes, the last one shorter: 20 bytes in pieces of 7 go
    // as 7, 7 and 6. Every batch a feed returns is merged, so a record split across slices must
    // come back once its rest arrives.
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        for (const LogBatch &batch : reader.feed(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at))))
            add(all, batch, stretches);
    return all;
}

QByteArray record(const QDateTime &when, const std::vector<float> &readings)
{
    // Uses the process locale, the same one every reader in these tests is built with.
    return LogRecord::bytes(when, readings, QLocale::system());
}

std::vector<float> eleven(float base)
{
    // Eleven readings rising from base by 0.0625 each; eleven(21.5) gives 21.5 up to 22.125.
    std::vector<float> v(11);
    for (int i = 0; i < 11; ++i)
        v[i] = base + 0.0625f * float(i);
    return v;
}

} // namespace

class LogReaderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void badInput_data();
    void badInput();
    void notALog_data();
    void notALog();
    void stretches_data();
    void stretches();
    void csvRows();
    void csvReadings();
};

void LogReaderTest::roundTrip_data()
{
    // piece is the slice size handed to readAll; 1 << 20 is larger than the whole log, so that row
    // reads it in one feed.
    QTest::addColumn<qsizetype>("piece");
    QTest::addColumn<bool>("asciiOnly");
    // Whole, and in pieces that cut lines, characters and CR LF apart.
    QTest::newRow("whole file") << qsizetype(1 << 20) << false;
    QTest::newRow("7-byte pieces") << qsizetype(7) << false;
    QTest::newRow("1-byte pieces") << qsizetype(1) << false;
    // Writers that put ASCII digits, no direction marks and "." where the
    // locale's digits are not ASCII.
    QTest::newRow("ASCII digits, no marks") << qsizetype(1 << 20) << true;
}

void LogReaderTest::roundTrip()
{
    QFETCH(qsizetype, piece);
    QFETCH(bool, asciiOnly);
    // Two logging periods of two runs, midnight and noon, the autumn hour
    // that repeats in Berlin (02:00-03:00 on 2026-10-25, once in summer time
    // and once in standard time), and readings of every shape.
    std::vector<Written> written;
    // Records take these shapes in turn, by their index modulo three.
    const QList<std::vector<float>> shapes = {
        eleven(21.5f),
        {0.0f, -0.25f, 0.5f, -0.5f, 85.0f, -55.0f, 125.0f, 1234.567f, -1234.567f, 0.0625f, 20.9375f},
        {1e-05f, -2.5e-07f, 1.5e+10f, 9999999.0f, 0.1f, -10.0f, 100.0f, 3.25f, 19.0f, 22.0625f, -0.0625f},
    };
    auto add = [&](qint64 utc) {
        // Taking UTC seconds to local time lets one local hour appear twice with different
        // offsets, and the read-back offsets must match each.
        const QDateTime when = QDateTime::fromSecsSinceEpoch(utc).toLocalTime();
        written.push_back({when, shapes[written.size() % shapes.size()]});
    };
    const qint64 autumn = QDateTime(QDate(2026, 10, 25), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    // Nineteen records ten minutes apart, from ten minutes before the UTC start of that day to ten
    // minutes before three hours after it.
    for (qint64 t = autumn - 600; t < autumn + 3 * 3600; t += 600) // 01:50 CEST to 04:50 CET
        add(t);
    // The next four are given in local time, one second before midnight, at midnight, at noon and
    // in the afternoon of a later day.
    add(QDateTime(QDate(2026, 12, 7), QTime(23, 59, 59)).toSecsSinceEpoch());
    add(QDateTime(QDate(2026, 12, 8), QTime(0, 0, 0)).toSecsSinceEpoch());
    add(QDateTime(QDate(2026, 12, 8), QTime(12, 0, 0)).toSecsSinceEpoch());
    add(QDateTime(QDate(2027, 1, 1), QTime(13, 5, 9)).toSecsSinceEpoch());
    QByteArray bytes;
    for (const Written &w : written) {
        QByteArray line = record(w.when, w.readings);
        // The ASCII row rewrites each line as such a writer would: the listed code points are
        // dropped, the decimal point becomes "." when the locale's zero digit is not "0", and
        // every digit is replaced by the ASCII digit of the same value.
        if (asciiOnly) {
            const QLocale here = QLocale::system();
            QString text;
            for (QChar c : QString::fromUtf8(line)) {
                const char16_t u = c.unicode();
                if (u == 0x200E || u == 0x200F || u == 0x061C || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069))
                    continue;
                if (here.zeroDigit() != QLatin1String("0") && QString(c) == here.decimalPoint())
                    c = u'.';
                text += c.isDigit() ? QChar(u'0' + c.digitValue()) : c;
            }
            line = text.toUtf8();
        }
        bytes += line;
    }

    LogReader reader(QLocale::system());
    const LogBatch got = readAll(bytes, piece, reader);
    // The reason is read only when a problem exists, since front() on an empty vector is
    // undefined.
    QVERIFY2(got.problems.empty(), got.problems.empty() ? "" : qPrintable(got.problems.front().reason));
    QCOMPARE(got.size(), qsizetype(written.size()));
    QCOMPARE(got.readingsPerRecord, 11);
    // Every record ends in CR LF, so nothing may stay buffered at the end.
    QVERIFY(!reader.holdsPartialLine());
    for (std::size_t i = 0; i < written.size(); ++i) {
        // Times compare as UTC seconds and offsets on their own, so a record in the repeated hour
        // passes only when its offset is read back as written.
        QCOMPARE(got.times[i], written[i].when.toSecsSinceEpoch());
        QCOMPARE(got.offsets[i], written[i].when.offsetFromUtc());
        for (int j = 0; j < 11; ++j)
            QCOMPARE(got.values[i * 11 + j], written[i].readings[j]);
    }
}

void LogReaderTest::badInput_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("records");
    QTest::addColumn<qint64>("badLine"); // 0: none
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("partial");

    const QDateTime when(QDate(2026, 12, 8), QTime(10, 45, 41));
    const QByteArray good = record(when, eleven(21.5f));
    QByteArray noCr = good;
    noCr.replace("\r\n", "\n");
    QByteArray letters = good;
    // Puts an x three bytes before the first " , " separator, inside the first reading, which the
    // row expects to be named as reading 1.
    letters.replace(letters.indexOf(" , ") - 3, 1, "x");
    QByteArray noSeparator = good;
    // Swaps the first reading separator for " ; ", which the reader reports after reading 1.
    noSeparator.replace(noSeparator.indexOf(" , "), 3, " ; ");
    // Keeps only the time stamp and its ", ", then ends the line, so reading 1 is missing.
    const QByteArray stampOnly = good.left(good.indexOf(", ") + 2) + "\r\n";
    // February 30th, written in the locale's digits.
    QString feb = QString::fromUtf8(record(QDateTime(QDate(2026, 2, 28), QTime(10, 45, 41)), eleven(21.5f)));
    // Replaces 28 with 30 both in the locale's digits and in ASCII digits, so the stamp names a
    // day the month lacks whatever digits the locale writes.
    feb.replace(QLocale::system().toString(28), QLocale::system().toString(30)).replace(u"28"_qs, u"30"_qs);
    // Drops the last nine bytes, so the second record has no CR LF: it is held as a partial line
    // and no problem is reported.
    const QByteArray cut = good.left(good.size() - 9);

    QTest::newRow("LF without CR") << good + noCr + good << 2 << qint64(2) << "CR LF" << false;
    QTest::newRow("a line of prose") << good + "Logging started\r\n" + good << 2 << qint64(2) << "time stamp" << false;
    QTest::newRow("empty line") << good + "\r\n" + good << 2 << qint64(2) << "empty" << false;
    QTest::newRow("letter in a reading") << good + letters << 1 << qint64(2) << "reading 1" << false;
    QTest::newRow("separator broken") << good + noSeparator << 1 << qint64(2) << "after reading 1" << false;
    QTest::newRow("time stamp alone") << good + stampOnly << 1 << qint64(2) << "reading 1" << false;
    QTest::newRow("not text") << good + QByteArray("\xff\xfe 21\r\n", 7) << 1 << qint64(2) << "encoding" << false;
    QTest::newRow("record being written") << good + cut << 1 << qint64(0) << QString() << true;
    QTest::newRow("no such date") << good + feb.toUtf8() << 1 << qint64(2) << "time stamp" << false;
}

void LogReaderTest::badInput()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, records);
    QFETCH(qint64, badLine);
    QFETCH(QString, reason);
    QFETCH(bool, partial);
    LogReader reader(QLocale::system());
    // Five-byte pieces spread each faulty line over several feeds.
    const LogBatch got = readAll(bytes, 5, reader);
    QCOMPARE(got.size(), qsizetype(records));
    QCOMPARE(reader.holdsPartialLine(), partial);
    if (badLine == 0) {
        QVERIFY(got.problems.empty());
        return;
    }
    // Exactly one problem, on the row's line, with a reason that contains the row's words.
    QCOMPARE(got.problems.size(), std::size_t(1));
    QCOMPARE(got.problems.front().line, badLine);
    QVERIFY2(got.problems.front().reason.contains(reason), qPrintable(got.problems.front().reason));
}

void LogReaderTest::notALog_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("prose") << QByteArray("Dear diary,\r\nno records here\r\n")
                           << "is not a Kestrin-3 log: line 1: no time stamp";
    QTest::newRow("empty") << QByteArray() << "is not a Kestrin-3 log: the file is empty";
    QTest::newRow("no line end") << QByteArray("12/8/2026") << "is not a Kestrin-3 log: line 1: it has no CR LF";
    QTest::newRow("missing") << QByteArray("-") << "No such file or directory";
}

void LogReaderTest::notALog()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("records.txt"));
    // For "-" no file is written, so readFile must report the file as missing.
    if (bytes != "-") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The callback ignores batches; only the error counts, and it must begin with the path.
    const auto result = LogReader::readFile(path, QLocale::system(), [](const LogBatch &) {});
    QVERIFY(result.error.has_value());
    QVERIFY2(result.error->startsWith(path) && result.error->contains(expected), qPrintable(*result.error));
}

void LogReaderTest::stretches_data()
{
    QTest::addColumn<QList<int>>("widths"); // of each record in turn
    QTest::addColumn<QStringList>("expected");
    // A logger rebuilt with one more sensor, with one less, and back: each
    // change is said once, and every record is read.
    QTest::newRow("one more sensor") << QList<int>{2, 2, 3, 3, 3} << QStringList{u"3:2:3"_qs};
    QTest::newRow("one less sensor") << QList<int>{11, 10, 10} << QStringList{u"2:11:10"_qs};
    QTest::newRow("there and back") << QList<int>{2, 3, 3, 2} << QStringList{u"2:2:3"_qs, u"4:3:2"_qs};
    QTest::newRow("same width") << QList<int>{4, 4, 4} << QStringList{};
}

void LogReaderTest::stretches()
{
    QFETCH(QList<int>, widths);
    QFETCH(QStringList, expected);
    QByteArray bytes;
    std::vector<float> values;
    // t is advanced before each use, so the first record lies ten minutes after this local time
    // and each later one ten minutes on.
    qint64 t = QDateTime(QDate(2026, 1, 10), QTime(23, 50)).toSecsSinceEpoch();
    for (int width : widths) {
        std::vector<float> readings;
        for (int i = 0; i < width; ++i)
            readings.push_back(-20.0f + 0.0625f * float(values.size() + std::size_t(i)));
        values.insert(values.end(), readings.begin(), readings.end());
        bytes += record(QDateTime::fromSecsSinceEpoch(t += 600), readings);
    }
    // Whole, a byte at a time, and from a file on several threads.
    for (const qsizetype piece : {bytes.size(), qsizetype(1)}) {
        LogReader reader(QLocale::system());
        QStringList stretches;
        const LogBatch got = readAll(bytes, piece, reader, &stretches);
        QVERIFY(got.problems.empty());
        QCOMPARE(stretches, expected);
        QCOMPARE(got.values, values);
        // The reader reports the width of the last record.
        QCOMPARE(reader.readingsPerRecord(), widths.back());
    }
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("records.txt")));
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    f.close();
    LogBatch all;
    QStringList stretches;
    const auto result = LogReader::readFile(f.fileName(), QLocale::system(),
                                            [&](const LogBatch &batch) { add(all, batch, &stretches); });
    // readFile hands each batch to the callback and returns the count of records, one per width in
    // the row.
    QCOMPARE(result.records, qint64(widths.size()));
    QCOMPARE(stretches, expected);
    QCOMPARE(all.values, values);
}

void LogReaderTest::csvRows()
{
    // The CSV holds what was logged: ISO times with their offset, "." and the
    // shortest digits that read back as the same float.
    LogBatch batch;
    batch.readingsPerRecord = 3;
    // Two records of three readings; offsets are seconds east of UTC, so 3600 and 7200 print as
    // +01:00 and +02:00.
    batch.times = {1796723141, 1761350400};
    batch.offsets = {3600, 7200};
    batch.values = {21.5f, -0.25f, 0.0f, 1234.567f, 1e-05f, 20.0625f};
    // The header names one column per reading after time, and every row ends in CR LF.
    QByteArray csv = CsvWriter::header(3);
    CsvWriter::appendRows(batch, csv);
    QCOMPARE(csv, QByteArray("time,sensor1,sensor2,sensor3\r\n"
                             "2026-12-08T10:45:41+01:00,21.5,-0.25,0\r\n"
                             "2025-10-25T02:00:00+02:00,1234.567,1e-05,20.0625\r\n"));
}

// Every reading in the sensor's steps of 1/16 °C and beyond, and calibrated
// ones, as std::to_chars writes it.
void LogReaderTest::csvReadings()
{
    // Edge values beside the whole run of sixteenths: k from -70000 to 70000 gives readings from
    // -4375 to 4375 in steps of 0.0625.
    std::vector<float> values{-0.0f, 4096.0f, -4096.0f, 4095.9375f, 8191.9375f, 40000.0625f, 1e-05f, 21.4375f * 1.0001f, 100000.0f, 0.1f, -3.75e10f};
    for (int k = -70000; k <= 70000; ++k)
        values.push_back(float(k) / 16.0f);
    for (const float v : values) {
        QByteArray written;
        CsvWriter::appendReading(v, written);
        char text[32];
        // Compares with std::to_chars in its shortest form, written into a 32-character buffer.
        QCOMPARE(written, QByteArray(text, std::to_chars(text, text + sizeof text, v).ptr - text));
    }
}

QTEST_GUILESS_MAIN(LogReaderTest)
#include "logreader_test.moc"
