// The real kestrin-logview on the command line: a failed write is never a
// success, whatever fails (the first write, only the last flush, standard
// output), and a failed export leaves the file that was there.
#include "logrecord.h"
#include "placeholders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// Builds log bytes for records 8 s apart from 10:00 on one fixed day, each with the same three
// readings, formatted by LogRecord::bytes in the system locale. Calling it again with the same
// count lets a test compare a log against what was first written.
QByteArray log(int records)
{
    QByteArray out;
    const std::vector<float> readings{21.5f, -0.25f, 19.0f};
    for (int i = 0; i < records; ++i)
        out += kestrin::LogRecord::bytes(QDateTime(QDate(2026, 12, 8), QTime(10, 0).addSecs(8 * i)), readings,
                                         QLocale::system());
    return out;
}

// Result of one run. status stays −1 when the program timed out or did not exit normally, and out
// is empty when standard output went to a file.
struct Run
{
    int status = -1;
    QByteArray out, err;
};

// Runs the program at KESTRIN_LOGVIEW with the given arguments. An empty environment leaves the
// child with QProcess's default, this process's own. A non-empty stdoutFile receives standard
// output, truncated or appended to as stdoutMode says.
Run run(const QStringList &args, const QString &stdoutFile = {}, const QProcessEnvironment &env = {},
        QIODevice::OpenMode stdoutMode = QIODevice::Truncate)
{
    QProcess p;
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.setProgram(QStringLiteral(KESTRIN_LOGVIEW));
    p.setArguments(args);
    if (!stdoutFile.isEmpty())
        p.setStandardOutputFile(stdoutFile, stdoutMode);
    p.start();
    // After 60 s without finishing, the run gives up and returns the default Run, whose status −1
    // fails every status check.
    if (!p.waitForFinished(60000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

} // namespace

class LogviewCliTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void failedWritesFail_data();
    void failedWritesFail();
    void failedExportKeepsTheOldFile();
    void siteNames_data();
    void siteNames();
    void widthChanges_data();
    void widthChanges();
    void corrected_data();
    void corrected();
};

void LogviewCliTest::failedWritesFail_data()
{
    QTest::addColumn<QStringList>("args"); // LOG stands for the log, SYMLINK and HARDLINK for links to it
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("stdoutFile");
    QTest::addColumn<QString>("message");
    const QString full = QStringLiteral("/dev/full");
    // This is the error text for writes that fail with ENOSPC, as writes to /dev/full do. Every
    // row expects exit status 2 and its message somewhere on standard error.
    const QString reason = QStringLiteral("No space left on device");
    // Three records fit any buffer: the failure shows only at the end.
    QTest::newRow("small --csv -o /dev/full") << QStringList{u"--csv"_qs, u"LOG"_qs, u"-o"_qs, full} << 3 << QString() << reason;
    // Here the program writes to its standard output, which QProcess opened on the device.
    QTest::newRow("small --csv to a full stdout") << QStringList{u"--csv"_qs, u"LOG"_qs} << 3 << full << reason;
    // "-o -" names standard output explicitly, and it must fail the same way.
    QTest::newRow("small --csv -o - to a full stdout") << QStringList{u"--csv"_qs, u"LOG"_qs, u"-o"_qs, u"-"_qs} << 3 << full << reason;
    // With 20000 records the output outgrows a small buffer, so writes fail before the end as
    // well.
    QTest::newRow("large --csv -o /dev/full") << QStringList{u"--csv"_qs, u"LOG"_qs, u"-o"_qs, full} << 20000 << QString() << reason;
    QTest::newRow("--png /dev/full") << QStringList{u"--png"_qs, full, u"LOG"_qs} << 3 << QString() << reason;
    // The error must name the path that could not be written.
    QTest::newRow("--csv into a missing folder") << QStringList{u"--csv"_qs, u"LOG"_qs, u"-o"_qs, u"/nonexistent/x.csv"_qs} << 3
                                                 << QString() << QStringLiteral("/nonexistent/x.csv");
    // An output that is the log itself, by any name, is refused: the log stays.
    const QString itself = QStringLiteral("is the log itself");
    // Each of these rows reaches the log as output through a different path or option: itself, a
    // symbolic link, a hard link, the PNG target and the report's -o. All give the same message.
    QTest::newRow("--csv -o the log") << QStringList{u"--csv"_qs, u"LOG"_qs, u"-o"_qs, u"LOG"_qs} << 3 << QString() << itself;
    QTest::newRow("--csv -o a symbolic link to the log") << QStringList{u"--csv"_qs, u"LOG"_qs, u"-o"_qs, u"SYMLINK"_qs} << 3
                                                         << QString() << itself;
    QTest::newRow("--png onto the log") << QStringList{u"--png"_qs, u"LOG"_qs, u"LOG"_qs} << 3 << QString() << itself;
    QTest::newRow("--report pdf -o the log") << QStringList{u"--report"_qs, u"pdf"_qs, u"LOG"_qs, u"-o"_qs, u"LOG"_qs} << 3
                                             << QString() << itself;
    QTest::newRow("--report csv -o a hard link to the log")
        << QStringList{u"--report"_qs, u"csv"_qs, u"LOG"_qs, u"-o"_qs, u"HARDLINK"_qs} << 3 << QString() << itself;
    // Nor is the site's journal, which the readers hold the log to.
    const QString journal = QStringLiteral("is the journal itself");
    // The journal named by --journal is refused whether it is the -o file or the --png target. In
    // the second row the target appears before --journal names it.
    QTest::newRow("--csv -o the journal") << QStringList{u"--csv"_qs, u"LOG"_qs, u"--journal"_qs, u"JOURNAL"_qs, u"-o"_qs, u"JOURNAL"_qs}
                                          << 3 << QString() << journal;
    QTest::newRow("--png onto the journal") << QStringList{u"--png"_qs, u"JOURNAL"_qs, u"--journal"_qs, u"JOURNAL"_qs, u"LOG"_qs}
                                            << 3 << QString() << journal;
    // kestrin-logview --report csv LOG >>LOG
    QTest::newRow("--report csv, standard output appended to the log") << QStringList{u"--report"_qs, u"csv"_qs, u"LOG"_qs}
                                                                       << 3 << u"LOG"_qs << itself;
}

void LogviewCliTest::failedWritesFail()
{
    QFETCH(QStringList, args);
    QFETCH(int, records);
    QFETCH(QString, stdoutFile);
    QFETCH(QString, message);
    if (!QFileInfo(QStringLiteral("/dev/full")).exists())
        QSKIP("no /dev/full here");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("records.txt"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(log(records));
    f.close();
    // QFile::link makes the symbolic link. The hard link needs POSIX link(), which gives the same
    // file a second name.
    QVERIFY(QFile::link(path, dir.filePath(QStringLiteral("link.txt"))));
    QVERIFY(::link(QFile::encodeName(path).constData(), QFile::encodeName(dir.filePath(QStringLiteral("hard.txt"))).constData()) == 0);
    const QString journal = dir.filePath(u"lab-a.journal"_qs);
    QFile j(journal);
    // One journal line of exactly 10 bytes; the write's return value confirms that all of it went
    // out.
    QVERIFY(j.open(QIODevice::WriteOnly) && j.write("{\"seq\":1}\n") == 10);
    j.close();
    // Each placeholder in the arguments becomes the real path in the temporary folder.
    for (QString &a : args)
        a = fillPlaceholders(a, {{u"SYMLINK"_qs, dir.filePath(u"link.txt"_qs)}, {u"HARDLINK"_qs, dir.filePath(u"hard.txt"_qs)}, {u"LOG"_qs, path},
                                 {u"JOURNAL"_qs, journal}});
    // Appending keeps the log's bytes when QProcess opens the log for the child's standard output.
    // Truncating would empty the log before the program ran, and the byte compare below could no
    // longer tell a refusal from damage.
    const bool append = stdoutFile == u"LOG";
    const Run r = run(args, append ? path : stdoutFile, {}, append ? QIODevice::Append : QIODevice::Truncate);
    // A failure shows as exit status 2. The row's message must be on standard error, which is
    // shown as the failure text when it is missing.
    QCOMPARE(r.status, 2);
    QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
    // Reopened with the same QFile objects, the log and the journal must still hold exactly the
    // bytes written before the run.
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), log(records));
    QVERIFY(j.open(QIODevice::ReadOnly));
    QCOMPARE(j.readAll(), QByteArray("{\"seq\":1}\n"));
    // The device is still the device.
    QVERIFY(!QFileInfo(QStringLiteral("/dev/full")).isFile());
}

