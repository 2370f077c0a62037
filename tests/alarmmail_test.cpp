/*
 * Checks AlarmMail in two ways. The first table asks for the recipients, subject and body of
 * single notices of each state and kind, with the mail server pointed at a port where nothing is
 * expected to listen. The second table starts a local SmtpServer that can delay its greeting and
 * tells notices at set times under given group_wait and group_interval values. It waits until the
 * outcome signals account for every notice, then compares the subjects that arrived. labA builds
 * the site that both tables use.
 */
#include "alarmbook.h"
#include "alarmmail.h"
#include "smtpserver.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace kestrin;

namespace {

// Sensor 1 has a name and low, high and warn-high limits. Sensor 2 has no name and only a high
// limit, which is why its subjects say Sensor 2 and limit 8. One address appears in both email and
// escalate_to.
BridgeSettings labA()
{
    BridgeSettings settings;
    settings.site = QStringLiteral("lab-a");
    settings.siteFile = QStringLiteral("/etc/kestrin/lab-a.ini");
    settings.email = {QStringLiteral("alice@lab-a.example"), QStringLiteral("bob@lab-a.example")};
    settings.escalateTo = {QStringLiteral("head@lab-a.example"), QStringLiteral("alice@lab-a.example")};
    SensorSettings freezer;
    freezer.number = 1;
    freezer.rom = QStringLiteral("9C000000B4A89828");
    freezer.name = QStringLiteral("Freezer 2");
    freezer.low = -30;
    freezer.high = -15;
    freezer.warnHigh = -18;
    SensorSettings fridge;
    fridge.number = 2;
    fridge.rom = QStringLiteral("06000000A4EC7428");
    fridge.high = 8;
    settings.sensors = {freezer, fridge};
    return settings;
}

} // namespace

class AlarmMailTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mails_data();
    void mails();
    void grouped_data();
    void grouped();

private:
    QTemporaryDir m_dir;
};

// Whom each step is mailed to, and its subject (nothing is sent: the server
// is never reached in this test).
void AlarmMailTest::mails_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("escalated");
    QTest::addColumn<double>("value"); // NaN: none
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("subject");

    using S = AlarmNotice::State;
    // Escalated notices go to email and escalate_to together. The address that is in both lists
    // appears only once, so the expected list is the two email addresses followed by the one new
    // address.
    const QString ab = QStringLiteral("alice@lab-a.example,bob@lab-a.example");
    const QString abh = ab + QStringLiteral(",head@lab-a.example");
    QTest::newRow("raised") << int(S::Raised) << int(AlarmKind::High) << false << -14.5 << ab
                            << QStringLiteral("[Kestrin-3 lab-a] HIGH alarm raised: Freezer 2 at -14.5 °C (limit -15)");
    QTest::newRow("reminded") << int(S::Reminded) << int(AlarmKind::Low) << false << -31.0625 << ab
                              << QStringLiteral("[Kestrin-3 lab-a] LOW alarm reminded: Freezer 2 at -31.0625 °C (limit -30)");
    QTest::newRow("escalated: escalate_to too") << int(S::Escalated) << int(AlarmKind::High) << false << -14.5 << abh
                                                << QStringLiteral("[Kestrin-3 lab-a] HIGH alarm escalated: Freezer 2 at -14.5 °C (limit -15)");
    // Once an alarm has been escalated, its clear also goes to escalate_to.
    QTest::newRow("cleared after the escalation") << int(S::Cleared) << int(AlarmKind::High) << true << -16.0 << abh
                                                  << QStringLiteral("[Kestrin-3 lab-a] HIGH alarm cleared: Freezer 2 at -16 °C (limit -15)");
    QTest::newRow("silent: no limit") << int(S::Raised) << int(AlarmKind::Silent) << false << 4.0 << ab
                                      << QStringLiteral("[Kestrin-3 lab-a] SILENT alarm raised: Freezer 2 at 4 °C");
    QTest::newRow("stale") << int(S::Raised) << int(AlarmKind::Stale) << false << qQNaN() << ab
                           << QStringLiteral("[Kestrin-3 lab-a] STALE alarm raised: no new record");
    QTest::newRow("warning") << int(S::Raised) << int(AlarmKind::WarnHigh) << false << -17.5 << ab
                             << QStringLiteral("[Kestrin-3 lab-a] HIGH warning raised: Freezer 2 at -17.5 °C (limit -18)");
    // An empty expected recipient list means the notice is not mailed, and the row stops after
    // that check.
    QTest::newRow("a cleared warning is not mailed") << int(S::Cleared) << int(AlarmKind::WarnHigh) << false << -19.0
                                                     << QString() << QString();
    QTest::newRow("an acknowledgement is not mailed") << int(S::Acknowledged) << int(AlarmKind::High) << false << -14.5
                                                      << QString() << QString();
    QTest::newRow("test") << int(S::Test) << int(AlarmKind::High) << false << qQNaN() << ab
                          << QStringLiteral("[Kestrin-3 lab-a] TEST alarm by alice: every channel is told");
}

