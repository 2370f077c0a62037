/*
 * Checks that AlarmAnnouncer turns each alarm event or notice into exactly one stderr line, at
 * most one desktop notification and, when the site names an on_alarm command, one launch of that
 * command. The facts reach the command only through KESTRIN_ environment variables. Recorder
 * implements all three outlets at once and is handed to the announcer three times, so each test
 * reads back what was written, notified and launched. site() gives sensor 1 a name that looks like
 * shell code, to show it arrives verbatim, and gives sensor 2 no name at all.
 */
#include "alarmannouncer.h"
#include "alarmplatform.h"

#include <QTest>

using namespace kestrin;

namespace {

// A notification is flattened to summary|body, plus |urgent and |acknowledge only when those flags
// are set. Tests can then split it on '|' and treat everything after the second field as the flag
// list.
struct Recorder final : MessageLog, DesktopNotifier, CommandLauncher
{
    QStringList lines;
    QStringList notifications;
    QList<QMap<QString, QString>> launched;
    QStringList commands;

    void write(const QString &line) override { lines << line; }
    void notify(const QString &summary, const QString &body, bool urgent, bool acknowledge) override
    {
        notifications << summary + u'|' + body + (urgent ? QStringLiteral("|urgent") : QString())
                + (acknowledge ? QStringLiteral("|acknowledge") : QString());
    }
    // Command and environment are appended together, so index i of commands and launched always
    // describe the same launch.
    void launch(const QString &command, const QMap<QString, QString> &environment) override
    {
        commands << command;
        launched << environment;
    }
};

// Site lab-a with the given on_alarm command, where an empty string means no command. Stale after
// half a minute, which the stale row prints as 0.5 minutes. Sensor 1 has low -30, high -15 and
// silent after 60 minutes; sensor 2 has only a high of 30.5 and no name.
BridgeSettings site(const QString &onAlarm)
{
    BridgeSettings settings;
    settings.site = QStringLiteral("lab-a");
    settings.onAlarm = onAlarm;
    settings.staleAfterMinutes = 0.5;
    SensorSettings freezer;
    freezer.number = 1;
    // A name that would run a command if pasted into a shell; the rows expect it unchanged in the
    // line and in KESTRIN_NAME.
    freezer.name = QStringLiteral("Freezer $(rm -rf ~)");
    freezer.low = -30;
    freezer.high = -15;
    freezer.silentAfterMinutes = 60;
    SensorSettings unnamed;
    unnamed.number = 2;
    unnamed.high = 30.5;
    settings.sensors = {freezer, unnamed};
    return settings;
}

} // namespace

class AlarmAnnouncerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void announces_data();
    void announces();
    void noCommandWithoutOnAlarm();
    void tells_data();
    void tells();
};

void AlarmAnnouncerTest::announces_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("raised");
    QTest::addColumn<int>("sensor");
    QTest::addColumn<double>("value"); // NaN: none
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("environment"); // SENSOR|NAME|VALUE|KIND|STATE
    const QString name = QStringLiteral("Freezer $(rm -rf ~)");
    // Values print in shortest form: -12.5, -29.0625, 0 and 31, with no trailing zeros or decimal
    // point.
    QTest::newRow("high raised") << int(AlarmKind::High) << true << 1 << -12.5
                                 << QStringLiteral("high alarm raised: sensor 1 \"%1\" reads -12.5 °C, above -15 °C").arg(name)
                                 << QStringLiteral("1|%1|-12.5|high|raised").arg(name);
    QTest::newRow("low cleared") << int(AlarmKind::Low) << false << 1 << -29.0625
                                 << QStringLiteral("low alarm cleared: sensor 1 \"%1\" reads -29.0625 °C").arg(name)
                                 << QStringLiteral("1|%1|-29.0625|low|cleared").arg(name);
    QTest::newRow("silent raised") << int(AlarmKind::Silent) << true << 1 << 0.0
                                   << QStringLiteral("silent alarm raised: sensor 1 \"%1\" has read 0 °C for 60 minutes").arg(name)
                                   << QStringLiteral("1|%1|0|silent|raised").arg(name);
    // Without a name the quoted name drops out of the line, while KESTRIN_NAME stays present but
    // empty.
    QTest::newRow("an unnamed sensor") << int(AlarmKind::High) << true << 2 << 31.0
                                       << QStringLiteral("high alarm raised: sensor 2 reads 31 °C, above 30.5 °C")
                                       << QStringLiteral("2||31|high|raised");
    // A stale alarm names no sensor and carries no value, so SENSOR, NAME and VALUE are all empty
    // fields.
    QTest::newRow("stale raised") << int(AlarmKind::Stale) << true << 0 << qQNaN()
                                  << QStringLiteral("stale alarm raised: no new record for 0.5 minutes")
                                  << QStringLiteral("|||stale|raised");
    QTest::newRow("stale cleared") << int(AlarmKind::Stale) << false << 0 << qQNaN()
                                   << QStringLiteral("stale alarm cleared: records arrive again")
                                   << QStringLiteral("|||stale|cleared");
}