void LogviewCliTest::failedExportKeepsTheOldFile()
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.txt")), bad = dir.filePath(QStringLiteral("bad.txt"));
    const QString csv = dir.filePath(QStringLiteral("out.csv"));
    QFile g(good), b(bad);
    QVERIFY(g.open(QIODevice::WriteOnly) && b.open(QIODevice::WriteOnly));
    g.write(log(5));
    b.write("no records here\r\n");
    g.close();
    b.close();
    // A good export first creates out.csv.
    QCOMPARE(run({QStringLiteral("--csv"), good, QStringLiteral("-o"), csv}).status, 0);
    QFile out(csv);
    QVERIFY(out.open(QIODevice::ReadOnly));
    const QByteArray before = out.readAll();
    out.close();
    // That is the header plus one line for each of the 5 records.
    QCOMPARE(before.count('\n'), 6);
    // The bad file has no records, so the second export to the same path fails with status 2.
    const Run r = run({QStringLiteral("--csv"), bad, QStringLiteral("-o"), csv});
    QCOMPARE(r.status, 2);
    QVERIFY(out.open(QIODevice::ReadOnly));
    // out.csv keeps the first export's bytes, and the folder still holds only good.txt, bad.txt
    // and out.csv, so the failed attempt left nothing behind.
    QCOMPARE(out.readAll(), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 3);
}

