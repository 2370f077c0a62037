/*
 * Drives AlarmBook, which turns AlarmEngine's events into notices for people and lines in a
 * chained journal, through scripted runs of records, ticks, acknowledgements, tests and restarts.
 * Each run is checked three ways: the notices told, the journal's events with JournalChain::check
 * on the whole file, and the alarms the book still lists. A restart rebuilds writer, book and
 * engine on the same file, restores the book from it, replays past readings as history and settles
 * the book against the engine, so whatever must carry over has to come back from the journal. Two
 * further tests cover the comment limit and events that wait while the disk refuses writes.
 */
#include "alarmbook.h"
#include "alarmengine.h"
#include "alarmplatform.h"
#include "journalchain.h"
#include "journalwriter.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

#include <sys/resource.h>

using namespace kestrin;

namespace {

// Collects every message-log line so a test can see that something was reported.
class Lines final : public MessageLog
{
public:
    void write(const QString &line) override { lines << line; }
    QStringList lines;
};

// Renders a notice as "state id [+escalate_to] [by user] @utc", for example "acknowledged 1:high
// by alice @200". A test notice names no alarm, so it is just "test alice".
QByteArray describe(const AlarmNotice &n)
{
    QByteArray text = noticeStateName(n.state).toUtf8();
    if (n.state == AlarmNotice::State::Test)
        return text + ' ' + n.user.toUtf8();
    text += ' ' + AlarmBook::alarmId(n.event.kind, n.event.sensor).toUtf8();
    if (n.escalated)
        text += " +escalate_to";
    if (!n.user.isEmpty())
        text += " by " + n.user.toUtf8();
    return text + " @" + QByteArray::number(n.event.utc);
}

// "event alarm" of each journal line from the n-th on, "started" as it is.
QByteArrayList journalEvents(const QByteArray &journal)
{
    QByteArrayList events;
    for (const QByteArray &line : journal.split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        // Anything that is not a non-empty JSON object is skipped, such as the empty piece after
        // the final newline.
        if (o.isEmpty())
            continue;
        QByteArray text = o.value(QLatin1StringView("event")).toString().toUtf8();
        if (o.contains(QLatin1StringView("alarm")))
            text += ' ' + o.value(QLatin1StringView("alarm")).toString().toUtf8();
        if (o.contains(QLatin1StringView("comment")))
            text += " \"" + o.value(QLatin1StringView("comment")).toString().toUtf8() + '"';
        events << text;
    }
    return events;
}

} // namespace

class AlarmBookTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sequences_data();
    void sequences();
    void comments_data();
    void comments();
    void waitsForTheDisk();
};

