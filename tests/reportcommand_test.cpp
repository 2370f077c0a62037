// kestrin-logview --report as a user runs it: the real program on a log the
// real record writer made, with a real site file, its PDF read back with
// pdftotext and pdfinfo (poppler-utils), its CSV parsed. The zone is the
// process's (TZ from CTest); each case sets the program's locale.
#include "journalkey.h"
#include "journalwriter.h"
#include "logsealer.h"
#include "sha256.h"
#include "logfiles.h"
#include "placeholders.h"
#include "reportlogs.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace kestrin;
using namespace kestrin::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

// The program under test, as a path the build defines; run() starts it for every case, directly or
// through setpriv.
const QString program = QStringLiteral(KESTRIN_LOGVIEW);
// The default first day of every log; at() counts its days from here unless a case passes another.
const QDate december(2026, 12, 1);
// New York's second 1 o'clock of 2026-11-01, 01:00 EST.
const qint64 repeatedHour = QDateTime(QDate(2026, 11, 1), QTime(6, 0), Qt::UTC).toSecsSinceEpoch();

// Day 0 is `first` itself, so with the defaults at(1, 10, 45) is 10:45 on 2026-12-02 in the
// process's zone, the same zone the child gets through TZ.
qint64 at(int day, int h, int m = 0, QDate first = december)
{
    return localMoment(first.addDays(day), QTime(h, m));
}

// Three sensors over three days from `first`, a record a minute. The third
// leaves its range [2, 7.95] for 90 minutes on the second day, peaking at
// 9.5 °C, and for 20 minutes in New York's repeated hour if the log holds it.
LogMaker::Readings readings(QDate first)
{
    // `first` is captured by value, so the functor outlives this call and LogMaker can call it for
    // every minute of the log.
    return [first](qint64 t) {
        // By the minute's parity: an even minute since the epoch reads 4.5, an odd one 5.5, so
        // consecutive records alternate.
        const float wobble = (t / 60) % 2 == 0 ? 4.5f : 5.5f;
        // The first window is [10:00, 11:30) on day 1, 90 one-minute records; the second is
        // [01:20, 01:40) of the repeated hour, 20 records, and only falls inside a log that starts
        // on 2026-11-01.
        const bool out = (t >= at(1, 10, 0, first) && t < at(1, 11, 30, first))
            || (t >= repeatedHour + 1200 && t < repeatedHour + 2400);
        // Of the 90 records out of range, only the one at 10:45 reads 9.5 and the other 89 read
        // 9.0; the MKT checks below weigh them that way.
        const float third = out ? (t == at(1, 10, 45, first) ? 9.5f : 9.0f) : wobble;
        // Sensor 1 reads wobble less 25, -20.5 or -19.5, which gives the CSV's minimum of -20.5;
        // the order is sensor 1, 2, 3 as the site file numbers them.
        return std::vector<float>{wobble - 25, wobble, third};
    };
}

// Only sensor 3 gets low and high, so sensors 1 and 2 leave the excursion fields empty. The quoted
// name with a comma tests CSV quoting, and calibratedAndFaults inserts its lines after "name =
// Cold room\n", so that line must stay exactly as written.
const QByteArray siteText = "[gateway]\nhost = 192.0.2.17\n"
                            "[sensor.1]\nrom = 9C000000B4A89828\nname = \"Freezer 2, top\"\n"
                            "[sensor.2]\nrom = 06000000A4EC7428\nname = Cold room\n"
                            "[sensor.3]\nrom = B900000027CA8F28\nname = Vaccines\nlow = 2\nhigh = 7.95\n";

// The defaults are what run() returns when the program does not finish within its time, so a hung
// run fails any status check.
struct Run
{
    int status = -1;
    QString err;
};

// As cron runs it: nothing in the environment but the locale, the zone and
// where no site file is.
Run run(const QStringList &args, const QString &locale, const QString &workDir = {}, const QStringList &asUser = {})
{
    QProcess p;
    // Starts from an empty environment rather than the system's, so nothing of the test's own
    // environment reaches the child but what is inserted below.
    QProcessEnvironment env;
    // The child's zone must be the one at() and isoOffset() computed with, so TZ is copied from
    // this process.
    env.insert(QStringLiteral("TZ"), qEnvironmentVariable("TZ"));
    // LC_ALL is set too because it takes precedence over LANG in the C library's locale lookup.
    env.insert(QStringLiteral("LANG"), locale);
    env.insert(QStringLiteral("LC_ALL"), locale);
    // No site file but the one a case names.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), workDir.isEmpty() ? QDir::tempPath() + QStringLiteral("/none") : workDir);
    // Points the system-wide config search at a folder that does not exist, so no site file is
    // found there either.
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), QDir::tempPath() + QStringLiteral("/none"));
    // Where the bridge keeps lab-a's journal: set by initTestCase.
    env.insert(QStringLiteral("XDG_STATE_HOME"), qEnvironmentVariable("KESTRIN_TEST_STATE"));
    // Without this the child would inherit this process's environment instead of the one built
    // above.
    p.setProcessEnvironment(env);
    // With asUser, setpriv takes its own options first, then the program and its arguments, and
    // runs it under the ids those options give.
    if (asUser.isEmpty())
        p.start(program, args);
    else
        p.start(QStringLiteral("setpriv"), asUser + QStringList{program} + args);
    // After 60 s the default Run, status -1, goes back to the caller.
    if (!p.waitForFinished(60000))
        return {};
    // A crash or kill gives -1 rather than whatever exit code Qt reports for it.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAllStandardError())};
}

QString tool(const QString &name, const QStringList &args)
{
    // Unlike run(), the tool runs with this process's environment and only its standard output is
    // kept.
    QProcess p;
    p.start(name, args);
    p.waitForFinished(60000);
    // As a reader sees it: the no-break space that holds a value to its unit is a space.
    return QString::fromUtf8(p.readAllStandardOutput()).replace(QChar(0xa0), u' ');
}

// "-05:00", the UTC offset at that moment by the C library.
QString isoOffset(qint64 utc)
{
    // Seconds east of UTC: an offset of -18000 gives "-", 18000 / 3600 = 5 as "05" and 18000 / 60
    // % 60 = 0 as "00", so "-05:00".
    const int off = offsetAt(utc);
    return QStringLiteral("%1%2:%3")
        .arg(QChar(off < 0 ? u'-' : u'+'))
        .arg(std::abs(off) / 3600, 2, 10, QChar(u'0'))
        .arg(std::abs(off) / 60 % 60, 2, 10, QChar(u'0'));
}

// Nothing for cron to mail but the log's line that is no record.
bool onlyTheLineSkipped(const QString &err, const QString &log)
{
    // SkipEmptyParts drops the empty piece after the final newline, so exactly one message must
    // remain and it must name the log and a line.
    const QStringList said = err.split(u'\n', Qt::SkipEmptyParts);
    return said.size() == 1 && said[0].startsWith(log + QStringLiteral(": line "));
}