void AlarmMailTest::mails()
{
    QFETCH(int, state);
    QFETCH(int, kind);
    QFETCH(bool, escalated);
    QFETCH(double, value);
    QFETCH(QString, to);
    QFETCH(QString, subject);

    const BridgeSettings settings = labA();
    AlarmMail mail(settings, MailServer{"smtp://127.0.0.1:1", QStringLiteral("kestrin@lab-a.example"), {}, {}, {}});

    AlarmNotice n;
    n.state = AlarmNotice::State(state);
    // The event fields are kind, raised, sensor, value and UTC stamp. Stale events carry sensor 0
    // and no value, which gives the subject "no new record" with no reading.
    n.event = {AlarmKind(kind), true, kind == int(AlarmKind::Stale) ? 0 : 1, std::nullopt, 1765450000};
    if (!qIsNaN(value))
        n.event.value = float(value);
    n.alarm = AlarmBook::alarmId(n.event.kind, n.event.sensor);
    if (n.event.kind == AlarmKind::High)
        n.limit = -15;
    else if (n.event.kind == AlarmKind::Low)
        n.limit = -30;
    else if (n.event.kind == AlarmKind::WarnHigh)
        n.limit = -18;
    n.escalated = escalated;
    // 7500 s, which the body shows as 2 h 5 min.
    n.openSeconds = 2 * 3600 + 5 * 60;
    n.user = QStringLiteral("alice");

    QCOMPARE(mail.recipients(n).join(u','), to);
    if (to.isEmpty())
        return;
    QCOMPARE(mail.subject(n), subject);
    const QString body = mail.body(n);
    QVERIFY2(body.contains(QStringLiteral("Time: ")), qPrintable(body));
    // Test notices and warnings are not checked for open time, an acknowledgement line or a sensor
    // line; stale notices have no sensor line.
    if (n.state != AlarmNotice::State::Test && !isWarning(n.event.kind)) {
        QVERIFY2(body.contains(QStringLiteral("Open for: 2 h 5 min")), qPrintable(body));
        QVERIFY2(body.contains(QStringLiteral("kestrin-bridge ack --site /etc/kestrin/lab-a.ini %1 --comment").arg(n.alarm)),
                 qPrintable(body));
        if (n.event.kind != AlarmKind::Stale)
            QVERIFY2(body.contains(QStringLiteral("Sensor: 1, ROM id 9C000000B4A89828")), qPrintable(body));
    }
}

