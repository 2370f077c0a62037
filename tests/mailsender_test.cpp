// Mails through a real SMTP server (aiosmtpd, tests/smtp_server.py) started on
// a free port by each case: STARTTLS with a certificate from a CA made here,
// implicit TLS, a login, and the faults a lab meets (a wrong password, a
// certificate nobody trusts, a server away for a while). What arrived is read
// back by Python's email parser, not ours.
#include "mailsender.h"
#include "smtpserver.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using kestrin::MailSender;
using Failure = kestrin::MailSender::Failure;

namespace {

// User and Password are given both to the server's --login option and to the sender through
// server(), so a row with login true authenticates; the failures case pairs the same user with
// another password to get a refusal.
const QString User = u"kestrin"_s;
const QString Password = u"fr1dge-pass"_s;

// One signal as logged: the mail's id; failure holds -1 for sent or else the Failure value as an
// int; reason holds the refused recipients joined by commas for sent, or the failure text; ms is
// the case's clock when the signal came.
struct Outcome { quint64 id; int failure; /* -1: sent */ QString reason; qint64 ms; };

// Every signal of a sender, in order, with when it came.
QList<Outcome> *record(MailSender &sender, const QElapsedTimer &clock)
{
    // The log lives on the heap and is deleted when the sender emits destroyed, so the returned
    // pointer stays valid for as long as the sender lives. The lambdas hold the clock by
    // reference, so each case declares its clock before its sender so that the clock is destroyed
    // after it.
    auto *log = new QList<Outcome>;
    QObject::connect(&sender, &MailSender::destroyed, [log] { delete log; });
    // A mail served for every recipient logs an empty reason, which is what refused.join gives for
    // an empty refused list in delivery().
    QObject::connect(&sender, &MailSender::sent, [log, &clock](quint64 id, const QStringList &refused) {
        log->append({id, -1, refused.join(u','), clock.elapsed()});
    });
    QObject::connect(&sender, &MailSender::failed, [log, &clock](quint64 id, const QString &reason, Failure failure) {
        log->append({id, int(failure), reason, clock.elapsed()});
    });
    return log;
}

} // namespace