// "part" repeated to a name of `bytes` bytes in UTF-8 ending in ".txt".
QString nameOf(const QString &part, int bytes)
{
    // Adds characters of `part` in turn while the name plus ".txt" still fits in `bytes` UTF-8
    // bytes; for "w" and 255 that is 251 letters, then ".txt".
    QString name;
    for (qsizetype i = 0; (name + part[i % part.size()]).toUtf8().size() + 4 <= bytes; ++i)
        name += part[i % part.size()];
    // A two-byte letter such as "ü" that would overshoot by one byte is left out, and the
    // shortfall is filled with '-' so the total is exactly `bytes`.
    name += QString(bytes - 4 - name.toUtf8().size(), u'-') + QStringLiteral(".txt");
    return name;
}

using RawReadings = QList<std::pair<qint64, float>>;

// Fields of one RFC 4180 row.
QStringList fields(const QString &row)
{
    // The row must come without its CR; callers chop or trim it before calling.
    QStringList out;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < row.size(); ++i) {
        const QChar c = row[i];
        // Inside quotes a doubled quote is one literal quote, and the second one is skipped.
        if (quoted && c == u'"' && i + 1 < row.size() && row[i + 1] == u'"') {
            field += c;
            ++i;
        } else if (c == u'"') {
            quoted = !quoted;
        } else if (c == u',' && !quoted) {
            out << field;
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field is added after the loop, so an empty row gives one empty field and "a," gives
    // two.
    return out << field;
}

} // namespace

// QTest runs the slots in declaration order, initTestCase first; each *_data slot feeds the rows
// of the slot named like it.
class ReportCommandTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void pdf_data();
    void pdf();
    void csv();
    void badInput_data();
    void badInput();
    void logsAsTheyAre_data();
    void logsAsTheyAre();
    void events_data();
    void events();
    void calibratedAndFaults_data();
    void calibratedAndFaults();

private:
    // Holds the site file, the journal key, the state folder with lab-a's journal, and every log
    // and report the cases write; some names are reused from row to row and overwritten.
    QTemporaryDir m_dir;
    // Returns an empty path when the file cannot be opened.
    QString writeLog(const QLocale &locale, const QString &name, QDate first = december);
};

void ReportCommandTest::initTestCase()
{
    // Every later path is inside this folder, so nothing can run without it.
    QVERIFY(m_dir.isValid());
    // Makes the C library read TZ before any local time is computed through it.
    tzset();
    // Its base name, lab-a, is the site name the PDF prints in "Temperature record: lab-a" and the
    // name of the journal file the events report finds.
    QFile site(m_dir.filePath(QStringLiteral("lab-a.ini")));
    QVERIFY(site.open(QIODevice::WriteOnly));
    site.write(siteText);
    site.close();
    // lab-a's journal where the bridge keeps it, as the bridge writes it:
    // an excursion of the 2nd acknowledged after it cleared, a seal, the log
    // stale on the 3rd and never acknowledged, a test, a stop on the 6th.
    qputenv("KESTRIN_TEST_STATE", m_dir.filePath(u"state"_s).toUtf8());
    // open() and append() give back an error, empty on success, which is why their results are
    // negated in the checks.
    JournalWriter journal(m_dir.filePath(u"state/Kestrin-3/lab-a.journal"_s), u"lab-a"_s);
    QVERIFY(!journal.open());
    // std::get throws std::bad_variant_access if loadOrCreate gave back anything other than a key.
    const auto key = std::get<JournalKey>(JournalKey::loadOrCreate(m_dir.filePath(u"journal.key"_s)));
    journal.setSigner(key.signer());
    Seal seal{{}, 0, 100, 60, {}, {}, QByteArray::fromHex(Sha256::hexOf("records")), {}};
    // The chain is SHA-256 over Sha256::Size zero bytes followed by the seal's own digest of
    // "records".
    Sha256 chain;
    chain.add(QByteArray(Sha256::Size, '\0'));
    chain.add(seal.sha256);
    seal.chain = chain.finish();
    // The moment is taken as UTC seconds and every line is stamped 120 ms later: at(1, 10, 2),
    // 10:02 at UTC-05:00, becomes the events CSV's "2026-12-02T15:02:00.120Z".
    auto when = [](qint64 local, int ms = 0) { return QDateTime::fromSecsSinceEpoch(local, Qt::UTC).addMSecs(ms); };
    // Built fresh on each call, so raised, cleared and acknowledged each add their own fields to a
    // line of their own.
    auto alarm = [] {
        return JournalLine().add("alarm"_L1, "3:high").add("sensor"_L1, 3).add("name"_L1, "Vaccines").add("kind"_L1, "high");
    };
    // The lines get seq 1 to 8 in this order; the events report lists every one but the seal's 2.
    // The acknowledgement at 11:47 comes 105 minutes after the raise at 10:02, and the stop at(5,
    // 0) falls on 2026-12-06, the journal's last day.
    const QList<std::pair<qint64, std::pair<QString, JournalLine>>> lines{
        {at(0, 0), {u"started"_s, JournalLine().add("version"_L1, "1.0").add("public_key"_L1, QString::fromLatin1(key.publicKeyHex()))}},
        {at(0, 1), {u"sealed"_s, seal.members()}},
        {at(1, 10, 2), {u"raised"_s, alarm().add("value"_L1, 8.0625).add("limit"_L1, 7.95)}},
        {at(1, 11, 31), {u"cleared"_s, alarm().add("value"_L1, 5.5)}},
        {at(1, 11, 47), {u"acknowledged"_s, alarm().add("user"_L1, "alice").add("via"_L1, "viewer")
                                                .add("comment"_L1, "door was open, \"closed\" at 10:40")}},
        {at(2, 3), {u"raised"_s, JournalLine().add("alarm"_L1, "stale").add("sensor"_L1, 0).add("kind"_L1, "stale")}},
        {at(2, 9), {u"test"_s, JournalLine().add("user"_L1, "bob").add("via"_L1, "cli")}},
        {at(5, 0), {u"stopped"_s, JournalLine()}},
    };
    // Any line the writer refuses fails the whole test case here.
    for (const auto &[t, event] : lines)
        QVERIFY(!journal.append(event.first, event.second, when(t, 120)));
}

QString ReportCommandTest::writeLog(const QLocale &locale, const QString &name, QDate first)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // One record a minute from 00:00 on `first` up to, not including, 00:00 three days later: 4320
    // records, the last at 23:59 on the third day, written in the locale's form.
    file.write(LogMaker(locale).add(at(0, 0, 0, first), at(3, 0, 0, first), 60, readings(first)).bytes());
    // A line that is no record, which the footer counts.
    file.write("this is no record\r\n");
    return path;
}