// Notices told at their times to a real server (aiosmtpd), that may pause
// before its greeting as postscreen does: the mails that arrive, in order, by
// their subjects after "[Kestrin-3 lab-a] ". Every notice is in one of them.
// Steps: "T:state:sensor" at T ms (sensor 0: stale), "T:test", "T:testxN".
void AlarmMailTest::grouped_data()
{
    QTest::addColumn<double>("greeting"); // seconds
    QTest::addColumn<double>("wait");     // group_wait, minutes
    QTest::addColumn<double>("interval"); // group_interval, minutes
    QTest::addColumn<QByteArray>("steps");
    QTest::addColumn<QStringList>("subjects");

    const QString raised1 = QStringLiteral("HIGH alarm raised: Freezer 2 at -14.5 °C (limit -15)");
    // A lone notice keeps its own subject.
    QTest::newRow("one alone: its own mail") << 0.0 << 0.0 << 0.0 << QByteArray("0:raised:1") << QStringList{raised1};
    QTest::newRow("one moment's notices: one mail listing them all")
        << 0.0 << 0.0 << 0.0 << QByteArray("0:raised:1 0:raised:2 0:raised:0 0:test")
        << QStringList{QStringLiteral("4 notices: 3 raised, 1 test")};
    QTest::newRow("a fast server: each notice as it comes")
        << 0.0 << 0.0 << 0.0 << QByteArray("0:raised:1 400:test") << QStringList{raised1, QStringLiteral("TEST alarm by alice: every channel is told")};
    // With a 1 s greeting, the first mail is still being delivered while the notices at 200 to 650
    // ms arrive. All four then go into one following mail, counted by state.
    QTest::newRow("a slow server: what comes while a mail is on its way goes in the next")
        << 1.0 << 0.0 << 0.0 << QByteArray("0:raised:1 200:raised:2 400:reminded:1 600:cleared:2 650:test")
        << QStringList{raised1, QStringLiteral("4 notices: 1 raised, 1 reminded, 1 cleared, 1 test")};
    // group_interval of 0.02 minutes is 1.2 s. After the first mail, the notices at 300 and 600 ms
    // wait and go out together as three.
    QTest::newRow("group_interval: the next mail waits for it")
        << 0.0 << 0.0 << 0.02 << QByteArray("0:raised:1 300:raised:2 600:testx2")
        << QStringList{raised1, QStringLiteral("3 notices: 1 raised, 2 tests")};
    // A group_wait of 1.2 s holds the first notice until the one at 300 ms joins it.
    QTest::newRow("group_wait: the first waits for others")
        << 0.0 << 0.02 << 0.0 << QByteArray("0:raised:1 300:raised:2") << QStringList{QStringLiteral("2 notices: 2 raised")};
    // Escalated notices have other recipients and are grouped apart. At 0 the raise and the
    // escalation go out as two mails. The reminders at 200 and 300 share their group's next mail,
    // and the escalation at 400 goes alone in its own group's next mail.
    QTest::newRow("escalate_to's notices: a group of their own")
        << 1.0 << 0.0 << 0.0 << QByteArray("0:raised:1 0:escalated:2 200:reminded:1 300:reminded:1 400:escalated:2")
        << QStringList{raised1, QStringLiteral("HIGH alarm escalated: Sensor 2 at -14.5 °C (limit 8)"),
                       QStringLiteral("2 notices: 2 reminded"), QStringLiteral("HIGH alarm escalated: Sensor 2 at -14.5 °C (limit 8)")};
    // A mail lists at most 500 notices; the 501st goes out in a mail of its own.
    QTest::newRow("more than a mail lists: the rest in the next")
        << 0.0 << 0.0 << 0.0 << QByteArray("0:testx501")
        << QStringList{QStringLiteral("500 notices: 500 tests"), QStringLiteral("TEST alarm by alice: every channel is told")};
}