// Sensor 1: high 25, hysteresis 0.5, delay 2, renotify 10,
// escalate_after 30 (minutes). Steps, in order; times in seconds, both clocks:
//   rT=V      a record stamped T arriving at T
//   hT=V      a record written while the bridge is down
//   at T      a tick at T
//   ack T ID  acknowledged at T by alice, comment "done"
//   test T    a test by alice
//   restart T the bridge ends and starts again at T on the same journal,
//             reading what the log holds as history
//   restartT~D  the same, with the wall clock set D seconds off while it
//             was stopped (the notices' @ is the wall clock)
void AlarmBookTest::sequences_data()
{
    // NaN leaves warn_high unset; 20 gives the warning rows a threshold below high 25.
    QTest::addColumn<double>("warnHigh"); // NaN: none
    QTest::addColumn<QByteArray>("steps");
    QTest::addColumn<QByteArrayList>("notices");
    QTest::addColumn<QByteArrayList>("journal");
    QTest::addColumn<QByteArray>("open"); // the alarms listed at the end: "id state ack"

    // 26 at 0 and 60 raises at 60. Then 24.4 is below 25 minus 0.5, so it clears at 120, and the
    // acknowledgement at 200 closes it, leaving nothing listed.
    QTest::newRow("raised after the delay, cleared below the hysteresis, open until acknowledged")
        << qQNaN() << QByteArray("r0=26 r60=26 r120=24.4 ack200:1:high")
        << QByteArrayList{"raised 1:high @60", "cleared 1:high @120", "acknowledged 1:high by alice @200"}
        << QByteArrayList{"raised 1:high", "cleared 1:high", "acknowledged 1:high \"done\""} << QByteArray("");
    // 24.6 lies within the 0.5 hysteresis and holds the alarm; 24.5 reaches 25 - 0.5 and clears it
    // at 180.
    QTest::newRow("hysteresis holds the alarm; the clear is listed unacknowledged")
        << qQNaN() << QByteArray("r0=26 r60=26 r120=24.6 r180=24.5")
        << QByteArrayList{"raised 1:high @60", "cleared 1:high @180"}
        << QByteArrayList{"raised 1:high", "cleared 1:high"} << QByteArray("1:high cleared unacknowledged");
    // Ten minutes after the raise at 60 is 660, so the tick at 659 tells nothing and the one at
    // 660 reminds. At 1860, 30 minutes after the raise, the step is an escalation instead, and
    // later reminders carry +escalate_to.
    QTest::newRow("reminded every renotify minutes, escalated at escalate_after")
        << qQNaN() << QByteArray("r0=26 r60=26 at659 at660 at1260 at1860 at2460")
        << QByteArrayList{"raised 1:high @60", "reminded 1:high @660", "reminded 1:high @1260",
                          "escalated 1:high +escalate_to @1860", "reminded 1:high +escalate_to @2460"}
        << QByteArrayList{"raised 1:high", "reminded 1:high", "reminded 1:high", "escalated 1:high", "reminded 1:high"}
        << QByteArray("1:high raised unacknowledged");
    QTest::newRow("acknowledged before the clear: no reminder, and gone at the clear")
        << qQNaN() << QByteArray("r0=26 r60=26 ack120:1:high at2000 r2100=24")
        << QByteArrayList{"raised 1:high @60", "acknowledged 1:high by alice @120", "cleared 1:high by alice @2100"}
        << QByteArrayList{"raised 1:high", "acknowledged 1:high \"done\"", "cleared 1:high"} << QByteArray("");
    // After the clear at 120 no reminder comes at 1200, but the still unacknowledged alarm
    // escalates at 1860.
    QTest::newRow("a cleared alarm is not reminded, but escalated unacknowledged")
        << qQNaN() << QByteArray("r0=26 r60=26 r120=24 at1200 at1860")
        << QByteArrayList{"raised 1:high @60", "cleared 1:high @120", "escalated 1:high +escalate_to @1860"}
        << QByteArrayList{"raised 1:high", "cleared 1:high", "escalated 1:high"}
        << QByteArray("1:high cleared unacknowledged");
    // One id at 300 acknowledges both the cleared first alarm and the raised second one, with one
    // notice and one journal line each.
    QTest::newRow("a raise after a clear is a new alarm; ack takes both")
        << qQNaN() << QByteArray("r0=26 r60=26 r120=24 r180=26 r240=26 ack300:1:high")
        << QByteArrayList{"raised 1:high @60", "cleared 1:high @120", "raised 1:high @240",
                          "acknowledged 1:high by alice @300", "acknowledged 1:high by alice @300"}
        << QByteArrayList{"raised 1:high", "cleared 1:high", "raised 1:high", "acknowledged 1:high \"done\"",
                          "acknowledged 1:high \"done\""}
        << QByteArray("1:high raised acknowledged");
    // A warning is journaled as warning and warning-cleared; the ticks at 1000 and 2000 tell
    // nothing.
    QTest::newRow("a warning is told once, never reminded nor escalated")
        << 20.0 << QByteArray("r0=21 r60=21 at1000 at2000 r2100=19.5")
        << QByteArrayList{"raised 1:warn_high @60", "cleared 1:warn_high @2100"}
        << QByteArrayList{"warning 1:warn_high", "warning-cleared 1:warn_high"} << QByteArray("");
    // The restart at 300 restores the acknowledgement from the journal, so no reminder comes at
    // 2000 and the clear at 2100 is still told by alice.
    QTest::newRow("a restart neither raises again nor forgets the acknowledgement")
        << qQNaN() << QByteArray("r0=26 r60=26 ack120:1:high restart300 at2000 r2100=24")
        << QByteArrayList{"raised 1:high @60", "acknowledged 1:high by alice @120", "cleared 1:high by alice @2100"}
        << QByteArrayList{"raised 1:high", "acknowledged 1:high \"done\"", "cleared 1:high"} << QByteArray("");
    // The reminder stays due at 660, counted from the raise at 60, not ten minutes after the
    // restart at 300.
    QTest::newRow("a restart keeps reminding an unacknowledged alarm on its own time")
        << qQNaN() << QByteArray("r0=26 r60=26 restart300 at659 at660")
        << QByteArrayList{"raised 1:high @60", "reminded 1:high @660"}
        << QByteArrayList{"raised 1:high", "reminded 1:high"} << QByteArray("1:high raised unacknowledged");
    // Whether the clock went back or the bridge was stopped long cannot be
    // told: the reminder is due at once, escalation after what the journal
    // shows (600 s) and the time since the start.
    QTest::newRow("a restart with the clock set back reminds at once, and counts from then")
        << qQNaN() << QByteArray("r0=26 r60=26 at660 restart700~-600 at701 at1300 at1301 at1899 at1900")
        << QByteArrayList{"raised 1:high @60", "reminded 1:high @660", "reminded 1:high @101", "reminded 1:high @701",
                          "escalated 1:high +escalate_to @1300"}
        << QByteArrayList{"raised 1:high", "reminded 1:high", "clock-behind", "reminded 1:high", "reminded 1:high",
                          "escalated 1:high"}
        << QByteArray("1:high raised unacknowledged");
    // At the restart the wall clock reads 300 + 3600 = 3900, which looks like a stop longer than
    // escalate_after, so the tick at 301 escalates at once, stamped @3901.
    QTest::newRow("a restart with the clock set forward is a long stop: escalated at once")
        << qQNaN() << QByteArray("r0=26 r60=26 restart300~3600 at301")
        << QByteArrayList{"raised 1:high @60", "escalated 1:high +escalate_to @3901"}
        << QByteArrayList{"raised 1:high", "escalated 1:high"} << QByteArray("1:high raised unacknowledged");
    // h120 reaches only the history replayed at the restart. The engine no longer announces high,
    // so the book clears the alarm at the start, 300, and it stays listed as cleared and
    // unacknowledged.
    QTest::newRow("an alarm that ended while the bridge was down is cleared at the start")
        << qQNaN() << QByteArray("r0=26 r60=26 h120=24 restart300")
        << QByteArrayList{"raised 1:high @60", "cleared 1:high @300"}
        << QByteArrayList{"raised 1:high", "cleared 1:high"} << QByteArray("1:high cleared unacknowledged");
    // The warning restored from the journal is not told again; only its clear at 360 is.
    QTest::newRow("a restart after a warning tells it no more")
        << 20.0 << QByteArray("r0=21 r60=21 restart300 r360=19")
        << QByteArrayList{"raised 1:warn_high @60", "cleared 1:warn_high @360"}
        << QByteArrayList{"warning 1:warn_high", "warning-cleared 1:warn_high"} << QByteArray("");
    // Acknowledgements of 1:low and stale name no open alarm and tell nothing; the test is told
    // and journaled, and 1:high stays open.
    QTest::newRow("an acknowledgement of an alarm that is not open changes nothing")
        << qQNaN() << QByteArray("r0=26 r60=26 ack120:1:low ack130:stale test140")
        << QByteArrayList{"raised 1:high @60", "test alice"} << QByteArrayList{"raised 1:high", "test"}
        << QByteArray("1:high raised unacknowledged");
}

