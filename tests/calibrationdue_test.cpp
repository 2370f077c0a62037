/*
 * Checks calibration-due notices from AlarmLife, ticked at chosen local times. Fakes serves as
 * clock, log, notifier and launcher, with a real journal and a mail server nobody answers on. Each
 * notice (30 days before, on the day, or overdue) is expected once on the log, once as a
 * notification, once to the on-alarm command and once in the journal. This holds across restarts
 * on the same journal too. exposesTheDueMidnight checks that a new Bridge's snapshot gives each
 * sensor's due date as the epoch seconds of its local midnight.
 */
#include "alarmannouncer.h"
#include "alarmlife.h"
#include "alarmmail.h"
#include "bridge.h"
#include "alarmplatform.h"
#include "bridgestatus.h"
#include "journalwriter.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

using namespace Qt::StringLiterals;

using namespace kestrin;

namespace {

struct Fakes final : Clock, MessageLog, DesktopNotifier, CommandLauncher
{
    qint64 utc = 0;
    QStringList lines;
    QStringList notified;
    QStringList launched; // KESTRIN_KIND/KESTRIN_STATE/KESTRIN_DUE
    qint64 utcSeconds() const override { return utc; }
    // monotonicSeconds follows utc, so setting utc moves both clocks together.
    double monotonicSeconds() const override { return double(utc); }
    void write(const QString &line) override { lines << line; }
    void notify(const QString &summary, const QString &, bool, bool) override { notified << summary; }
    void launch(const QString &, const QMap<QString, QString> &env) override
    {
        // Keeps only three environment variables, slash-joined, which tellsOnce compares as
        // kind/state/due date.
        launched << env.value(QStringLiteral("KESTRIN_KIND")) + u'/' + env.value(QStringLiteral("KESTRIN_STATE")) + u'/'
                + env.value(QStringLiteral("KESTRIN_DUE"));
    }
};

BridgeSettings settings()
{
    BridgeSettings s;
    s.site = QStringLiteral("lab-a");
    s.onAlarm = QStringLiteral("/usr/bin/true");
    s.email = QStringList{QStringLiteral("alice@lab-a.example")};
    SensorSettings freezer;
    freezer.number = 1;
    freezer.rom = QStringLiteral("9C000000B4A89828");
    freezer.name = QStringLiteral("Gefrierschrank 2");
    freezer.calibrationDue = QDate(2027, 3, 1);
    SensorSettings fridge = freezer; // due later: told nothing
    fridge.number = 2;
    fridge.name.clear();
    fridge.calibrationDue = QDate(2027, 6, 1);
    s.sensors = {freezer, fridge};
    return s;
}

// The local midnight by the C library, not by Qt.
qint64 localMidnight(int year, int month, int day)
{
    // tm_isdst = -1 lets mktime decide whether daylight saving is in force on that day, so the
    // result is the zone's real midnight.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_isdst = -1;
    return qint64(std::mktime(&tm));
}

} // namespace

class CalibrationDueTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tellsOnce_data();
    void tellsOnce();
    void exposesTheDueMidnight();
};

// Each step: a local time the bridge looks at, or "restart" (a new bridge on
// the same journal). `told` is every calibration line on stderr, in order.
void CalibrationDueTest::tellsOnce_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("told");
    const QString soon = QStringLiteral("calibration due in %1: sensor 1 \"Gefrierschrank 2\" is due for calibration on 2027-03-01");
    // One second before midnight the date is 31 days away and nothing is told. At midnight it is
    // 30 days away, and the notice comes once; later steps and a restart add nothing. The same
    // holds for the day itself.
    QTest::newRow("30 days before and on the day, from their midnights, not again after a restart")
        << QStringList{u"2027-01-29T23:59:59"_s, u"2027-01-30T00:00:00"_s, u"2027-01-30T09:00:00"_s, u"restart"_s, u"2027-02-20T09:00:00"_s,
                       u"2027-02-28T23:59:59"_s, u"2027-03-01T00:00:00"_s, u"restart"_s, u"2027-03-02T10:00:00"_s}
        << QStringList{soon.arg(QStringLiteral("30 days")),
                       QStringLiteral("calibration due today: sensor 1 \"Gefrierschrank 2\" is due for calibration on 2027-03-01")};
    // Ten days out, the early notice is still told, with the real distance, and not again after
    // the restart.
    QTest::newRow("first started 10 days before")
        << QStringList{u"2027-02-19T08:00:00"_s, u"restart"_s, u"2027-02-27T08:00:00"_s} << QStringList{soon.arg(QStringLiteral("10 days"))};
    QTest::newRow("first started after the day: overdue, told once, the earlier notice never")
        << QStringList{u"2027-03-04T08:00:00"_s, u"restart"_s, u"2027-03-05T08:00:00"_s}
        << QStringList{QStringLiteral("calibration overdue by 3 days: sensor 1 \"Gefrierschrank 2\" was due for calibration on 2027-03-01")};
}