void AlarmMailTest::grouped()
{
    QFETCH(double, greeting);
    QFETCH(double, wait);
    QFETCH(double, interval);
    QFETCH(QByteArray, steps);
    QFETCH(QStringList, subjects);

    // The server keeps its files under m_dir in a path named after the row, so rows do not see
    // each other's mail. The greeting delay is given in seconds.
    SmtpServer smtp(m_dir.filePath(QString::fromLatin1(QTest::currentDataTag())),
                    {QStringLiteral("--greeting-delay"), QString::number(greeting)});
    QVERIFY(smtp.start());
    BridgeSettings settings = labA();
    settings.groupWaitMinutes = wait;
    settings.groupIntervalMinutes = interval;
    AlarmMail mail(settings, MailServer{smtp.url(), QStringLiteral("kestrin@lab-a.example"), {}, {}, {}});
    int told = 0;
    int sent = 0;
    // Each outcome must report sent. notices adds up how many notices that mail carried, so sent
    // reaches told only when every notice has been mailed.
    connect(&mail, &AlarmMail::outcome, this, [&](const QString &result, const QStringList &, int notices) {
        QCOMPARE(result, QStringLiteral("sent"));
        sent += notices;
    });
    for (const QByteArray &step : steps.split(' ')) {
        const QByteArrayList parts = step.split(':');
        AlarmNotice n;
        n.user = QStringLiteral("alice");
        int times = 1;
        if (parts[1].startsWith("test")) {
            n.state = AlarmNotice::State::Test;
            times = parts[1].startsWith("testx") ? parts[1].mid(5).toInt() : 1;
        } else {
            const int sensor = parts[2].toInt();
            n.state = parts[1] == "raised" ? AlarmNotice::State::Raised
                : parts[1] == "cleared"    ? AlarmNotice::State::Cleared
                : parts[1] == "reminded"   ? AlarmNotice::State::Reminded
                                           : AlarmNotice::State::Escalated;
            // Sensor 0 stands for a stale alarm, any other number for a high one. Every notice
            // carries -14.5, with a limit of -15 for sensor 1 and 8 otherwise.
            n.event = {sensor ? AlarmKind::High : AlarmKind::Stale, true, sensor, -14.5f, 1765450000};
            n.alarm = AlarmBook::alarmId(n.event.kind, sensor);
            n.limit = sensor == 1 ? -15 : 8;
            // Only the escalated step itself is marked escalated.
            n.escalated = n.state == AlarmNotice::State::Escalated;
        }
        // Each step is told from the event loop after its delay in ms, with the notice copied into
        // the timer; testxN tells N copies at once.
        QTimer::singleShot(parts[0].toInt(), &mail, [&mail, n, times] {
            for (int i = 0; i < times; ++i)
                mail.tell(n);
        });
        told += times;
    }
    QTRY_COMPARE_WITH_TIMEOUT(sent, told, 10000);
    mail.finish(std::chrono::milliseconds(0)); // nothing may be left
    QStringList arrived;
    for (const QJsonObject &m : smtp.mails())
        arrived << m[QStringLiteral("subject")].toString().mid(QStringLiteral("[Kestrin-3 lab-a] ").size());
    arrived.sort(); // two groups' mails may cross
    subjects.sort();
    QCOMPARE(arrived, subjects);
    // The row's only mail, checked only in the four-notice case. Its body must show numbered
    // entries, the sensor line with its ROM id, the stale and test entries, and one
    // acknowledgement command listing the three alarm ids 1:high, 2:high and stale.
    const QString body = smtp.mails().constFirst()[QStringLiteral("body")].toString();
    if (subjects.constFirst().startsWith(QStringLiteral("4 notices: 3 raised")))
        for (const QString &part : {QStringLiteral("\n1. HIGH alarm raised: Freezer 2 at -14.5 °C (limit -15)\n   Time: "),
                                    QStringLiteral("\n   Sensor: 2, ROM id 06000000A4EC7428\n   Open for: 0 min\n"),
                                    QStringLiteral("\n3. STALE alarm raised: no new record\n"),
                                    QStringLiteral("\n4. TEST alarm by alice: every channel is told\n"),
                                    QStringLiteral("kestrin-bridge ack --site /etc/kestrin/lab-a.ini 1:high 2:high stale --comment")})
            QVERIFY2(body.contains(part), qPrintable(body));
}

QTEST_GUILESS_MAIN(AlarmMailTest)
#include "alarmmail_test.moc"
