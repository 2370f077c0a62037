// The journal's chain and its writer: every way of changing a written journal
// is named at its first bad line, and no failed or interrupted write leaves
// anything the chain cannot hold.
#include "journalchain.h"
#include "journalwriter.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace kestrin;

namespace {

const QDateTime When(QDate(2026, 3, 8), QTime(6, 59, 59, 120), Qt::UTC);

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Six events, as the bridge would write them.
QList<QByteArray> sixLines(const QString &path)
{
    JournalWriter writer(path, u"lab-a"_s);
    if (writer.open())
        return {};
    for (int i = 0; i < 6; ++i) {
        JournalLine members;
        members.add("alarm"_L1, u"%1:high"_s.arg(i + 1)).add("value"_L1, -14.5 + i / 16.0);
        if (writer.append(u"raised"_s, members, When.addSecs(i)))
            return {};
    }
    return readAll(path).split('\n').mid(0, 6);
}

} // namespace

class JournalTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void chain_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<qint64>("firstBad");
        QTest::addColumn<QString>("problem");
        QTest::newRow("intact") << u"none"_s << 0LL << QString();
        QTest::newRow("line removed") << u"remove 3"_s << 3LL << u"its prev does not match line 2"_s;
        QTest::newRow("line changed") << u"change 2"_s << 3LL << u"its prev does not match line 2"_s;
        QTest::newRow("lines swapped") << u"swap 2"_s << 2LL << u"its prev does not match line 1"_s;
        QTest::newRow("last line moved first") << u"last first"_s << 1LL << u"its prev is not that of a first line"_s;
        QTest::newRow("not JSON") << u"garble 4"_s << 4LL << u"it is not a JSON object"_s;
        QTest::newRow("half line at the end") << u"half"_s << 0LL << QString();
    }
    void chain()
    {
        QFETCH(QString, change);
        QFETCH(qint64, firstBad);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        QList<QByteArray> lines = sixLines(dir.filePath(u"lab-a.journal"_s));
        QCOMPARE(lines.size(), 6);
        const QStringList words = change.split(u' ');
        const int n = words.value(1).toInt() - 1;
        if (words[0] == "remove"_L1)
            lines.removeAt(n);
        else if (words[0] == "change"_L1)
            lines[n].replace("high", "low!");
        else if (words[0] == "swap"_L1)
            lines.swapItemsAt(n, n + 1);
        else if (words[0] == "last"_L1)
            lines.move(5, 0);
        else if (words[0] == "garble"_L1)
            lines[n] = "{\"seq\":4,";
        QByteArray journal = lines.join('\n') + '\n';
        if (words[0] == "half"_L1)
            journal += "{\"seq\":7,\"ti";
        const JournalCheck check = JournalChain::check(journal);
        QCOMPARE(check.firstBadLine, firstBad);
        QCOMPARE(check.problem, problem);
        QCOMPARE(check.lines, qint64(lines.size()));
        QCOMPARE(check.wholeBytes, qint64(lines.join('\n').size() + 1));
    }

    // The lines as another reader sees them: the members in order, the time
    // in UTC with milliseconds, each prev the SHA-256 of the line before as
    // sha256sum would give it, seq going on across a reopening, the signature
    // last over the line's other bytes.
    void linesAsWritten()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"state/Kestrin-3/lab-a.journal"_s);
        {
            JournalWriter writer(path, u"lab-a"_s);
            QCOMPARE(writer.open(), std::nullopt);
            JournalLine members;
            members.add("comment"_L1, u"door \"was\" open\n°C, closed"_s).add("value"_L1, 4.0625).add("late"_L1, true);
            QCOMPARE(writer.append(u"acknowledged"_s, members, When), std::nullopt);
            QCOMPARE(writer.append(u"stopped"_s, {}, When.addMSecs(1)), std::nullopt);
        }
        JournalWriter writer(path, u"lab-a"_s);
        QCOMPARE(writer.open(), std::nullopt);
        QCOMPARE(writer.nextSeq(), 3);
        QByteArray signedBytes;
        writer.setSigner([&](QByteArrayView bytes) {
            signedBytes = bytes.toByteArray();
            return QByteArray(128, 'a');
        });
        QCOMPARE(writer.append(u"started"_s, {}, When.toTimeZone(QTimeZone("Pacific/Chatham"))), std::nullopt);

        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, 0600u);
        const QList<QByteArray> lines = readAll(path).split('\n');
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[3], QByteArray());
        QByteArray prev(64, '0');
        for (int i = 0; i < 3; ++i) {
            const QJsonObject object = QJsonDocument::fromJson(lines[i]).object();
            QCOMPARE(object.keys().size() >= 5, true);
            QVERIFY(lines[i].startsWith(QByteArray(QByteArray("{\"seq\":") + QByteArray::number(i + 1) + ",\"time\":\"")));
            QVERIFY(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"_s)
                        .match(object.value("time"_L1).toString()).hasMatch());
            QCOMPARE(object.value("prev"_L1).toString().toLatin1(), prev);
            prev = QCryptographicHash::hash(lines[i], QCryptographicHash::Sha256).toHex();
        }
        QCOMPARE(QJsonDocument::fromJson(lines[0]).object().value("comment"_L1).toString(),
                 u"door \"was\" open\n°C, closed"_s);
        QCOMPARE(QJsonDocument::fromJson(lines[2]).object().value("time"_L1).toString(), u"2026-03-08T06:59:59.120Z"_s);
        QCOMPARE(lines[2], signedBytes.chopped(1) + ",\"sig\":\"" + QByteArray(128, 'a') + "\"}");
        QVERIFY(JournalChain::check(readAll(path)).intact());
    }

    // A half line (a crash in the middle of a write) is cut off at the next
    // opening, and a write the disk refuses leaves the file as it was; both
    // times the next line chains on to the last whole one.
    void nothingHalfWritten()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"lab-a.journal"_s);
        const QList<QByteArray> six = sixLines(path);
        writeAll(path, six.mid(0, 2).join('\n') + "\n{\"seq\":3,\"time\":\"2026");
        JournalWriter writer(path, u"lab-a"_s);
        QCOMPARE(writer.open(), std::nullopt);
        QCOMPARE(writer.halfLineBytes(), 21);
        const qint64 whole = QFileInfo(path).size();
        QCOMPARE(whole, six[0].size() + six[1].size() + 2);

        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old {};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit tight = old;
        tight.rlim_cur = rlim_t(whole + 40);
        setrlimit(RLIMIT_FSIZE, &tight);
        const std::optional<QString> refused = writer.append(u"raised"_s, {}, When);
        setrlimit(RLIMIT_FSIZE, &old);
        QVERIFY(refused.has_value());
        QVERIFY2(refused->startsWith(path + u": "_s), qPrintable(*refused));
        QCOMPARE(QFileInfo(path).size(), whole);

        QCOMPARE(writer.append(u"raised"_s, {}, When), std::nullopt);
        const JournalCheck check = JournalChain::check(readAll(path));
        QVERIFY2(check.intact(), qPrintable(check.problem));
        QCOMPARE(check.lastSeq, 3);

        JournalWriter second(path, u"lab-a"_s);
        QCOMPARE(second.open(), path + u": another program is writing this journal"_s);
    }
};

QTEST_GUILESS_MAIN(JournalTest)
#include "journal_test.moc"