void CalibrationDueTest::tellsOnce()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, told);
    QTemporaryDir dir;
    const BridgeSettings s = settings();
    Fakes fakes;
    // The announcer outlives restarts; only mail, journal and AlarmLife are rebuilt.
    AlarmAnnouncer announcer(s, fakes, fakes, fakes);
    std::unique_ptr<JournalWriter> journal;
    std::unique_ptr<AlarmLife> life;
    // A mail server that is not there: each mail's first failure is journaled.
    std::unique_ptr<AlarmMail> mail;
    // life is reset first because it holds raw pointers to the journal and mail that are replaced
    // next. Destroying those under a live life would leave it dangling.
    const auto start = [&] {
        life.reset();
        mail = std::make_unique<AlarmMail>(s, MailServer{"smtp://127.0.0.1:1", u"kestrin@lab-a.example"_s, {}, {}, {}});
        journal = std::make_unique<JournalWriter>(dir.filePath(QStringLiteral("lab-a.journal")), s.site);
        // A false result from open() is taken as the journal opening.
        QVERIFY(!journal->open());
        life = std::make_unique<AlarmLife>(s, fakes, fakes, announcer, journal.get(), mail.get());
        // restore runs on every start, against the journal the earlier life wrote; the rows expect
        // nothing told twice across it.
        life->restore();
    };
    start();
    for (const QString &step : steps) {
        if (step == QLatin1String("restart")) {
            start();
            continue;
        }
        const QDateTime local = QDateTime::fromString(step, Qt::ISODate);
        QVERIFY(local.isValid());
        // ISO text without an offset reads as local time, so utc is that local moment's epoch
        // seconds, and the steps follow the machine's zone as localMidnight does.
        fakes.utc = local.toSecsSinceEpoch();
        life->tick();
        // The rows expect one "e-mail not sent" line per calibration line. Waiting for them keeps
        // one step's mail failure from arriving during the next.
        const qsizetype mails = fakes.lines.filter(u"calibration"_s).size();
        QTRY_COMPARE(fakes.lines.filter(u"e-mail not sent"_s).size(), mails);
    }
    QCOMPARE(fakes.lines.filter(QStringLiteral("calibration")), told);
    QCOMPARE(fakes.notified, QStringList(told.size(), QStringLiteral("Kestrin-3 lab-a: calibration due")));
    QStringList launched;
    // A line with " in " is the early notice, state soon; today and overdue both go out as due.
    for (const QString &line : told)
        launched << QStringLiteral("calibration_due/%1/2027-03-01").arg(line.contains(QLatin1String(" in ")) ? u"soon"_s : u"due"_s);
    QCOMPARE(fakes.launched, launched);
    QFile file(journal->path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // One calibration-due event per told line, counted over the whole journal, restarts included.
    QCOMPARE(file.readAll().count("\"event\":\"calibration-due\""), told.size());
}

void CalibrationDueTest::exposesTheDueMidnight()
{
    Fakes fakes;
    const BridgeSettings s = settings();
    AlarmAnnouncer announcer(s, fakes, fakes, fakes);
    BridgeStatus status;
    Bridge bridge(s, QStringLiteral("records.txt"), status, fakes, fakes, announcer);
    const BridgeSnapshotPtr snapshot = status.snapshot();
    QCOMPARE(snapshot->sensors[0].calibrationDueUtc, std::optional<qint64>(localMidnight(2027, 3, 1)));
    QCOMPARE(snapshot->sensors[1].calibrationDueUtc, std::optional<qint64>(localMidnight(2027, 6, 1)));
}

QTEST_GUILESS_MAIN(CalibrationDueTest)
#include "calibrationdue_test.moc"