void ReportCommandTest::pdf_data()
{
    // The locale's part before the dot is also what the test formats its expected numbers with.
    QTest::addColumn<QString>("environment"); // LANG and LC_ALL
    QTest::addColumn<QString>("localeOption");
    QTest::addColumn<QString>("period");
    QTest::addColumn<QString>("paper");
    // One page per sensor and period: three days of day reports give 3 × 3 = 9, a week or month
    // over the same days gives 3.
    QTest::addColumn<int>("pages");
    QTest::addColumn<QString>("logName"); // empty: records-LOCALE.txt
    QTest::addColumn<QDate>("first");     // the log's first day

    QTest::newRow("de_DE: A4") << u"de_DE.UTF-8"_s << QString() << u"day"_s << u"A4"_s << 9 << QString() << december;
    QTest::newRow("en_US: Letter") << u"en_US.UTF-8"_s << QString() << u"day"_s << u"letter"_s << 9 << QString() << december;
    QTest::newRow("en_CA: Letter, though QLocale calls it metric") << u"en_CA.UTF-8"_s << QString() << u"month"_s << u"letter"_s << 3
                                                                   << QString() << december;
    // The environment's C locale gives nothing, so paper and number formats come from the option
    // alone.
    QTest::newRow("--locale es_MX: Letter") << u"C.UTF-8"_s << u"es_MX"_s << u"week"_s << u"letter"_s << 3 << QString() << december;
    QTest::newRow("--locale de_DE under en_US: A4") << u"en_US.UTF-8"_s << u"de_DE"_s << u"month"_s << u"A4"_s << 3
                                                    << QString() << december;
    // The footer's hash whole, whatever the name beside it.
    QTest::newRow("en_US: Letter, a pharmacy's long name")
        << u"en_US.UTF-8"_s << QString() << u"month"_s << u"letter"_s << 3 << u"pharmacy-main-building-vaccine-fridge-2026-01.txt"_s
        << december;
    // The long name's footer leaves a Letter page too short for one
    // sensor's week, with its calibration and alarms: it goes on a page.
    QTest::newRow("en_US: Letter, a name of 255 bytes")
        << u"en_US.UTF-8"_s << QString() << u"week"_s << u"letter"_s << 4 << nameOf(u"w"_s, 255) << december;
    // Umlauts and "ß" take two bytes each in UTF-8, so this name has fewer characters than the
    // English one of the same size.
    QTest::newRow("de_DE: A4, a German name of 255 bytes")
        << u"de_DE.UTF-8"_s << QString() << u"month"_s << u"A4"_s << 3
        << nameOf(u"Impfstoffkühlschrank-Süd-Gebäude-Erdgeschoß-Ärztehaus-Würzburg-"_s, 255) << december;
    // Times in the hour repeated in New York carry their offset, whole.
    QTest::newRow("en_US: the hour repeated on 2026-11-01") << u"en_US.UTF-8"_s << QString() << u"day"_s << u"letter"_s << 9
                                                            << QString() << QDate(2026, 11, 1);
    QTest::newRow("de_DE: the hour repeated on 2026-11-01") << u"de_DE.UTF-8"_s << QString() << u"day"_s << u"A4"_s << 9
                                                            << QString() << QDate(2026, 11, 1);
}

void ReportCommandTest::pdf()
{
    QFETCH(QString, environment);
    QFETCH(QString, localeOption);
    QFETCH(QString, period);
    QFETCH(QString, paper);
    QFETCH(int, pages);
    QFETCH(QString, logName);
    QFETCH(QDate, first);
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");

    // "de_DE.UTF-8" gives "de_DE"; an explicit --locale wins over the environment.
    const QLocale locale(localeOption.isEmpty() ? environment.section(u'.', 0, 0) : localeOption);
    if (logName.isEmpty())
        logName = QStringLiteral("records-%1-%2.txt").arg(locale.name(), first.toString(Qt::ISODate));
    const QString log = writeLog(locale, logName, first);
    // Rows with the same locale and period write the same report, each checked before the next row
    // replaces it.
    const QString out = m_dir.filePath(QStringLiteral("report-%1-%2.pdf").arg(locale.name(), period));
    QStringList args{QStringLiteral("--report"), QStringLiteral("pdf"), QStringLiteral("--period"), period,
                     QStringLiteral("--site"), m_dir.filePath(QStringLiteral("lab-a.ini")), log, QStringLiteral("-o"), out};
    if (!localeOption.isEmpty())
        args << QStringLiteral("--locale") << localeOption;
    const Run r = run(args, environment);
    QVERIFY2(r.status == 0, qPrintable(r.err));

    const QString info = tool(QStringLiteral("pdfinfo"), {out});
    // pdfinfo's "Pages:" line; if it is missing the capture is empty and toInt() gives 0, which
    // fails the comparison.
    QCOMPARE(QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info).captured(1).toInt(), pages);
    // pdfinfo names the paper in parentheses, as "(A4)" or "(letter)".
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Page size:.*\\(%1\\)").arg(paper))), qPrintable(info));

    const QString text = tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), out, QStringLiteral("-")});
    QVERIFY2(text.contains(QStringLiteral("Temperature record: lab-a")), qPrintable(text.left(2000)));
    QVERIFY(text.contains(QStringLiteral("3 Vaccines, ROM B900000027CA8F28")));
    QVERIFY(text.contains(QStringLiteral("1 Freezer 2, top, ROM 9C000000B4A89828")));
    // Exactly one "Page " per page, so no other text in the report may contain it.
    QCOMPARE(text.count(QStringLiteral("Page ")), pages);
    QVERIFY(text.contains(QStringLiteral("Page %1 of %1").arg(pages)));
    // The excursion of the 2nd: its peak, when, and how long, in the locale's form.
    const QString peak = locale.toString(9.5, 'f', 1) + QStringLiteral(" °C");
    // Only the peak and " at " are escaped; anything on the same line may come before 10:45:00,
    // since the date's form differs by locale.
    QVERIFY2(text.contains(QRegularExpression(QRegularExpression::escape(peak + QStringLiteral(" at ")) + QStringLiteral("[^\\n]*10:45:00"))),
             qPrintable(peak));
    // The excursion's 90 minutes written as hours, minutes and seconds.
    QVERIFY(text.contains(QStringLiteral("1:30:00")));
    QVERIFY2(text.contains(QStringLiteral("%1 minutes out of range").arg(locale.toString(90.0, 'f', 2))), qPrintable(text));
    if (period == u"day") {
        // The MKT of the 2nd: 90 minutes of 9 °C (one of them 9.5 °C) among 4.5 and 5.5 by turns.
        const double mkt = mktOf({{4.5, 675 / 1440.0}, {5.5, 675 / 1440.0}, {9.0, 89 / 1440.0}, {9.5, 1 / 1440.0}});
        QVERIFY2(text.contains(locale.toString(mkt, 'f', 2) + QStringLiteral(" °C (ΔH")),
                 qPrintable(locale.toString(mkt, 'f', 2)));
    }
    QVERIFY(text.contains(QStringLiteral("lines skipped (no record): 1")));
    // The limits as the site file gives them.
    QVERIFY2(text.contains(QStringLiteral("%1 °C to %2 °C").arg(locale.toString(2.0), locale.toString(7.95))),
             qPrintable(text.left(3000)));
    if (first == december) {
        // What the journal says: the excursion of the 2nd acknowledged 105
        // minutes after it was raised, the log stale on the 3rd and never
        // acknowledged, the test of the 3rd.
        QVERIFY2(text.count(u"Alarms and actions"_s) >= 3, qPrintable(text));
        QCOMPARE(text.count(u"by alice"_s), 1); // on the Vaccines' page alone
        QVERIFY(text.contains(u"door was open,"_s) && text.contains(u"high "_s) && text.contains(u"limit %1 °C"_s.arg(locale.toString(7.95))));
        // 10:02 to 11:47 is 105 minutes, in the locale's form with one decimal; the surrounding
        // whitespace keeps a longer number from matching.
        QVERIFY2(text.contains(QRegularExpression(u"\\s%1\\s"_s.arg(QRegularExpression::escape(locale.toString(105.0, 'f', 1))))),
                 qPrintable(text));
        QCOMPARE(text.count(u"NOT ACKNOWLEDGED"_s), 3); // the stale log, on every sensor's page
        QCOMPARE(text.count(u"Not acknowledged: 1 of these alarms"_s), 3);
        QVERIFY(text.contains(u"log stale"_s) && text.contains(u"still open"_s));
        // The test at 09:00 on the 3rd by bob via cli is listed once on each sensor's page.
        QCOMPARE(text.count(QRegularExpression(u"9:00:00[^\\n]* +bob +cli"_s)), 3);
    }
    if (first.month() == 11) {
        // Start and end of the excursion at 01:20 EST, each with its offset, then the duration.
        static const QRegularExpression row(QStringLiteral("\\(UTC-05:00\\) +\\S[^\\n]*\\(UTC-05:00\\) +0:20:00 "));
        QVERIFY2(text.contains(row), qPrintable(text.split(u'\n').filter(QStringLiteral("(UTC-")).join(u'\n')));
    }

    // The footer's hash is the file's, by another program, on every page;
    // the name is there too, wrapped as it may be.
    const QString sum = tool(QStringLiteral("sha256sum"), {log}).section(u' ', 0, 0);
    // An absent sha256sum would give an empty sum, which count() would otherwise find everywhere.
    QCOMPARE(sum.size(), 64);
    QVERIFY2(text.count(sum) == pages, qPrintable(sum));
    QString joined = text;
    // Every whitespace is removed so a name wrapped over lines in the footer still matches as one
    // string.
    joined.remove(QRegularExpression(QStringLiteral("\\s")));
    QCOMPARE(joined.count(logName), pages);
    QVERIFY2(onlyTheLineSkipped(r.err, log), qPrintable(r.err));
}

