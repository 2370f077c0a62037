#include "alarmbook.h"
#include "alarmmail.h"

#include <QTest>

using namespace kestrin;

class AlarmMailTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mails_data();
    void mails();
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
    const QString ab = QStringLiteral("alice@lab-a.example,bob@lab-a.example");
    const QString abh = ab + QStringLiteral(",head@lab-a.example");
    QTest::newRow("raised") << int(S::Raised) << int(AlarmKind::High) << false << -14.5 << ab
                            << QStringLiteral("[Kestrin-3 lab-a] HIGH alarm raised: Freezer 2 at -14.5 °C (limit -15)");
    QTest::newRow("reminded") << int(S::Reminded) << int(AlarmKind::Low) << false << -31.0625 << ab
                              << QStringLiteral("[Kestrin-3 lab-a] LOW alarm reminded: Freezer 2 at -31.0625 °C (limit -30)");
    QTest::newRow("escalated: escalate_to too") << int(S::Escalated) << int(AlarmKind::High) << false << -14.5 << abh
                                                << QStringLiteral("[Kestrin-3 lab-a] HIGH alarm escalated: Freezer 2 at -14.5 °C (limit -15)");
    QTest::newRow("cleared after the escalation") << int(S::Cleared) << int(AlarmKind::High) << true << -16.0 << abh
                                                  << QStringLiteral("[Kestrin-3 lab-a] HIGH alarm cleared: Freezer 2 at -16 °C (limit -15)");
    QTest::newRow("silent: no limit") << int(S::Raised) << int(AlarmKind::Silent) << false << 4.0 << ab
                                      << QStringLiteral("[Kestrin-3 lab-a] SILENT alarm raised: Freezer 2 at 4 °C");
    QTest::newRow("stale") << int(S::Raised) << int(AlarmKind::Stale) << false << qQNaN() << ab
                           << QStringLiteral("[Kestrin-3 lab-a] STALE alarm raised: no new record");
    QTest::newRow("warning") << int(S::Raised) << int(AlarmKind::WarnHigh) << false << -17.5 << ab
                             << QStringLiteral("[Kestrin-3 lab-a] HIGH warning raised: Freezer 2 at -17.5 °C (limit -18)");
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
    settings.sensors = {freezer};
    AlarmMail mail(settings, MailServer{"smtp://127.0.0.1:1", QStringLiteral("kestrin@lab-a.example"), {}, {}, {}});

    AlarmNotice n;
    n.state = AlarmNotice::State(state);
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
    n.openSeconds = 2 * 3600 + 5 * 60;
    n.user = QStringLiteral("alice");

    QCOMPARE(mail.recipients(n).join(u','), to);
    if (to.isEmpty())
        return;
    QCOMPARE(mail.subject(n), subject);
    const QString body = mail.body(n);
    QVERIFY2(body.contains(QStringLiteral("Time: ")), qPrintable(body));
    if (n.state != AlarmNotice::State::Test && !isWarning(n.event.kind)) {
        QVERIFY2(body.contains(QStringLiteral("Open for: 2 h 5 min")), qPrintable(body));
        QVERIFY2(body.contains(QStringLiteral("kestrin-bridge ack --site /etc/kestrin/lab-a.ini %1 --comment").arg(n.alarm)),
                 qPrintable(body));
        if (n.event.kind != AlarmKind::Stale)
            QVERIFY2(body.contains(QStringLiteral("Sensor: 1, ROM id 9C000000B4A89828")), qPrintable(body));
    }
}

QTEST_GUILESS_MAIN(AlarmMailTest)
#include "alarmmail_test.moc"