void LogviewCliTest::siteNames_data()
{
    QTest::addColumn<QByteArray>("site");  // written to site.ini; empty: none
    QTest::addColumn<bool>("viaXdg");      // found in $XDG_CONFIG_HOME, not named by --site
    QTest::addColumn<bool>("names");       // --names
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("err");   // a part of standard error; empty: none at all
    QTest::addColumn<bool>("png");         // --png instead of --csv
    // Three sensors: the second name holds a comma and quotes, and the third sensor has no name.
    const QByteArray three = "[gateway]\nhost = 192.0.2.17\n[sensor.1]\nrom = 9C000000B4A89828\nname = Freezer 2\n"
                             "[sensor.2]\nrom = 06000000A4EC7428\nname = Cold room, \"north\"\n"
                             "[sensor.3]\nrom = B900000027CA8F28\n";
    // Without a site file the header uses sensor1 to sensor3, even with --names.
    QTest::newRow("no site file") << QByteArray() << false << true << 0 << QByteArray("time,sensor1,sensor2,sensor3") << QByteArray() << false;
    // A name goes in double quotes with inner quotes doubled, and a sensor without a name keeps
    // its plain column title.
    QTest::newRow("names quoted, none where none is given")
        << three << false << true << 0 << QByteArray("time,\"Freezer 2\",\"Cold room, \"\"north\"\"\",sensor3") << QByteArray() << false;
    QTest::newRow("found by the XDG rules") << three << true << true << 0
                                            << QByteArray("time,\"Freezer 2\",\"Cold room, \"\"north\"\"\",sensor3") << QByteArray() << false;
    // Names starting with = or @ get a leading ' inside the quotes; −3.5 is a number and is only
    // quoted.
    QTest::newRow("names a spreadsheet would run start with ', a number stays")
        << QByteArray("[gateway]\nhost = 192.0.2.17\n[sensor.1]\nrom = 9C000000B4A89828\nname = =1+2\n"
                      "[sensor.2]\nrom = 06000000A4EC7428\nname = @SUM(A1)\n[sensor.3]\nrom = B900000027CA8F28\nname = -3.5\n")
        << false << true << 0 << QByteArray("time,\"'=1+2\",\"'@SUM(A1)\",\"-3.5\"") << QByteArray() << false;
    QTest::newRow("without --names the plain header") << three << false << false << 0
                                                      << QByteArray("time,sensor1,sensor2,sensor3") << QByteArray() << false;
    // The site names two sensors but the records have three. The status is still 0, the third
    // column is sensor3, and standard error explains the mismatch.
    QTest::newRow("a site of two sensors: shown, and said")
        << QByteArray("[gateway]\nhost = 192.0.2.17\n[sensor.1]\nrom = 9C000000B4A89828\nname = Freezer 2\n"
                      "[sensor.2]\nrom = 06000000A4EC7428\n")
        << false << true << 0 << QByteArray("time,\"Freezer 2\",sensor2,sensor3")
        << QByteArray("the site file names 2 sensors, but the records of") << false;
    QTest::newRow("a bad site file stops it")
        << QByteArray("[gateway]\nhost = 192.0.2.17\n[sensor.1]\nrom = 9C000000B4A89828\nnmae = Freezer 2\n") << false
        << true << 2 << QByteArray() << QByteArray("site.ini:5: ") << false;
    // A picture made by cron: nothing to mail.
    QTest::newRow("--png with the site's names") << three << false << false << 0 << QByteArray() << QByteArray() << true;
}