// All cases share one temporary directory, which holds the CA and server key made once in
// initTestCase; each case starts its own SmtpServer at a path in it named after the data row.
class MailSenderTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Held as ready --cert and --key options for SmtpServer, so a row turns TLS on by adding m_tls
    // to its options, and leaving it out runs a plain server.
    QStringList m_tls; // the server's certificate, signed by the test CA
    // Path of the CA certificate, given to the sender only when a case wants the server trusted.
    QString m_ca;

    // Builds the sender's configuration: the from address is fixed; the user and password are set
    // only with login; the CA is set only when trusted. The "certificate not trusted" row relies
    // on the empty CA.
    kestrin::MailServer server(const QByteArray &url, bool login, bool trusted = true) const
    {
        return {url, u"kestrin@lab-a.example"_s, login ? User : QString(), login ? Password.toUtf8() : QByteArray(),
                trusted ? m_ca : QString()};
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString d = m_dir.path() + u'/';
        QFile ext(d + u"ext.cnf"_s);
        QVERIFY(ext.open(QIODevice::WriteOnly));
        ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
        ext.close();
        // -nodes writes the keys unencrypted, so the server loads them without a passphrase.
        const QString ec = u"-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "_s;
        for (const QString &command :
             {u"req -x509 %1%2ca.key -out %2ca.pem -days 2 -subj /CN=Kestrin-test-CA"_s.arg(ec, d),
              u"req %1%2server.key -out %2server.csr -subj /CN=127.0.0.1"_s.arg(ec, d),
              u"x509 -req -in %1server.csr -CA %1ca.pem -CAkey %1ca.key -CAcreateserial -days 2 -out %1server.pem -extfile %1ext.cnf"_s.arg(d)}) {
            QProcess openssl;
            // Arguments are split on single spaces, so the temporary directory path must hold no
            // spaces.
            openssl.start(u"openssl"_s, command.split(u' '));
            // A missing openssl binary or one that hangs fails the whole test case here.
            QVERIFY(openssl.waitForFinished(20000));
            // openssl's error output becomes the failure message.
            QVERIFY2(openssl.exitCode() == 0, openssl.readAllStandardError().constData());
        }
        m_ca = d + u"ca.pem"_s;
        m_tls = QStringList{u"--cert"_s, d + u"server.pem"_s, u"--key"_s, d + u"server.key"_s};
    }

    void delivery_data()
    {
        QTest::addColumn<QByteArray>("scheme");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("login");
        QTest::addColumn<QStringList>("to");
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<QString>("subject");
        // Option value user:password, matching what server() gives the sender when login is true.
        const QStringList login{u"--login"_s, User + u':' + Password};
        const QStringList two{u"alice@lab-a.example"_s, u"bob@lab-a.example"_s};
        // smtp with STARTTLS and a login; the subject's degree sign and brackets must come through
        // the header encoding.
        QTest::newRow("STARTTLS and a login") << "smtp"_ba << m_tls + login << true << two << QStringList()
            << u"[Kestrin-3 lab-a] HIGH alarm raised: Freezer 2 at -14.5 °C (limit -15)"_s;
        // smtps with --implicit: the server speaks TLS from its first byte.
        QTest::newRow("implicit TLS and a login") << "smtps"_ba << m_tls + login + QStringList{u"--implicit"_s} << true
            << two << QStringList() << u"[Kestrin-3 lab-a] test alarm"_s;
        // No TLS and no login: the subject mixes accented, CJK and emoji characters that must be
        // encoded and folded within the limits checked at the end of delivery(), and long
        // addresses push the To header toward its line limit.
        QTest::newRow("relay without either, long names, long subject") << "smtp"_ba << QStringList() << false
            << QStringList{u"pharmacy-night-shift.supervisor@hospital-lab-a.example"_s,
                           u"quality-assurance.deputy-head@hospital-lab-a.example"_s, u"x@y.example"_s}
            << QStringList() << u"[Kestrin-3 Pharmacie Hôtel-Dieu] ALARME HAUTE: Réfrigérateur « vaccins » 4 à 9,5 °C (limite 8) — 冷蔵庫 🧊 ⚠"_s;
        // The server refuses one address; the mail still counts as sent, and the refused address
        // comes back in sent's list.
        QTest::newRow("one recipient refused, the other served") << "smtp"_ba
            << m_tls + QStringList{u"--refuse"_s, u"alicee@lab-a.example"_s} << false
            << QStringList{u"alicee@lab-a.example"_s, u"bob@lab-a.example"_s} << QStringList{u"alicee@lab-a.example"_s}
            << u"[Kestrin-3 lab-a] HIGH alarm cleared"_s;
    }
    void delivery()
    {
        QFETCH(QByteArray, scheme);
        QFETCH(QStringList, options);
        QFETCH(bool, login);
        QFETCH(QStringList, to);
        QFETCH(QStringList, refused);
        QFETCH(QString, subject);
        // Each row gets its own server at a path named after its data tag.
        SmtpServer smtp(m_dir.path() + u'/' + QString::fromLatin1(QTest::currentDataTag()), options);
        QVERIFY(smtp.start());
        QElapsedTimer clock;
        clock.start();
        MailSender sender(server(smtp.url(scheme), login));
        const QList<Outcome> *log = record(sender, clock);
        // The body holds a line with a lone dot, which in SMTP data would end the message if not
        // dot-stuffed; the exact compare below shows that it arrives whole.
        const QString body = u"Freezer 2 (sensor 3, ROM 28FF4C1A6B160301)\nat -14.5 °C since 10:40.\n\n.\nAcknowledge: kestrin-bridge ack 3:high --comment TEXT\n"_s;
        const QDateTime now = QDateTime::currentDateTime();
        // send queues the mail and returns at once; an empty error means it was taken, and the
        // outcome comes later as a signal.
        const auto queued = sender.send(to, subject, body);
        QCOMPARE(queued.error, QString());
        // Exactly one signal is expected, a sent, with no failure before it.
        QTRY_COMPARE_WITH_TIMEOUT(log->size(), 1, 10000);
        QCOMPARE(log->first().failure, -1);
        QCOMPARE(log->first().id, queued.id);
        QCOMPARE(log->first().reason, refused.join(u','));

        // The server records the mail after the sender's sent may already have come, hence the
        // wait.
        QTRY_COMPARE(smtp.mails().size(), 1);
        const QJsonObject mail = smtp.mails().first();
        // The envelope recipients are the To list without the refused addresses, while the To
        // header still lists every one.
        QStringList delivered = to;
        for (const QString &address : refused)
            delivered.removeAll(address);
        QCOMPARE(mail[u"rcpt_tos"_s].toVariant().toStringList(), delivered);
        QCOMPARE(mail[u"to"_s].toVariant().toStringList(), to);
        QCOMPARE(mail[u"subject"_s].toString(), subject);
        QCOMPARE(mail[u"body"_s].toString(), body);
        QCOMPARE(mail[u"from"_s].toString(), u"kestrin@lab-a.example"_s);
        QCOMPARE(mail[u"mail_from"_s].toString(), u"kestrin@lab-a.example"_s);
        QCOMPARE(mail[u"login"_s].toString(), login ? User : QString());
        // Every row with options includes m_tls, so TLS is expected exactly when options are
        // given.
        QCOMPARE(mail[u"tls"_s].toBool(), !options.isEmpty());
        // The message id ends with the domain of the from address.
        QVERIFY(mail[u"message_id"_s].toString().endsWith(u"@lab-a.example>"_s));
        const QDateTime date = QDateTime::fromString(mail[u"date"_s].toString(), Qt::ISODate);
        // The Date header is within a minute of the send and carries the local UTC offset, so the
        // sender writes local time.
        QVERIFY2(qAbs(date.secsTo(now)) < 60, qPrintable(mail[u"date"_s].toString()));
        QCOMPARE(date.offsetFromUtc(), now.offsetFromUtc());
        // Matches a base64 UTF-8 encoded word; each header line must stay within 78 characters and
        // each encoded word within 75, the limits in RFC 5322 and RFC 2047.
        static const QRegularExpression word(u"=\\?UTF-8\\?B\\?[^?]*\\?="_s);
        for (const QString &line : mail[u"header_lines"_s].toVariant().toStringList()) {
            QVERIFY2(line.size() <= 78, qPrintable(line));
            for (const auto &match : word.globalMatch(line))
                QVERIFY2(match.capturedLength() <= 75, qPrintable(line));
        }
    }

    // A mail that cannot go: the same clear reason at each try, tried again
    // with backoff and given up at the end of its window, while a mail of
    // another sender to a working server goes at once.
    void failures_data()
    {
        QTest::addColumn<QStringList>("options"); // empty: no server at all
        QTest::addColumn<bool>("login");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("tries"); // at least
        // The server expects a password that the sender does not have, so authentication fails
        // with 535.
        const QStringList login{u"--login"_s, User + u":other"_s};
        QTest::newRow("login refused") << m_tls + login << true << true
            << u"login refused: 535 5.7.8 Authentication credentials invalid"_s << 3;
        // trusted false gives the sender no CA, so the test CA's server certificate fails
        // verification.
        QTest::newRow("certificate not trusted") << m_tls << false << false << u"certificate not trusted: SSL certificate problem"_s << 3;
        // An empty list makes failures() start the server only to take a free port, then stop it.
        QTest::newRow("connection refused") << QStringList() << false << true << u"connection refused"_s << 3;
        // The server would take the password in clear: it must not get it.
        QTest::newRow("no STARTTLS offered for a password") << QStringList{u"--login"_s, User + u':' + Password} << true << true
            << u"the server offers no STARTTLS, and the password is not sent in clear"_s << 3;
        // The only recipient is refused, so nothing can be delivered, and this is a failure, not a
        // sent.
        QTest::newRow("every recipient refused") << QStringList{u"--refuse"_s, u"alice@lab-a.example"_s} << false << true
            << u"recipient refused: 550 5.1.1 <alice@lab-a.example>: no such user here"_s << 3;
        // Tried at 0 and at 1.8 s, each try waiting 1.5 s for the greeting.
        QTest::newRow("server silent") << QStringList{u"--silent"_s} << false << true << u"no answer in time"_s << 2;
    }
    void failures()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, login);
        QFETCH(bool, trusted);
        QFETCH(QString, reason);
        QFETCH(int, tries);
        const QString tag = m_dir.path() + u'/' + QString::fromLatin1(QTest::currentDataTag());
        SmtpServer bad(tag, options);
        QVERIFY(bad.start());
        if (options.isEmpty())
            bad.stop(); // its port now free, nobody listening
        // The working sender's server is plain, with no options.
        SmtpServer good(tag + u"-good"_s, {});
        QVERIFY(good.start());
        QElapsedTimer clock;
        clock.start();
        // Only the failing sender gets these settings; the working one keeps its defaults.
        MailSender failing(server(bad.url(), login, trusted), {300ms, 600ms, 2000ms, 1500ms, 4, 10});
        MailSender working(server(good.url(), false));
        // Both logs use the same clock, so the working sender's timing is measured against the
        // failing sender's retries.
        const QList<Outcome> *failures = record(failing, clock);
        const QList<Outcome> *sent = record(working, clock);
        QVERIFY(failing.send({u"alice@lab-a.example"_s}, u"HIGH alarm raised"_s, u"-14.5 °C"_s).error.isEmpty());
        QVERIFY(working.send({u"bob@lab-a.example"_s}, u"HIGH alarm raised"_s, u"-14.5 °C"_s).error.isEmpty());

        // An empty log compares as -2, which is neither sent nor GivenUp, so the wait lasts until
        // the last failure signal says GivenUp.
        QTRY_COMPARE_WITH_TIMEOUT(failures->isEmpty() ? -2 : failures->last().failure, int(Failure::GivenUp), 15000);
        QCOMPARE(sent->size(), 1);
        QCOMPARE(sent->first().failure, -1);
        // The working sender is done within a second while the other keeps retrying, so one
        // sender's failing tries do not hold up another.
        QVERIFY2(sent->first().ms < 1000, qPrintable(QString::number(sent->first().ms)));
        QVERIFY(failures->size() >= tries); // First, Again..., GivenUp
        for (qsizetype i = 0; i < failures->size(); ++i) {
            const Outcome &failure = failures->at(i);
            // startsWith, because details may follow the row's reason; the same reason is required
            // at every try.
            QVERIFY2(failure.reason.startsWith(reason), qPrintable(failure.reason));
            // The first signal is First, the last is GivenUp, and every one between them is Again.
            QCOMPARE(failure.failure, int(i == 0 ? Failure::First : i + 1 == failures->size() ? Failure::GivenUp : Failure::Again));
        }
        // Giving up comes no sooner than 2 s after the start.
        QVERIFY2(failures->last().ms >= 2000, qPrintable(QString::number(failures->last().ms)));
        // After giving up, nothing is left queued, and the bad server never took a mail.
        QCOMPARE(failing.queued(), 0);
        QVERIFY(bad.mails().isEmpty());
    }

    // The server away for a while: the first failure is told, and the mail
    // arrives once it is back; at the queue's bound the oldest is dropped, and said.
    void outage_data()
    {
        // How many mails are sent, the queue's bound, and how many of the oldest are expected to
        // be dropped.
        QTest::addColumn<int>("mails");
        QTest::addColumn<int>("maxQueued");
        QTest::addColumn<int>("dropped");
        QTest::newRow("one mail") << 1 << 10 << 0;
        // Three mails with room for two: mail 1 is dropped when mail 3 joins.
        QTest::newRow("three mails, room for two") << 3 << 2 << 1;
    }
    void outage()
    {
        QFETCH(int, mails);
        QFETCH(int, maxQueued);
        QFETCH(int, dropped);
        // The server is started only to fix its port and URL, then stopped, so the first tries are
        // refused.
        SmtpServer smtp(m_dir.path() + u'/' + QString::fromLatin1(QTest::currentDataTag()),
                        m_tls + QStringList{u"--login"_s, User + u':' + Password});
        QVERIFY(smtp.start());
        smtp.stop();
        QElapsedTimer clock;
        clock.start();
        // maxQueued comes from the row and bounds the queue.
        MailSender sender(server(smtp.url(), true), {200ms, 400ms, 30000ms, 5000ms, 4, maxQueued});
        const QList<Outcome> *log = record(sender, clock);
        QStringList subjects;
        for (int i = 0; i < mails; ++i) {
            subjects += u"HIGH alarm raised: Freezer %1 at -14.5 °C"_s.arg(i + 1);
            // Ids start at 1 and count up with each send.
            QCOMPARE(sender.send({u"alice@lab-a.example"_s}, subjects.last(), u"-"_s).id, quint64(i + 1));
        }
        // Several tries fail during the 1.5 s outage; then the server starts again at the URL the
        // sender already holds.
        QTest::qWait(1500);
        QVERIFY(smtp.start());
        QTRY_COMPARE_WITH_TIMEOUT(smtp.mails().size(), mails - dropped, 5000);
        QTRY_COMPARE(sender.queued(), 0);
        for (int i = 0; i < mails; ++i) {
            QList<Outcome> of;
            // Collects the signals for mail i + 1.
            std::copy_if(log->begin(), log->end(), std::back_inserter(of), [i](const Outcome &o) { return o.id == quint64(i + 1); });
            // The oldest mails are dropped, each with a single Dropped signal whose reason names
            // the bound.
            if (i < dropped) {
                QCOMPARE(of.size(), 1);
                QCOMPARE(of.first().failure, int(Failure::Dropped));
                QCOMPARE(of.first().reason, u"dropped unsent: %1 mails were already waiting"_s.arg(maxQueued));
                continue;
            }
            // A mail that survives logs First for the refused connection, at least one more
            // failure, and finally sent, so at least three signals.
            QVERIFY(of.size() >= 3);
            QCOMPARE(of.first().failure, int(Failure::First));
            QVERIFY2(of.first().reason.startsWith(u"connection refused"_s), qPrintable(of.first().reason));
            QCOMPARE(of.last().failure, -1);
        }
        QStringList arrived;
        for (const QJsonObject &mail : smtp.mails())
            arrived += mail[u"subject"_s].toString();
        // Arrival order is not checked; the sort matches the order sent because the freezer
        // numbers are single digits.
        arrived.sort();
        QCOMPARE(arrived, subjects.mid(dropped));
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QStringList>("to");
        QTest::addColumn<QString>("error");
        const QStringList alice{u"alice@lab-a.example"_s};
        // The error quotes the address with its line break shown as one space, so the message
        // itself carries no line break.
        QTest::newRow("header injection") << "smtp://127.0.0.1"_ba << u"kestrin@lab-a.example"_s
            << QStringList{u"alice@lab-a.example\r\nBcc: all@example.com"_s}
            << u"\"alice@lab-a.example Bcc: all@example.com\" is not an address: only ASCII without spaces, quotes, commas or <>"_s;
        QTest::newRow("no recipient") << "smtp://127.0.0.1"_ba << u"kestrin@lab-a.example"_s << QStringList() << u"no recipient"_s;
        QTest::newRow("not SMTP") << "http://127.0.0.1"_ba << u"kestrin@lab-a.example"_s << alice
            << u"smtp \"http://127.0.0.1\": the scheme must be smtp or smtps"_s;
        QTest::newRow("no sender") << "smtps://127.0.0.1"_ba << QString() << alice << u"smtp_from: empty address"_s;
    }
    void refused()
    {
        QFETCH(QByteArray, url);
        QFETCH(QString, from);
        QFETCH(QStringList, to);
        QFETCH(QString, error);
        // No user, no password and no CA: each row fails on its own field before anything is sent.
        MailSender sender({url, from, {}, {}, {}});
        const auto queued = sender.send(to, u"subject"_s, u"body"_s);
        // A rejected send gets id 0 and leaves nothing queued.
        QCOMPARE(queued.error, error);
        QCOMPARE(queued.id, 0ULL);
        QCOMPARE(sender.queued(), 0);
    }
};

QTEST_GUILESS_MAIN(MailSenderTest)
#include "mailsender_test.moc"