void ReportCommandTest::csv()
{
    // A German log: the CSV is for machines all the same.
    const QString log = writeLog(QLocale(QStringLiteral("de_DE")), QStringLiteral("records-csv.txt"));
    const QString out = m_dir.filePath(QStringLiteral("report.csv"));
    // Starting from the 2nd with no --to leaves the 2nd and 3rd, up to the log's end.
    const Run r = run({QStringLiteral("--report=csv"), QStringLiteral("--site"), m_dir.filePath(QStringLiteral("lab-a.ini")),
                       QStringLiteral("--from"), QStringLiteral("2026-12-02"), log, QStringLiteral("-o"), out},
                      QStringLiteral("de_DE.UTF-8"));
    QVERIFY2(r.status == 0, qPrintable(r.err));
    QVERIFY2(onlyTheLineSkipped(r.err, log), qPrintable(r.err));
    // Splitting at '\n' leaves each row's CR on it, so the header is compared with its "\r".
    const QList<QByteArray> lines = contents(out).split('\n');
    QCOMPARE(lines.first(), QByteArray("period_start,sensor,name,records,coverage_percent,min,min_time,max,max_time,"
                                       "mean,mkt,excursions,minutes_out_of_range,offset_applied,calibration_due,faults\r"));
    QCOMPARE(lines.size(), 1 + 2 * 3 + 1); // two days of three sensors, then the last CR LF
    QVERIFY(lines.last().isEmpty());

    QMap<QString, QStringList> rows; // "day sensor" -> fields
    // Skips the header and the empty piece after the final CR LF.
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        QVERIFY2(lines[i].endsWith('\r'), lines[i].constData());
        // The CR is chopped before parsing; fields() would keep it in the last field.
        const QStringList f = fields(QString::fromUtf8(lines[i].chopped(1)));
        QCOMPARE(f.size(), 16);
        // The date part of period_start and the sensor number, as "2026-12-02 3".
        rows.insert(f[0].left(10) + u' ' + f[1], f);
    }
    const QStringList freezer = rows.value(QStringLiteral("2026-12-02 1"));
    const QStringList vaccines = rows.value(QStringLiteral("2026-12-02 3"));
    QCOMPARE(freezer.value(2), QStringLiteral("Freezer 2, top"));
    // Local midnight with its offset, as "2026-12-02T00:00:00-05:00" in New York's December.
    QCOMPARE(freezer.value(0), QStringLiteral("2026-12-02T00:00:00%1").arg(isoOffset(at(1, 0))));
    // The CSV keeps a decimal point though the run and its log are German.
    QCOMPARE(freezer.value(5), QStringLiteral("-20.5"));
    QCOMPARE(freezer.value(11), QString()); // no limits: empty excursion fields
    QCOMPARE(freezer.value(12), QString());
    // Name, records, coverage and minimum: one record a minute gives 1440 and 100.00 %.
    QCOMPARE(vaccines.mid(2, 4), QStringList({QStringLiteral("Vaccines"), QStringLiteral("1440"), QStringLiteral("100.00"),
                                              QStringLiteral("4.5")}));
    QCOMPARE(vaccines.value(7), QStringLiteral("9.5"));
    QCOMPARE(vaccines.value(8), QStringLiteral("2026-12-02T10:45:00%1").arg(isoOffset(at(1, 10, 45))));
    const double mkt = mktOf({{4.5, 675 / 1440.0}, {5.5, 675 / 1440.0}, {9.0, 89 / 1440.0}, {9.5, 1 / 1440.0}});
    // Three decimals here where the PDF prints two.
    QCOMPARE(vaccines.value(10), QString::number(mkt, 'f', 3));
    QCOMPARE(vaccines.value(11), QStringLiteral("1"));
    QCOMPARE(vaccines.value(12), QStringLiteral("90.00"));
    // No calibration in the site file, and no fault.
    QCOMPARE(vaccines.mid(13), QStringList({QString(), QString(), QStringLiteral("0")}));
    // The 3rd ends with the log's last record, a minute before midnight.
    QCOMPARE(rows.value(QStringLiteral("2026-12-03 2")).value(4), QString::number(100 * 86340 / 86400.0, 'f', 2));
}