void LogviewCliTest::siteNames()
{
    QFETCH(QByteArray, site);
    QFETCH(bool, viaXdg);
    QFETCH(bool, names);
    QFETCH(int, status);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, err);
    QFETCH(bool, png);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("records.txt"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(log(4));
    f.close();
    // As cron runs it, and nothing of this machine's own configuration may count.
    QProcessEnvironment env;
    for (const char *name : {"TZ", "LANG", "LC_ALL"})
        env.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), dir.filePath(QStringLiteral("etc")));
    const QString picture = dir.filePath(QStringLiteral("chart.png"));
    QStringList args = png ? QStringList{QStringLiteral("--png"), picture, path} : QStringList{QStringLiteral("--csv"), path};
    if (names)
        args << QStringLiteral("--names");
    if (!site.isEmpty()) {
        // With viaXdg the file goes under config/Kestrin-3 inside XDG_CONFIG_HOME and no --site is
        // passed, so the program has to find it itself. Otherwise the file sits in the temporary
        // folder and --site names it.
        const QString folder = viaXdg ? dir.filePath(QStringLiteral("config/Kestrin-3")) : dir.path();
        QVERIFY(QDir().mkpath(folder));
        QFile s(folder + QStringLiteral("/site.ini"));
        QVERIFY(s.open(QIODevice::WriteOnly));
        s.write(site);
        s.close();
        if (!viaXdg)
            args << QStringLiteral("--site") << s.fileName();
    }
    const Run r = run(args, {}, env);
    QCOMPARE(r.status, status);
    if (!header.isEmpty())
        QCOMPARE(r.out.left(r.out.indexOf('\r')), header);
    if (png) {
        QFile made(picture);
        QVERIFY(made.open(QIODevice::ReadOnly));
        // The first 8 bytes must be the standard PNG file signature.
        QCOMPARE(made.read(8), QByteArray("\x89PNG\r\n\x1a\n"));
    }
    // An empty err expects nothing at all on standard error, not even a warning.
    if (err.isEmpty())
        QCOMPARE(r.err, QByteArray());
    else
        QVERIFY2(r.err.contains(err), r.err.constData());
}