void AlarmAnnouncerTest::announces()
{
    QFETCH(int, kind);
    QFETCH(bool, raised);
    QFETCH(int, sensor);
    QFETCH(double, value);
    QFETCH(QString, line);
    QFETCH(QString, environment);
    Recorder recorder;
    AlarmAnnouncer announcer(site(QStringLiteral("/usr/local/bin/page-the-lab")), recorder, recorder, recorder);
    // The event has no value unless the row gives one that is not NaN; the last field is a fixed
    // UTC stamp.
    AlarmEvent event{AlarmKind(kind), raised, sensor, std::nullopt, 1765450000};
    if (!qIsNaN(value))
        event.value = float(value);
    announcer.announce(event);

    QCOMPARE(recorder.lines, QStringList{line});
    QCOMPARE(recorder.notifications.size(), 1);
    // The summary names the site; the body says what happened; a raised
    // alarm asks to stay on screen.
    const QStringList notification = recorder.notifications.first().split(u'|');
    QCOMPARE(notification.value(0), QStringLiteral("Kestrin-3 lab-a: %1 alarm %2")
                                         .arg(alarmKindName(AlarmKind(kind)), raised ? QStringLiteral("raised") : QStringLiteral("cleared")));
    // The notification body is the tail of the stderr line, which only adds a prefix before it.
    QVERIFY(line.endsWith(notification.value(1)));
    // A raise asks for urgent|acknowledge; a clear has no flags at all.
    QCOMPARE(notification.mid(2).join(u'|'), raised ? QStringLiteral("urgent|acknowledge") : QString());
    // The command line is the site file's, never with a fact in it.
    QCOMPARE(recorder.commands, QStringList{QStringLiteral("/usr/local/bin/page-the-lab")});
    const QMap<QString, QString> env = recorder.launched.first();
    QCOMPARE(env.value(QStringLiteral("KESTRIN_SITE")), QStringLiteral("lab-a"));
    const QStringList keys{QStringLiteral("KESTRIN_SENSOR"), QStringLiteral("KESTRIN_NAME"), QStringLiteral("KESTRIN_VALUE"),
                           QStringLiteral("KESTRIN_KIND"), QStringLiteral("KESTRIN_STATE")};
    QStringList values;
    // Each key must exist even when its value is empty, so presence is checked before the value is
    // collected.
    for (const QString &key : keys) {
        QVERIFY2(env.contains(key), qPrintable(key));
        values << env.value(key);
    }
    QCOMPARE(values.join(u'|'), environment);
    // KESTRIN_SITE plus the five per-event keys make six, so any further variable fails here.
    QCOMPARE(env.size(), 6);
}

// With an empty on_alarm the event is still written to stderr, but nothing is launched.
void AlarmAnnouncerTest::noCommandWithoutOnAlarm()
{
    Recorder recorder;
    AlarmAnnouncer announcer(site(QString()), recorder, recorder, recorder);
    announcer.announce({AlarmKind::High, true, 1, -10.0f, 0});
    QCOMPARE(recorder.lines.size(), 1);
    QVERIFY(recorder.commands.isEmpty());
}