void ReportCommandTest::badInput_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    // LOG, DIR, BADSITE, READONLY and FULL are filled in by badInput; every row must exit with
    // status 2.
    const QString log = QStringLiteral("LOG");
    QTest::newRow("--from after --to") << QStringList{u"--report"_s, u"csv"_s, u"--from"_s, u"2026-12-03"_s, u"--to"_s, u"2026-12-01"_s, log}
                                       << u"--from 2026-12-03 is after --to 2026-12-01"_s;
    QTest::newRow("a month 13") << QStringList{u"--report"_s, u"csv"_s, u"--from"_s, u"2026-13-01"_s, log} << u"--from 2026-13-01 is no date"_s;
    QTest::newRow("a date in the locale's form") << QStringList{u"--report"_s, u"pdf"_s, u"--to"_s, u"02.12.2026"_s, log}
                                                 << u"--to 02.12.2026 is no date"_s;
    QTest::newRow("an unknown period") << QStringList{u"--report"_s, u"pdf"_s, u"--period"_s, u"year"_s, log} << u"unknown period \"year\""_s;
    QTest::newRow("an unknown format") << QStringList{u"--report"_s, u"html"_s, log} << u"unknown report format \"html\""_s;
    QTest::newRow("no such folder") << QStringList{u"--report"_s, u"pdf"_s, log, u"-o"_s, u"/nonexistent/report.pdf"_s}
                                    << u"/nonexistent/report.pdf: "_s;
    QTest::newRow("a folder") << QStringList{u"--report"_s, u"csv"_s, log, u"-o"_s, u"DIR"_s} << u"DIR: "_s;
    QTest::newRow("a bad site file") << QStringList{u"--report"_s, u"csv"_s, u"--site"_s, u"BADSITE"_s, log} << u"bad.ini:2: "_s;
    QTest::newRow("no log") << QStringList{u"--report"_s, u"csv"_s, u"DIR/missing.txt"_s} << u"missing.txt: No such file or directory"_s;
    // A device is written to, not replaced: a copy of /dev/full.
    QTest::newRow("a device that is full") << QStringList{u"--report"_s, u"csv"_s, log, u"-o"_s, u"DIR/full"_s}
                                          << u"DIR/full: No space left on device"_s;
    // A file system with room for the CSV but not for the PDF.
    QTest::newRow("a full disk") << QStringList{u"--report"_s, u"pdf"_s, log, u"-o"_s, u"FULL/report.pdf"_s}
                                 << u"FULL/report.pdf: No space left on device"_s;
    // The old report is writable, its folder is not: no new copy can be
    // made beside it, and it is not written over in place.
    QTest::newRow("a folder that is not writable") << QStringList{u"--report"_s, u"pdf"_s, log, u"-o"_s, u"READONLY/report.pdf"_s}
                                                   << u"DIR/report.pdf: no new file can be made in its folder"_s;
    // A range without a record of the log (its records: 2026-12-01 to 2026-12-03).
    const QString held = u"the log's records are from 2026-12-01 to 2026-12-03"_s;
    // The message names the range asked and the span the log holds, its first and last record
    // days.
    QTest::newRow("--to before the log") << QStringList{u"--report"_s, u"pdf"_s, u"--to"_s, u"2025-12-01"_s, log}
                                         << u"no records up to 2025-12-01: "_s + held;
    QTest::newRow("--from after the log") << QStringList{u"--report"_s, u"csv"_s, u"--from"_s, u"2027-03-01"_s, log}
                                          << u"no records from 2027-03-01: "_s + held;
    QTest::newRow("a range after the log") << QStringList{u"--report"_s, u"csv"_s, u"--from"_s, u"2026-12-04"_s, u"--to"_s,
                                                          u"2026-12-31"_s, log}
                                           << u"no records from 2026-12-04 to 2026-12-31: "_s + held;
}

void ReportCommandTest::badInput()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    // In the C locale; the content matters less than that a readable log exists for every row.
    const QString log = writeLog(QLocale::c(), QStringLiteral("records-c.txt"));
    // A fresh folder per row, so each starts with only bad.ini and the old report.
    QTemporaryDir dir;
    QFile bad(dir.filePath(QStringLiteral("bad.ini")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("[gateway]\nhots = 192.0.2.17\n");
    bad.close();
    // Each case also has an older report in place, which must stay as it was.
    const QString old = dir.filePath(QStringLiteral("report.pdf"));
    QFile previous(old);
    QVERIFY(previous.open(QIODevice::WriteOnly));
    previous.write("the report of last month");
    previous.close();

    // Decided from the raw arguments before their placeholders are filled in.
    const bool full = args.join(u' ').contains(QStringLiteral("FULL/"));
    const bool readOnly = args.join(u' ').contains(QStringLiteral("READONLY/"));
    QStringList command;
    for (QString a : std::as_const(args)) {
        a = fillPlaceholders(a, {{u"BADSITE"_s, bad.fileName()}, {u"DIR"_s, dir.path()}, {u"READONLY"_s, dir.path()}});
        // The FULL row's output goes inside dir/full, where the small file system is mounted.
        command << (a == u"LOG" ? log : a == u"FULL/report.pdf" ? dir.filePath(QStringLiteral("full/report.pdf")) : a);
    }
    message = fillPlaceholders(message, {{u"DIR"_s, dir.path()}, {u"FULL"_s, dir.filePath(u"full"_s)}});
    // The /dev/full row's node and the FULL row's mount point share this path; no row uses both.
    const QString device = dir.filePath(QStringLiteral("full"));
    if (args.contains(u"DIR/full"_s)) {
        if (QProcess::execute(QStringLiteral("mknod"), {device, QStringLiteral("c"), QStringLiteral("1"), QStringLiteral("7")}) != 0)
            QSKIP("no device nodes here (mknod needs root)");
    }
    Run r;
    if (full) {
        // A small file system of its own, in a mount namespace of its own.
        if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("true")}) != 0)
            QSKIP("no mount namespace here");
        const QString mount = dir.filePath(QStringLiteral("full"));
        QVERIFY(QDir().mkpath(mount));
        QStringList quoted;
        for (const QString &a : std::as_const(command))
            quoted << u'\'' + a + u'\'';
        // Mounts 64 KiB of tmpfs, puts an old report in it, runs the program, then lists the
        // folder and prints the old report to stderr, exiting with the program's status.
        const QString script = QStringLiteral("mount -t tmpfs -o size=64k tmpfs '%1' && printf old >'%1/report.pdf' && "
                                              "'%2' %3; status=$?; ls -A '%1' >&2; cat '%1/report.pdf' >&2; exit $status")
                                   .arg(mount, program, quoted.join(u' '));
        QProcess p;
        p.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), script});
        QVERIFY(p.waitForFinished(60000));
        // sh exits with the status saved from the program, so it is compared like any run's.
        r = {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError())};
        // Nothing but the old report is left, and it is whole.
        QVERIFY2(r.err.endsWith(QStringLiteral("\nreport.pdf\nold")), qPrintable(r.err));
    } else if (readOnly) {
        // Root writes in any folder: then the run is another user's.
        QStringList asUser;
        // Root may write anywhere, so the run becomes another user's, and m_dir is opened to
        // others with read and search so that user can reach the log.
        if (geteuid() == 0) {
            asUser = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")};
            QVERIFY(QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                            | QFileDevice::ReadOther | QFileDevice::ExeOther));
        }
        // The old report is writable by everyone, so only the folder's permissions stop the
        // program.
        const auto all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther | QFileDevice::WriteOther;
        QVERIFY(previous.setPermissions(all));
        QVERIFY(bad.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadOther));
        // Readable and searchable, not writable, for owner and others: no file can be made in the
        // folder.
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                      | QFileDevice::ExeOther));
        r = run(command, QStringLiteral("C.UTF-8"), {}, asUser);
        // Write is given back to the owner so QTemporaryDir can remove the folder.
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    } else {
        r = run(command, QStringLiteral("C.UTF-8"));
    }
    QCOMPARE(r.status, 2);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // Every row, whatever failed, leaves the old report byte for byte.
    QCOMPARE(contents(old), QByteArray("the report of last month"));
    if (QFileInfo::exists(device))
        QVERIFY2(!QFileInfo(device).isFile(), "the device was replaced by a file");
    // QDir::Files lists neither folders nor device nodes, so exactly these two regular files must
    // remain: nothing new was left beside them.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({QStringLiteral("bad.ini"), QStringLiteral("report.pdf")}));
}