void LogviewCliTest::widthChanges_data()
{
    QTest::addColumn<QList<int>>("widths"); // of each record in turn; 0: a line that is no record
    QTest::addColumn<QByteArray>("header");
    // The logger rebuilt with a sensor more, or less: every record is a row,
    // with a column for each sensor of the widest records.
    QTest::newRow("one more sensor") << QList<int>{3, 3, 4, 4} << QByteArray("time,sensor1,sensor2,sensor3,sensor4");
    QTest::newRow("one less sensor") << QList<int>{3, 2, 2} << QByteArray("time,sensor1,sensor2,sensor3");
    QTest::newRow("more, then back") << QList<int>{1, 2, 1} << QByteArray("time,sensor1,sensor2");
    // Lines that are no record come before, between and after the width change. Each must be
    // reported once as skipped and make no row.
    QTest::newRow("lines skipped either side of the change") << QList<int>{0, 2, 0, 3, 0}
                                                             << QByteArray("time,sensor1,sensor2,sensor3");
}

// To standard output and into a file (which is written again when the log
// widens after its first records): the same CSV, the same lines skipped.
void LogviewCliTest::widthChanges()
{
    QFETCH(QList<int>, widths);
    QFETCH(QByteArray, header);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("records.txt")), csv = dir.filePath(QStringLiteral("out.csv"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    for (int i = 0; i < widths.size(); ++i)
        f.write(widths[i] == 0 ? QByteArray("no record\r\n")
                               : kestrin::LogRecord::bytes(QDateTime(QDate(2026, 12, 8), QTime(10, 0).addSecs(8 * i)),
                                                           std::vector<float>(std::size_t(widths[i]), -18.5f),
                                                           QLocale::system()));
    f.close();
    const Run r = run({QStringLiteral("--csv"), path});
    QCOMPARE(r.status, 0);
    // The records are the entries that are not 0, and each skipped line adds one "skipped" to
    // standard error.
    const qsizetype records = widths.size() - widths.count(0);
    QCOMPARE(r.err.count("skipped"), widths.count(0));
    // Exported to a file, the same log must give the same standard error and exactly the bytes
    // that went to standard output.
    const Run toFile = run({QStringLiteral("--csv"), path, QStringLiteral("-o"), csv});
    QCOMPARE(toFile.status, 0);
    QCOMPARE(toFile.err, r.err);
    QFile written(csv);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), r.out);
    const QList<QByteArray> rows = r.out.split('\n');
    QCOMPARE(rows.size(), records + 2); // the header, the records, and nothing after the last CR LF
    QCOMPARE(rows[0], header + '\r');
    // row counts only record lines, starting after the header. Each row must have as many fields
    // as the header, and exactly widths[i] of them must be −18.5; the remaining fields, the time
    // among them, hold something else.
    for (int i = 0, row = 1; i < widths.size(); ++i) {
        if (widths[i] == 0)
            continue;
        const QList<QByteArray> fields = rows[row++].chopped(1).split(',');
        QCOMPARE(fields.size(), header.count(',') + 1);
        QCOMPARE(fields.count("-18.5"), widths[i]);
    }
}