void AlarmBookTest::sequences()
{
    QFETCH(double, warnHigh);
    QFETCH(QByteArray, steps);
    QFETCH(QByteArrayList, notices);
    QFETCH(QByteArrayList, journal);
    QFETCH(QByteArray, open);

    BridgeSettings settings;
    settings.site = QStringLiteral("lab-a");
    // No stale alarm is configured, so a tick only reminds or escalates what is already open.
    settings.staleAfterMinutes.reset();
    settings.renotifyMinutes = 10;
    settings.escalateAfterMinutes = 30;
    SensorSettings sensor;
    sensor.number = 1;
    sensor.rom = QStringLiteral("9C000000B4A89828");
    sensor.name = QStringLiteral("Freezer 2");
    sensor.high = 25;
    if (!qIsNaN(warnHigh))
        sensor.warnHigh = warnHigh;
    settings.sensors = {sensor};

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lab-a.journal"));
    Lines log;
    std::vector<std::pair<qint64, float>> records; // the log, for a restart
    std::unique_ptr<JournalWriter> writer;
    std::unique_ptr<AlarmEngine> engine;
    std::unique_ptr<AlarmBook> book;
    std::vector<AlarmNotice> told;
    qint64 skew = 0; // of the wall clock
    // at(t) gives the wall clock t + skew and the monotonic clock t. After restart700~-600 the
    // tick at 701 reads wall 101, the @101 the clock-back row expects. That row escalates at 1900
    // because 600 s shown in the journal plus 1200 s since the start make 30 minutes.
    const auto at = [&](qint64 t) { return AlarmEngine::Moment{t + skew, double(t)}; };
    const auto start = [&](qint64 t) {
        // The book keeps a raw pointer to the writer, so it is destroyed before the old writer is
        // replaced.
        book.reset();
        writer = std::make_unique<JournalWriter>(path, settings.site);
        // open() must return an empty or false result, which means the journal opened.
        QVERIFY(!writer->open());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        book = std::make_unique<AlarmBook>(settings, log, writer.get());
        // The book learns open alarms and acknowledgements from the journal before any reading is
        // replayed.
        book->restore(file.readAll(), at(t));
        engine = std::make_unique<AlarmEngine>(settings, at(t));
        std::vector<AlarmEvent> events;
        // Every reading so far, h steps included, is replayed into the fresh engine at the start
        // time; goLive then yields events for what still stands.
        for (const auto &[stamp, value] : records)
            engine->record(stamp, std::span<const float>(&value, 1), at(t), events);
        engine->goLive(at(t), events);
        for (const AlarmEvent &e : events)
            book->take(e, at(t), told);
        // settle asks, per kind, whether the engine now announces it for sensor index 0. Only high
        // and warn_high are answered, and any other kind reads false, so an alarm the engine no
        // longer announces can be closed at the start.
        book->settle([&](AlarmKind kind, int) {
            const AlarmEngine::Announced &a = engine->announced(0);
            return kind == AlarmKind::High ? a.high : kind == AlarmKind::WarnHigh ? a.warnHigh : false;
        }, at(t), told);
    };
    start(0);
    // Every step except restart, ack, test, at and h is taken as an r record, so those prefixes
    // must be tested first.
    for (const QByteArray &step : steps.split(' ')) {
        std::vector<AlarmEvent> events;
        if (step.startsWith("restart")) {
            const QByteArrayList parts = step.mid(7).split('~');
            // The skew is set before start() so the new clocks use it; with no ~D, value(1) is
            // empty and the skew returns to 0.
            skew = parts.value(1).toLongLong();
            start(parts[0].toLongLong());
        } else if (step.startsWith("ack")) {
            const QByteArrayList parts = step.mid(3).split(':');
            const qint64 t = parts[0].toLongLong();
            // Everything after the time is rejoined as the id, so ack200:1:high names "1:high" and
            // ack130:stale names "stale".
            const QStringList id{QString::fromLatin1(parts.mid(1).join(':'))};
            book->acknowledge(id, QStringLiteral("done"), QStringLiteral("alice"), QStringLiteral("cli"), at(t),
                              told);
        } else if (step.startsWith("test")) {
            const qint64 t = step.mid(4).toLongLong();
            book->test(QStringLiteral("alice"), QStringLiteral("cli"), at(t), told);
        } else if (step.startsWith("at")) {
            const qint64 t = step.mid(2).toLongLong();
            book->tick(at(t), told);
        } else if (step.startsWith('h')) {
            const qsizetype eq = step.indexOf('=');
            records.emplace_back(step.mid(1, eq - 1).toLongLong(), step.mid(eq + 1).toFloat());
        } else {
            const qsizetype eq = step.indexOf('=');
            const qint64 t = step.mid(1, eq - 1).toLongLong();
            const float value = step.mid(eq + 1).toFloat();
            records.emplace_back(t, value);
            // A live record goes to the history and to the engine, and its events go straight to
            // the book at the record's own time.
            engine->record(t, std::span<const float>(&value, 1), at(t), events);
            for (const AlarmEvent &e : events)
                book->take(e, at(t), told);
        }
    }
    QByteArrayList got;
    for (const AlarmNotice &n : told)
        got << describe(n);
    QCOMPARE(got, notices);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The chain must hold even after restarts reopened and appended to the same file.
    QVERIFY(JournalChain::check(bytes).intact());
    QCOMPARE(journalEvents(bytes), journal);

    QByteArrayList listed;
    for (const QJsonValue v : book->listing().value(QLatin1StringView("alarms")).toArray()) {
        const QJsonObject o = v.toObject();
        listed << (o.value(QLatin1StringView("alarm")).toString() + u' ' + o.value(QLatin1StringView("state")).toString()
                   + (o.value(QLatin1StringView("acknowledged")).toBool() ? QStringLiteral(" acknowledged")
                                                                          : QStringLiteral(" unacknowledged")))
                      .toUtf8();
    }
    // An empty listing joins to an empty string, matching the rows with nothing open.
    QCOMPARE(listed.join(", "), open);
}