void ReportCommandTest::logsAsTheyAre_data()
{
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("absent");
    // Drops the third reading, for records made before the rebuild.
    auto two = [](qint64 t) {
        std::vector<float> r = readings(december)(t);
        r.pop_back();
        return r;
    };
    // The clock put back an hour at 00:29 on the 2nd: 23:31 to 00:29 twice.
    QTest::newRow("clock set back, en_US")
        << u"en_US.UTF-8"_s << LogMaker(QLocale(u"en_US"_s)).add(at(0, 0), at(1, 0, 30), 60, readings(december)).add(at(0, 23, 31), at(3, 0), 60, readings(december)).bytes()
        << QStringList{u"The clock was set back: some times come twice"_s, u"Clock set back: the times go back"_s,
                       u"12/2/2026 12:29:00 AM"_s, u"12/1/2026 11:31:00 PM"_s, u"0:58:00"_s}
        << QStringList{};
    // The logger off from 10:00 to 13:00 on the 1st; the readings either
    // side are alike, as with 1/16 °C steps they often are.
    auto alike = [](qint64 t) { return t == at(0, 9, 59) || t == at(0, 13) ? std::vector<float>{-20.5f, 4.5f, 4.5f} : readings(december)(t); };
    // The three-hour gap must be reported, while the equal values either side of it must not make
    // a flat run.
    QTest::newRow("logger outage, de_DE")
        << u"de_DE.UTF-8"_s << LogMaker(QLocale(u"de_DE"_s)).add(at(0, 0), at(0, 10), 60, alike).add(at(0, 13), at(3, 0), 60, alike).bytes()
        << QStringList{u"Gaps in detail"_s} << QStringList{u"Flat runs in detail"_s};
    // The logger rebuilt at noon on the 2nd with a third sensor.
    QTest::newRow("a sensor added, en_US")
        << u"en_US.UTF-8"_s << LogMaker(QLocale(u"en_US"_s)).add(at(0, 0), at(1, 12), 60, two).add(at(1, 12), at(3, 0), 60, readings(december)).bytes()
        << QStringList{u"Readings per record"_s, u"3 from 12/2/2026 12:00:00 PM (line 2161), 2 before"_s, u"No records in this period."_s}
        << QStringList{};
}

void ReportCommandTest::logsAsTheyAre()
{
    QFETCH(QString, environment);
    QFETCH(QByteArray, log);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, absent);
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    // Shared by all rows; the log is truncated and rewritten each time.
    const QString path = m_dir.filePath(QStringLiteral("edge.txt")), out = m_dir.filePath(QStringLiteral("edge.pdf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(log) == log.size());
    file.close();
    // No --locale, so the environment's locale formats the dates the row expects.
    const Run r = run({u"--report"_s, u"pdf"_s, u"--site"_s, m_dir.filePath(u"lab-a.ini"_s), path, u"-o"_s, out}, environment);
    // Every line is a record: none is skipped.
    QVERIFY2(r.status == 0 && !r.err.contains(u"skipped"_s), qPrintable(r.err));
    const QString text = tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), out, QStringLiteral("-")});
    for (const QString &e : expected)
        QVERIFY2(text.contains(e), qPrintable(e + u"\n" + text));
    for (const QString &a : absent)
        QVERIFY2(!text.contains(a), qPrintable(a));
}