void LogviewCliTest::corrected_data()
{
    QTest::addColumn<QList<float>>("logged"); // the first sensor's readings; the second reads 4.5 throughout
    QTest::addColumn<QByteArray>("calibration"); // the first sensor's keys in the site file
    QTest::addColumn<bool>("raw");
    QTest::addColumn<QByteArray>("column"); // the first sensor's CSV fields, joined by spaces; "-" for an empty one
    // A power-on 85 next to readings near 4 becomes an empty field, shown as "-" here, at either
    // end of the log and twice in a row.
    QTest::newRow("power-on 85 at the log's start") << QList<float>{85, 4, 4.5f} << QByteArray() << false << QByteArray("- 4 4.5");
    QTest::newRow("power-on 85 at the log's end") << QList<float>{4, 4.5f, 85} << QByteArray() << false << QByteArray("4 4.5 -");
    QTest::newRow("two power-on readings in a row") << QList<float>{4, 85, 85, 4.5f} << QByteArray() << false
                                                    << QByteArray("4 - - 4.5");
    // Between 80 and 84.5 the two 85s are plausible readings and stay.
    QTest::newRow("a warm sensor at 85 for real") << QList<float>{80, 85, 85, 84.5f} << QByteArray() << false
                                                  << QByteArray("80 85 85 84.5");
    // −127 and 125.5 become empty while −55 and 125 stay, so both of those limit values are
    // accepted.
    QTest::newRow("out of range") << QList<float>{-127, 4, 125.5f, -55, 125} << QByteArray() << false << QByteArray("- 4 - -55 125");
    // The 85 is still emptied, and the offset applies to the rest: 4 − 0.25 = 3.75 and 4.5 − 0.25
    // = 4.25.
    QTest::newRow("an offset, a fault kept out") << QList<float>{85, 4, 4.5f} << QByteArray("offset = -0.25\n") << false
                                                 << QByteArray("- 3.75 4.25");
    // With these two points every reading comes out 0.5 lower: 4 gives 3.5 and 10 gives 9.5.
    QTest::newRow("two points") << QList<float>{4, 10} << QByteArray("points = 0:0.5, 10:10.5\n") << false << QByteArray("3.5 9.5");
    // --raw writes the readings as logged, ignoring both the offset and the fault checks.
    QTest::newRow("--raw: as logged") << QList<float>{85, 4, -127} << QByteArray("offset = -0.25\n") << true
                                      << QByteArray("85 4 -127");
}

void LogviewCliTest::corrected()
{
    QFETCH(QList<float>, logged);
    QFETCH(QByteArray, calibration);
    QFETCH(bool, raw);
    QFETCH(QByteArray, column);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("records.txt")), site = dir.filePath(QStringLiteral("site.ini"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    for (int i = 0; i < logged.size(); ++i)
        f.write(kestrin::LogRecord::bytes(QDateTime(QDate(2026, 12, 8), QTime(10, 0).addSecs(8 * i)),
                                          std::vector<float>{logged[i], 4.5f}, QLocale::system()));
    f.close();
    QFile s(site);
    QVERIFY(s.open(QIODevice::WriteOnly));
    // The calibration text lands inside [sensor.1], after its rom line and before the next
    // section.
    s.write("[gateway]\nhost = 192.0.2.1\n[sensor.1]\nrom = 9C000000B4A89828\n" + calibration
            + "[sensor.2]\nrom = 06000000A4EC7428\n");
    s.close();
    QStringList args{QStringLiteral("--csv"), QStringLiteral("--site"), site, path};
    if (raw)
        args << QStringLiteral("--raw");
    const Run r = run(args);
    // Success means status 0 and nothing on standard error: correcting readings must print no
    // warnings.
    QVERIFY2(r.status == 0 && r.err.isEmpty(), r.err.constData());
    QList<QByteArray> fields;
    const QList<QByteArray> rows = r.out.split('\n');
    // Rows 1 to size−2 skip the header and the empty piece after the final line break; chopped(1)
    // drops each row's CR.
    for (qsizetype i = 1; i + 1 < rows.size(); ++i) {
        const QList<QByteArray> row = rows[i].chopped(1).split(',');
        // value() gives an empty array for a missing field, so a short row fails the compare
        // instead of reading past the end.
        QCOMPARE(row.value(2), QByteArray("4.5")); // the other sensor is none of it
        // Collects the first sensor's field for each row, writing "-" when it is empty.
        fields << (row.value(1).isEmpty() ? QByteArray("-") : row.value(1));
    }
    QCOMPARE(fields.join(' '), column);
}

QTEST_GUILESS_MAIN(LogviewCliTest)
#include "logview_cli_test.moc"