// A comment as the book takes it from a person, or finds it in a journal
// an older bridge wrote without a limit, and as `alarms` lists it.
// "TEXTxN": TEXT N times.
void AlarmBookTest::comments_data()
{
    QTest::addColumn<QString>("comment");
    QTest::addColumn<bool>("journaled");
    QTest::addColumn<QString>("error");  // empty: taken
    QTest::addColumn<QString>("listed"); // journaled

    // 65536 one-byte letters, exactly the limit.
    const QString x64k(65536, u'x');
    QTest::newRow("64 KiB: taken") << x64k << false << QString() << QString();
    QTest::newRow("a byte more: refused") << x64k + u'x' << false
                                          << QStringLiteral("the comment is 65537 bytes long, more than the 65536 a comment may have")
                                          << QString();
    // ä takes two bytes in UTF-8, so 32768 of them reach 65536 bytes; the limit counts bytes, not
    // letters.
    QTest::newRow("64 KiB of two-byte letters: taken") << QString(32768, u'ä') << false << QString() << QString();
    QTest::newRow("a letter more: refused by its bytes") << QString(32769, u'ä') << false
                                                         << QStringLiteral("the comment is 65538 bytes long, more than the 65536 a comment may have")
                                                         << QString();
    QTest::newRow("control characters: kept as given") << QStringLiteral("door\x1b[2J\r\bclosed") << false << QString() << QString();
    // A line written past the book is read back; the listing keeps the first 65536 bytes and says
    // how many the journal held.
    QTest::newRow("2 MB in an older journal: listed cut") << QString(2097152, u'x') << true << QString()
                                                           << x64k + QStringLiteral(" … [cut here: 2097152 bytes in the journal]");
    // 1 + 40000 × 2 = 80001 bytes. Keeping 1 + 2 × 32767 = 65535 bytes fits, and one more letter
    // would reach 65537, so the cut keeps 32767 letters.
    QTest::newRow("cut between letters, never inside one") << u'x' + QString(40000, u'ä') << true << QString()
                                                            << u'x' + QString(32767, u'ä') + QStringLiteral(" … [cut here: 80001 bytes in the journal]");
}