void ReportCommandTest::events_data()
{
    // SITE also stands for the lab-a site file.
    QTest::addColumn<QStringList>("args"); // LOG, JOURNAL and OUT stand for theirs
    QTest::addColumn<int>("status");
    QTest::addColumn<QList<int>>("seqs"); // the rows' seq
    QTest::addColumn<QString>("message");
    const QStringList report{u"--report"_s, u"events"_s, u"--site"_s, u"SITE"_s};
    // --site alone finds lab-a.journal under XDG_STATE_HOME, as initTestCase placed it.
    QTest::newRow("the whole journal, found as the bridge finds it")
        << report + QStringList{u"LOG"_s, u"-o"_s, u"OUT"_s} << 0 << QList<int>{1, 3, 4, 5, 6, 7, 8} << QString();
    // On New York's 2nd: raised at 10:02, cleared at 11:31, acknowledged at 11:47, seq 3 to 5.
    QTest::newRow("the 2nd, New York's day; the journal named")
        << QStringList{u"--report=events"_s, u"--journal"_s, u"JOURNAL"_s, u"--from"_s, u"2026-12-02"_s, u"--to"_s,
                       u"2026-12-02"_s, u"LOG"_s, u"-o"_s, u"OUT"_s}
        << 0 << QList<int>{3, 4, 5} << QString();
    // Nothing happened on the 4th or 5th, so status 0 and the header alone.
    QTest::newRow("a quiet day: the header alone")
        << report + QStringList{u"--from"_s, u"2026-12-04"_s, u"--to"_s, u"2026-12-05"_s, u"LOG"_s, u"-o"_s, u"OUT"_s} << 0
        << QList<int>{} << QString();
    // The journal's first event is on the 1st and its last, the stop, on the 6th.
    QTest::newRow("a range before the journal")
        << report + QStringList{u"--to"_s, u"2026-11-30"_s, u"LOG"_s, u"-o"_s, u"OUT"_s} << 2 << QList<int>{}
        << u"no events up to 2026-11-30: the journal's events are from 2026-12-01 to 2026-12-06"_s;
    // Writing the report over the journal is refused, for events and for a PDF alike.
    QTest::newRow("the journal as output") << report + QStringList{u"LOG"_s, u"-o"_s, u"JOURNAL"_s} << 2 << QList<int>{}
                                           << u"lab-a.journal is the journal itself"_s;
    QTest::newRow("a PDF report over the journal it is checked against")
        << QStringList{u"--report"_s, u"pdf"_s, u"--locale"_s, u"en_US"_s, u"--site"_s, u"SITE"_s, u"LOG"_s, u"-o"_s, u"JOURNAL"_s}
        << 2 << QList<int>{}
        << u"lab-a.journal is the journal itself"_s;
    QTest::newRow("no site, no journal") << QStringList{u"--report"_s, u"events"_s, u"LOG"_s} << 2 << QList<int>{}
                                         << u"give --journal FILE or --site FILE"_s;
}

void ReportCommandTest::events()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QList<int>, seqs);
    QFETCH(QString, message);
    const QString log = writeLog(QLocale(u"en_US"_s), u"records-events.txt"_s);
    const QString journal = m_dir.filePath(u"state/Kestrin-3/lab-a.journal"_s);
    const QString out = m_dir.filePath(u"events.csv"_s);
    // Removes the last row's output so it cannot pass for this row's.
    QFile::remove(out);
    // No run, failing or not, may change the journal by a byte.
    const QByteArray before = contents(journal);
    for (QString &a : args)
        a = a == u"LOG" ? log : a == u"JOURNAL" ? journal : a == u"OUT" ? out : a == u"SITE" ? m_dir.filePath(u"lab-a.ini"_s) : a;
    // German environment; the CSV still writes 8.0625 with a point.
    const Run r = run(args, u"de_DE.UTF-8"_s);
    QCOMPARE(r.status, status);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QCOMPARE(contents(journal), before);
    if (status != 0)
        return;
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    // CR LF rows; the final CR LF leaves an empty last piece.
    const QStringList lines = QString::fromUtf8(contents(out)).split(u"\r\n"_s);
    QCOMPARE(lines.first(), u"seq,time,event,alarm,sensor,name,kind,value,limit,user,via,comment"_s);
    QCOMPARE(lines.last(), QString());
    QList<int> rows;
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        const QStringList f = fields(lines[i]);
        QCOMPARE(f.size(), 12);
        rows << f[0].toInt();
        if (f[2] == u"raised" && f[3] == u"3:high")
            QCOMPARE(f.mid(1), QStringList({u"2026-12-02T15:02:00.120Z"_s, u"raised"_s, u"3:high"_s, u"3"_s, u"Vaccines"_s,
                                            u"high"_s, u"8.0625"_s, u"7.95"_s, {}, {}, {}}));
        if (f[2] == u"acknowledged")
            QCOMPARE(f.mid(9), QStringList({u"alice"_s, u"viewer"_s, u"door was open, \"closed\" at 10:40"_s}));
    }
    QCOMPARE(rows, seqs);
}