// The later steps of an alarm's life, and warnings: the line, whether the
// desktop is told (urgent or not), and the command's state, user, comment.
void AlarmAnnouncerTest::tells_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("kind");
    // holds becomes the event's raised flag, and answered sets whether the notice counts as
    // acknowledged.
    QTest::addColumn<bool>("holds");
    QTest::addColumn<bool>("answered"); // acknowledged before this step
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("desktop"); // "" for none, else "plain" or its flags: "urgent|acknowledge"
    QTest::addColumn<QString>("environment"); // KESTRIN_KIND|STATE|USER|COMMENT; "" for no command

    using S = AlarmNotice::State;
    // The comment's escape sequence, carriage return, backspace, line end and
    // right-to-left mark escaped on stderr; the command gets it as given.
    QTest::newRow("acknowledged") << int(S::Acknowledged) << int(AlarmKind::High) << true << true
                                  << QStringLiteral("high alarm acknowledged: by alice (cli): \"door\\x1b[2J\\r\\x08\\n\\u202e was open\"")
                                  << QStringLiteral("plain") << QStringLiteral("high|acknowledged|alice|door\x1b[2J\r\b\n\u202e was open");
    // openSeconds is 45 minutes and 10 seconds, and the line shows whole minutes only, 45.
    QTest::newRow("reminded") << int(S::Reminded) << int(AlarmKind::High) << true << false
                              << QStringLiteral("high alarm reminded: sensor 1 \"Freezer $(rm -rf ~)\" reads -14.5 °C, above -15 °C; "
                                                "unacknowledged, open for 45 minutes")
                              << QStringLiteral("urgent|acknowledge") << QStringLiteral("high|reminded||");
    QTest::newRow("escalated") << int(S::Escalated) << int(AlarmKind::Low) << false << false
                               << QStringLiteral("low alarm escalated: sensor 1 \"Freezer $(rm -rf ~)\" reads -14.5 °C, below -30 °C; "
                                                 "unacknowledged, open for 45 minutes")
                               << QStringLiteral("urgent|acknowledge") << QStringLiteral("low|escalated||");
    // A clear before any acknowledgement still sets the acknowledge flag but not urgent; after an
    // acknowledgement the clear is plain.
    QTest::newRow("cleared before anyone answered: still asks for it")
        << int(S::Cleared) << int(AlarmKind::High) << false << false
        << QStringLiteral("high alarm cleared: sensor 1 \"Freezer $(rm -rf ~)\" reads -14.5 °C") << QStringLiteral("acknowledge")
        << QStringLiteral("high|cleared||");
    QTest::newRow("cleared after it was answered")
        << int(S::Cleared) << int(AlarmKind::High) << false << true
        << QStringLiteral("high alarm cleared: sensor 1 \"Freezer $(rm -rf ~)\" reads -14.5 °C") << QStringLiteral("plain")
        << QStringLiteral("high|cleared||");
    // A test names no alarm, so KESTRIN_KIND is empty while KESTRIN_USER says who asked.
    QTest::newRow("test") << int(S::Test) << int(AlarmKind::High) << true << false
                          << QStringLiteral("test alarm by alice: every channel is told") << QStringLiteral("plain")
                          << QStringLiteral("|test|alice|");
    QTest::newRow("warning raised") << int(S::Raised) << int(AlarmKind::WarnHigh) << true << false
                                    << QStringLiteral("warn_high alarm raised: sensor 1 \"Freezer $(rm -rf ~)\" reads -14.5 °C, above -18 °C")
                                    << QStringLiteral("plain") << QStringLiteral("warn_high|raised||");
    // A cleared warning goes only to stderr, so both the desktop and the environment columns are
    // empty.
    QTest::newRow("warning cleared: stderr alone") << int(S::Cleared) << int(AlarmKind::WarnHigh) << false << false
                                                   << QStringLiteral("warn_high alarm cleared: sensor 1 \"Freezer $(rm -rf ~)\" reads -14.5 °C")
                                                   << QString() << QString();
}

void AlarmAnnouncerTest::tells()
{
    QFETCH(int, state);
    QFETCH(int, kind);
    QFETCH(bool, holds);
    QFETCH(bool, answered);
    QFETCH(QString, line);
    QFETCH(QString, desktop);
    QFETCH(QString, environment);
    Recorder recorder;
    BridgeSettings settings = site(QStringLiteral("/usr/local/bin/page-the-lab"));
    // warn_high -18 gives the warning rows their threshold; the alarm thresholds stay -30 and -15.
    settings.sensors[0].warnHigh = -18;
    AlarmAnnouncer announcer(settings, recorder, recorder, recorder);
    AlarmNotice n;
    n.state = AlarmNotice::State(state);
    n.event = {AlarmKind(kind), holds, 1, -14.5f, 1765450000};
    n.openSeconds = 45 * 60 + 10;
    n.acknowledged = answered;
    // Only acknowledgements and tests carry a user and a channel; the other states leave them
    // empty, as the empty USER fields expect.
    if (n.state == AlarmNotice::State::Acknowledged || n.state == AlarmNotice::State::Test) {
        n.user = QStringLiteral("alice");
        n.via = QStringLiteral("cli");
    }
    if (n.state == AlarmNotice::State::Acknowledged)
        n.comment = QStringLiteral("door\x1b[2J\r\b\n\u202e was open");
    announcer.tell(n);

    QCOMPARE(recorder.lines, QStringList{line});
    QCOMPARE(recorder.notifications.size(), desktop.isEmpty() ? 0 : 1);
    // "plain" means a notification with no flags, compared as an empty flag list.
    if (!desktop.isEmpty())
        QCOMPARE(recorder.notifications.first().split(u'|').mid(2).join(u'|'), desktop == QLatin1String("plain") ? QString() : desktop);
    QStringList values;
    // With no launch, values stays empty and joins to an empty string, which matches the rows that
    // expect no command.
    if (!recorder.launched.isEmpty())
        for (const char *key : {"KESTRIN_KIND", "KESTRIN_STATE", "KESTRIN_USER", "KESTRIN_COMMENT"})
            values << recorder.launched.first().value(QString::fromLatin1(key));
    QCOMPARE(values.join(u'|'), environment);
}

QTEST_GUILESS_MAIN(AlarmAnnouncerTest)
#include "alarmannouncer_test.moc"