void AlarmBookTest::comments()
{
    QFETCH(QString, comment);
    QFETCH(bool, journaled);
    QFETCH(QString, error);
    QFETCH(QString, listed);
    BridgeSettings settings;
    settings.site = QStringLiteral("lab-a");
    SensorSettings sensor;
    sensor.number = 1;
    sensor.high = 25;
    settings.sensors = {sensor};
    QTemporaryDir dir;
    JournalWriter writer(dir.filePath(QStringLiteral("lab-a.journal")), settings.site);
    QVERIFY(!writer.open());
    Lines log;
    AlarmBook book(settings, log, &writer);
    std::vector<AlarmNotice> told;
    // Raises 1:high at 60 so there is an open alarm to acknowledge or to restore.
    book.take({AlarmKind::High, true, 1, 26.0f, 60}, {60, 60}, told);
    if (journaled) {
        // The acknowledgement goes straight through the writer, so the book's limit never sees the
        // comment.
        const JournalLine line = JournalLine()
                                     .add(QLatin1StringView("alarm"), "1:high")
                                     .add(QLatin1StringView("user"), "alice")
                                     .add(QLatin1StringView("comment"), comment);
        QVERIFY(!writer.append(QStringLiteral("acknowledged"), line, QDateTime::fromSecsSinceEpoch(70)));
        QFile file(writer.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A second book restored from the file is the one whose listing must show the cut comment.
        AlarmBook restored(settings, log, &writer);
        restored.restore(file.readAll(), {80, 80});
        const QJsonObject alarm = restored.listing().value(QLatin1StringView("alarms")).toArray().at(0).toObject();
        QCOMPARE(alarm.value(QLatin1StringView("comment")).toString(), listed);
    } else {
        const auto done = book.acknowledge({QStringLiteral("1:high")}, comment, QStringLiteral("alice"),
                                           QStringLiteral("cli"), {70, 70}, told);
        // A QString held in the result is the refusal; any other alternative counts as taken,
        // which the test compares as an empty string.
        QCOMPARE(std::holds_alternative<QString>(done) ? std::get<QString>(done) : QString(), error);
        const QJsonObject alarm = book.listing().value(QLatin1StringView("alarms")).toArray().at(0).toObject();
        // A refused comment leaves the alarm with none.
        QCOMPARE(alarm.value(QLatin1StringView("comment")).toString(), error.isEmpty() ? comment : QString());
    }
}

// A journal the disk refuses (a file size limit, as a full disk): the
// events wait in order, nothing half-written stays, and they are written
// at the first tick that can.
void AlarmBookTest::waitsForTheDisk()
{
    // With SIGXFSZ ignored, a write past the file size limit fails with an error instead of ending
    // the process.
    std::signal(SIGXFSZ, SIG_IGN);
    BridgeSettings settings;
    settings.site = QStringLiteral("lab-a");
    SensorSettings sensor;
    sensor.number = 1;
    sensor.high = 25;
    settings.sensors = {sensor};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lab-a.journal"));
    JournalWriter writer(path, settings.site);
    QVERIFY(!writer.open());
    Lines log;
    AlarmBook book(settings, log, &writer);
    std::vector<AlarmNotice> told;
    // "started" is journaled before the limit, so the file's size now is the baseline.
    book.journal(QStringLiteral("started"), JournalLine(), {0, 0});
    const qint64 size = QFileInfo(path).size();

    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit full = saved;
    // The soft limit equals the current size, so no further byte can be appended.
    full.rlim_cur = rlim_t(size);
    ::setrlimit(RLIMIT_FSIZE, &full);
    // The raise and the acknowledgement both fail to write and wait, and the tick at 80 tries
    // again and fails as well.
    book.take({AlarmKind::High, true, 1, 26.0f, 60}, {60, 60}, told);
    book.acknowledge({QStringLiteral("1:high")}, QStringLiteral("done"), QStringLiteral("alice"), QStringLiteral("cli"),
                     {70, 70}, told);
    book.tick({80, 80}, told);
    const qint64 whileFull = QFileInfo(path).size();
    const qint64 waiting = book.journalWaiting();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The file is unchanged, so no partial line from a failed write remains.
    QCOMPARE(whileFull, size);
    QCOMPARE(waiting, 2);
    QCOMPARE(told.size(), 2u); // the people were told all the same
    // Something reaches the message log while the journal refuses writes.
    QVERIFY(!log.lines.isEmpty());

    // With the limit restored, the tick at 90 writes both waiting events, in the order they
    // happened.
    book.tick({90, 90}, told);
    QCOMPARE(book.journalWaiting(), 0);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(JournalChain::check(bytes).intact());
    QCOMPARE(journalEvents(bytes), (QByteArrayList{"started", "raised 1:high", "acknowledged 1:high \"done\""}));
}

QTEST_GUILESS_MAIN(AlarmBookTest)
#include "alarmbook_test.moc"