void ReportCommandTest::calibratedAndFaults_data()
{
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QByteArray>("site"); // what follows [sensor.2]'s rom and name
    QTest::addColumn<RawReadings>("set"); // sensor 2's logged readings at those times
    // Field numbers follow the CSV header: 3 records, 4 coverage_percent, 5 min, 7 max, 8
    // max_time, 13 offset_applied, 14 calibration_due, 15 faults; "13=" asks for an empty field.
    QTest::addColumn<QStringList>("csv");      // "2026-12-02 2 7=5.5": a day's row of a sensor, field 7
    QTest::addColumn<QStringList>("expected"); // in the PDF's text
    QTest::addColumn<QStringList>("absent");
    using Set = RawReadings;
    const QStringList none;
    // Sensor 2 reads 4.5 and 5.5 by turns.
    QTest::newRow("power-on 85 at the log's start")
        << u"en_US.UTF-8"_s << QByteArray() << Set{{at(0, 0), 85}} << QStringList{u"2026-12-01 2 3=1440 7=5.5 15=1"_s}
        << QStringList{u"Faults 1, left out of every figure"_s, u"Maximum 5.5 °C"_s}
        << QStringList{u"85 °C at"_s};
    QTest::newRow("power-on 85 at the log's end")
        << u"de_DE.UTF-8"_s << QByteArray() << Set{{at(2, 23, 59), 85}} << QStringList{u"2026-12-03 2 3=1440 7=5.5 15=1"_s}
        << QStringList{u"1, left out of every figure"_s} << QStringList{u"85 °C um"_s};
    // Both at 03:00 and 03:01 on the 2nd are faults; the 1st has none.
    QTest::newRow("two power-on readings in a row")
        << u"en_US.UTF-8"_s << QByteArray() << Set{{at(1, 3, 0), 85}, {at(1, 3, 1), 85}}
        << QStringList{u"2026-12-02 2 3=1440 7=5.5 15=2"_s, u"2026-12-01 2 15=0"_s} << QStringList{u"2, left out of every figure"_s}
        << QStringList{u"85 °C at"_s};
    // Between readings of 84.5 the two 85s are taken as real: the maximum is 85 at 03:01 and there
    // is no fault.
    QTest::newRow("a warm sensor at 85 for real")
        << u"en_US.UTF-8"_s << QByteArray() << Set{{at(1, 3, 0), 84.5f}, {at(1, 3, 1), 85}, {at(1, 3, 2), 85}, {at(1, 3, 3), 84.5f}}
        << QStringList{u"2026-12-02 2 3=1440 7=85 8=2026-12-02T03:01:00%1 15=0"_s.arg(isoOffset(at(1, 3)))}
        << QStringList{u"85 °C at 12/2/2026 3:01:00 AM"_s} << QStringList{u"left out of every figure"_s};
    // Both are faults, so minimum and maximum stay 4.5 and 5.5.
    QTest::newRow("out of range: -127 and 125.5")
        << u"en_US.UTF-8"_s << QByteArray() << Set{{at(1, 5, 0), -127}, {at(1, 5, 1), 125.5f}}
        << QStringList{u"2026-12-02 2 3=1440 5=4.5 7=5.5 15=2"_s} << QStringList{u"2, left out of every figure"_s}
        << QStringList{u"-127"_s, u"125.5"_s};
    const QByteArray certified = "offset = -0.12\ncertificate = CAL-2026-0311\ncalibrated = 2026-03-01\n";
    // -0.12 moves 4.5 to 4.38 and 5.5 to 5.38, so "4.5 °C" must appear nowhere on sensor 2's
    // pages.
    QTest::newRow("an offset and its certificate, en_US")
        << u"en_US.UTF-8"_s << certified + "calibration_due = 2027-03-01\n" << Set{}
        << QStringList{u"2026-12-02 2 5=4.38 7=5.38 13=-0.12 14=2027-03-01 15=0"_s}
        << QStringList{u"offset -0.12 °C, applied to every figure"_s, u"CAL-2026-0311"_s, u"Calibrated 3/1/2026"_s,
                       u"Calibration due 3/1/2027"_s, u"Minimum 4.38 °C"_s}
        << QStringList{u"overdue"_s, u"4.5 °C"_s};
    QTest::newRow("an offset and its certificate, de_DE")
        << u"de_DE.UTF-8"_s << certified + "calibration_due = 2027-03-01\n" << Set{}
        << QStringList{u"2026-12-02 2 5=4.38 7=5.38 13=-0.12"_s}
        << QStringList{u"offset -0,12 °C"_s, u"CAL-2026-0311"_s, u"5,38 °C"_s} << QStringList{u"overdue"_s};
    // The expected figures are the readings less 0.5: 4.5 gives 4 and 5.5 gives 5, with no offset
    // or due date in the CSV.
    QTest::newRow("points, no offset in the CSV")
        << u"en_US.UTF-8"_s << QByteArray("points = 0:0.5, 10:10.5\n") << Set{}
        << QStringList{u"2026-12-02 2 5=4 7=5 13= 14="_s} << QStringList{u"2 points, applied to every figure"_s} << none;
    // 2026-11-20 to 12/1 is 11 days and to 12/3 is 13.
    QTest::newRow("a calibration overdue")
        << u"en_US.UTF-8"_s << certified + "calibration_due = 2026-11-20\n" << Set{}
        << QStringList{u"2026-12-01 2 14=2026-11-20"_s}
        << QStringList{u"Calibration overdue: due 11/20/2026, 11 days overdue on 12/1/2026."_s,
                       u"Calibration overdue: due 11/20/2026, 13 days overdue on 12/3/2026."_s}
        << none;
    // The log ends a minute before midnight on the 3rd: 99.93 %.
    QTest::newRow("a day below min_coverage")
        << u"en_US.UTF-8"_s << QByteArray("[report]\nmin_coverage = 99.95\n") << Set{} << QStringList{u"2026-12-03 2 4=99.93"_s}
        << QStringList{u"Coverage on 12/3/2026 is 99.93 %, below the 99.95 % asked for."_s}
        << QStringList{u"Coverage on 12/2/2026"_s};
    QTest::newRow("every day covered: nothing said")
        << u"en_US.UTF-8"_s << QByteArray() << Set{} << QStringList{} << none << QStringList{u"Coverage on"_s};
}

void ReportCommandTest::calibratedAndFaults()
{
    QFETCH(QString, environment);
    QFETCH(QByteArray, site);
    QFETCH(RawReadings, set);
    QFETCH(QStringList, csv);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, absent);
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    const QString path = m_dir.filePath(u"faults.txt"_s), sitePath = m_dir.filePath(u"calibrated.ini"_s);
    const QLocale locale(environment.section(u'.', 0, 0));
    // The three sensors' usual readings, with sensor 2's replaced at the row's times.
    const QByteArray log = LogMaker(locale).add(at(0, 0), at(3, 0), 60, [&](qint64 t) {
        std::vector<float> r = readings(december)(t);
        for (const auto &[when, value] : set)
            if (when == t)
                r[1] = value;
        return r;
    }).bytes();
    // The row's lines go right after Cold room's name, so they land in [sensor.2] unless they open
    // a section.
    const QByteArray siteFile = QByteArray(siteText).replace(QByteArray("name = Cold room\n"), QByteArray(QByteArray("name = Cold room\n") + site));
    // Truncated because every row writes the same two paths.
    for (const auto &[name, bytes] : {std::pair{path, log}, std::pair{sitePath, siteFile}}) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size());
    }
    const QString csvOut = m_dir.filePath(u"faults.csv"_s), pdfOut = m_dir.filePath(u"faults.pdf"_s);
    // The same log and site file go to both formats; neither run may print anything, as this log
    // has no line that is no record.
    for (const QString &format : {u"csv"_s, u"pdf"_s}) {
        const Run r = run({u"--report"_s, format, u"--site"_s, sitePath, path, u"-o"_s, format == u"csv" ? csvOut : pdfOut},
                          environment);
        QVERIFY2(r.status == 0 && r.err.isEmpty(), qPrintable(r.err));
    }
    QMap<QString, QStringList> rows; // "day sensor" -> fields
    for (const QByteArray &line : contents(csvOut).split('\n')) {
        // trimmed() drops the CR; the header and the empty last line go in under keys no row looks
        // up.
        const QStringList f = fields(QString::fromUtf8(line.trimmed()));
        rows.insert(f[0].left(10) + u' ' + f.value(1), f);
    }
    for (const QString &want : csv) {
        const QStringList parts = want.split(u' ');
        const QStringList row = rows.value(parts[0] + u' ' + parts[1]);
        QVERIFY2(!row.isEmpty(), qPrintable(want));
        for (const QString &field : parts.mid(2))
            QVERIFY2(row.value(field.section(u'=', 0, 0).toInt()) == field.section(u'=', 1),
                     qPrintable(want + u"\n" + row.join(u',')));
    }
    const QString text = tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdfOut, QStringLiteral("-")});
    QString sensor2; // the second sensor's pages
    // pdftotext separates pages with form feeds; only pages headed by sensor 2 are kept.
    for (const QString &page : text.split(u'\f'))
        if (page.contains(u"2 Cold room"_s))
            sensor2 += page;
    // -layout pads columns with runs of spaces, so they are made single to match the expected
    // strings.
    sensor2.replace(QRegularExpression(u" +"_s), u" "_s); // the columns' spacing is the layout's
    for (const QString &e : expected)
        QVERIFY2(sensor2.contains(e), qPrintable(e + u"\n" + sensor2));
    for (const QString &a : absent)
        QVERIFY2(!sensor2.contains(a), qPrintable(a + u"\n" + sensor2));
}

// No GUI application object: the PDFs are made by the separate program.
QTEST_GUILESS_MAIN(ReportCommandTest)
#include "reportcommand_test.moc"
