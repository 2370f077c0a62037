// The journal's chain and its writer: every way of changing a written journal
// is named at its first bad line, and no failed or interrupted write leaves
// anything the chain cannot hold. Its key, whose signatures another tool
// reads, and the seals of a log, held to hashes Qt makes.
#include "journalchain.h"
#include "journalkey.h"
#include "journalwriter.h"
#include "logrecord.h"
#include "logsealer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <csignal>
#include <cstdio>
#include <numeric>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace kestrin;

namespace {

// A fixed UTC instant with milliseconds, so written times and their formatting can be compared
// exactly.
const QDateTime When(QDate(2026, 3, 8), QTime(6, 59, 59, 120), Qt::UTC);

// A file that cannot be opened reads as empty instead of failing here.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE return only from this helper on failure; the failure is recorded, but the
// caller keeps going.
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
    // open() and append() return an error message on failure, so any failure gives an empty list,
    // which chain() catches with its size check.
    if (writer.open())
        return {};
    for (int i = 0; i < 6; ++i) {
        JournalLine members;
        // i / 16.0 steps the value by 0.0625, which a double holds exactly, so each line's value
        // survives being written and read.
        members.add("alarm"_L1, u"%1:high"_s.arg(i + 1)).add("value"_L1, -14.5 + i / 16.0);
        if (writer.append(u"raised"_s, members, When.addSecs(i)))
            return {};
    }
    // The file ends in a newline, so split gives a seventh, empty element; mid keeps only the six
    // lines.
    return readAll(path).split('\n').mid(0, 6);
}

} // namespace

class JournalTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // firstBad 0 with an empty problem means intact; otherwise it is the 1-based number of the
    // first line that fails.
    void chain_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<qint64>("firstBad");
        QTest::addColumn<QString>("problem");
        QTest::newRow("intact") << u"none"_s << 0LL << QString();
        QTest::newRow("line removed") << u"remove 3"_s << 3LL << u"its prev does not match line 2"_s;
        QTest::newRow("line changed") << u"change 2"_s << 3LL << u"its prev does not match line 2"_s;
        QTest::newRow("lines swapped") << u"swap 2"_s << 2LL << u"its prev does not match line 1"_s;
        // Moved to the front, the last line carries the prev of a line instead of the prev a first
        // line has.
        QTest::newRow("last line moved first") << u"last first"_s << 1LL << u"its prev is not that of a first line"_s;
        QTest::newRow("not JSON") << u"garble 4"_s << 4LL << u"it is not a JSON object"_s;
        // A half line at the end is not a fault: check counts only the whole lines before it.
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
        // toInt() of a missing second word is 0, so n is -1 for changes that take no line number;
        // only the branches that use n have one.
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
        // lines and wholeBytes count only complete lines (the remaining lines joined by newlines,
        // plus the last newline) and leave out any half line.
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
        // The directories on this path do not exist yet, so open() has to create them.
        const QString path = dir.filePath(u"state/Kestrin-3/lab-a.journal"_s);
        {
            JournalWriter writer(path, u"lab-a"_s);
            QCOMPARE(writer.open(), std::nullopt);
            JournalLine members;
            // A comment with quotes, a newline and a non-ASCII sign tests JSON escaping; 4.0625 is
            // exact in binary.
            members.add("comment"_L1, u"door \"was\" open\n°C, closed"_s).add("value"_L1, 4.0625).add("late"_L1, true);
            QCOMPARE(writer.append(u"acknowledged"_s, members, When), std::nullopt);
            QCOMPARE(writer.append(u"stopped"_s, {}, When.addMSecs(1)), std::nullopt);
        }
        // A second writer on the same file continues the sequence: two lines already exist, so the
        // next seq is 3.
        JournalWriter writer(path, u"lab-a"_s);
        QCOMPARE(writer.open(), std::nullopt);
        QCOMPARE(writer.nextSeq(), 3);
        QByteArray signedBytes;
        // The signer gets the line's bytes before the signature is added and returns a fake
        // 128-character signature, which the writer adds as the last member.
        writer.setSigner([&](QByteArrayView bytes) {
            signedBytes = bytes.toByteArray();
            return QByteArray(128, 'a');
        });
        // The time is given in another zone but must still come out as its UTC value with
        // milliseconds.
        QCOMPARE(writer.append(u"started"_s, {}, When.toTimeZone(QTimeZone("Pacific/Chatham"))), std::nullopt);

        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
        // The journal file is created readable and writable by its owner only.
        QCOMPARE(status.st_mode & 0777, 0600u);
        const QList<QByteArray> lines = readAll(path).split('\n');
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[3], QByteArray());
        // Each later expected prev is the hex SHA-256 of the whole previous line as read from
        // disk, without its newline.
        QByteArray prev(64, '0');
        for (int i = 0; i < 3; ++i) {
            const QJsonObject object = QJsonDocument::fromJson(lines[i]).object();
            QCOMPARE(object.keys().size() >= 5, true);
            // seq and time must be the first two members, in that order, checked on the raw bytes.
            QVERIFY(lines[i].startsWith(QByteArray(QByteArray("{\"seq\":") + QByteArray::number(i + 1) + ",\"time\":\"")));
            QVERIFY(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"_s)
                        .match(object.value("time"_L1).toString()).hasMatch());
            QCOMPARE(object.value("prev"_L1).toString().toLatin1(), prev);
            prev = QCryptographicHash::hash(lines[i], QCryptographicHash::Sha256).toHex();
        }
        QCOMPARE(QJsonDocument::fromJson(lines[0]).object().value("comment"_L1).toString(),
                 u"door \"was\" open\n°C, closed"_s);
        QCOMPARE(QJsonDocument::fromJson(lines[2]).object().value("time"_L1).toString(), u"2026-03-08T06:59:59.120Z"_s);
        // The stored line is the signed bytes with their closing brace swapped for the sig member
        // and a new brace, so removing ,"sig":"…" gives back what was signed.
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
        // Rewrites the file as two whole lines plus the start of a third with no newline, as if a
        // write had been cut off.
        writeAll(path, six.mid(0, 2).join('\n') + "\n{\"seq\":3,\"time\":\"2026");
        JournalWriter writer(path, u"lab-a"_s);
        QCOMPARE(writer.open(), std::nullopt);
        // open() reports the bytes it cut: {"seq":3,"time":"2026 is 21 bytes after the last
        // newline.
        QCOMPARE(writer.halfLineBytes(), 21);
        const qint64 whole = QFileInfo(path).size();
        // After the cut, only the two whole lines and their two newlines remain.
        QCOMPARE(whole, six[0].size() + six[1].size() + 2);

        // Going past RLIMIT_FSIZE raises SIGXFSZ, which would end the process; with the signal
        // ignored, the write fails with an error instead.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old {};
        getrlimit(RLIMIT_FSIZE, &old);
        // One line cut short; then two events, of which the first would fit.
        for (const QList<JournalWriter::Event> &events :
             {QList<JournalWriter::Event>{{u"raised"_s, {}}}, QList<JournalWriter::Event>{{u"sealed"_s, {}}, {u"sealed"_s, {}}}}) {
            rlimit tight = old;
            // One event gets 40 spare bytes, too few for a line; two events get 200, enough for
            // the first but not both, so the whole batch must be refused.
            tight.rlim_cur = rlim_t(whole + (events.size() == 1 ? 40 : 200));
            setrlimit(RLIMIT_FSIZE, &tight);
            const std::optional<QString> refused = writer.append(events, When);
            // The old limit is restored before any check, so a failed check cannot leave it tight.
            setrlimit(RLIMIT_FSIZE, &old);
            QVERIFY(refused.has_value());
            QVERIFY2(refused->startsWith(path + u": "_s), qPrintable(*refused));
            // Nothing of a refused batch stays in the file, not even an event that would have fit.
            QCOMPARE(QFileInfo(path).size(), whole);
        }

        QCOMPARE(writer.append(u"raised"_s, {}, When), std::nullopt);
        const JournalCheck check = JournalChain::check(readAll(path));
        QVERIFY2(check.intact(), qPrintable(check.problem));
        QCOMPARE(check.lastSeq, 3);

        // While the first writer holds the journal, a second writer is refused.
        JournalWriter second(path, u"lab-a"_s);
        QCOMPARE(second.open(), path + u": another program is writing this journal"_s);
    }

    void key_data()
    {
        QTest::addColumn<QByteArray>("before"); // the file's bytes; empty: none
        QTest::addColumn<uint>("mode");
        QTest::addColumn<QString>("error"); // PATH for the key's path
        // An empty before means no file exists, so loadOrCreate makes one with mode 0600.
        QTest::newRow("made at first use") << QByteArray() << 0600u << QString();
        QTest::newRow("read again") << QByteArray(64, 'a') + '\n' << 0600u << QString();
        // Any group or other permission bit is refused, with the mode given in octal and a chmod
        // hint.
        QTest::newRow("group may read it") << QByteArray(64, 'a') + '\n' << 0640u
            << u"PATH: permissions 0640 are too open: a key file must not be accessible by group or others (chmod 600 PATH)"_s;
        // Only the start of the message is compared, so this row gives just its prefix; the
        // permission check fails before the missing newline matters.
        QTest::newRow("others may read it") << QByteArray(64, 'a') << 0604u << u"PATH: permissions 0604 are too open"_s;
        // Content that is not one line of 64 hex digits is refused.
        QTest::newRow("not a key") << QByteArray("secret\n") << 0600u << u"PATH: not a journal key (one line of 64 hex digits)"_s;
    }
    void key()
    {
        QFETCH(QByteArray, before);
        QFETCH(uint, mode);
        QFETCH(QString, error);
        QTemporaryDir dir;
        // Even with an empty process environment, the default path ends in
        // .config/Kestrin-3/journal.key.
        const QString path = JournalKey::defaultPath(QProcessEnvironment());
        QVERIFY(path.endsWith(u"/.config/Kestrin-3/journal.key"_s));
        const QString keyPath = dir.filePath(u"config/Kestrin-3/journal.key"_s);
        if (!before.isEmpty()) {
            QDir().mkpath(dir.filePath(u"config/Kestrin-3"_s));
            writeAll(keyPath, before);
            QCOMPARE(::chmod(QFile::encodeName(keyPath).constData(), mode), 0);
        }
        // loadOrCreate returns either the key or an error message in a std::variant.
        const auto key = JournalKey::loadOrCreate(keyPath);
        if (!error.isEmpty()) {
            QVERIFY(std::holds_alternative<QString>(key));
            // PATH in the expected text is replaced by the real key path, and startsWith lets a
            // row give only the front of the message.
            QVERIFY2(std::get<QString>(key).startsWith(QString(error).replace(u"PATH"_s, keyPath)), qPrintable(std::get<QString>(key)));
            return;
        }
        const QByteArray publicKey = std::get<JournalKey>(key).publicKeyHex();
        QVERIFY(QRegularExpression(u"^[0-9a-f]{64}$"_s).match(QString::fromLatin1(publicKey)).hasMatch());
        // Loading again gives the same public key, so a newly made key really was written and can
        // be read back.
        QCOMPARE(std::get<JournalKey>(JournalKey::loadOrCreate(keyPath)).publicKeyHex(), publicKey);
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(keyPath).constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, mode);
        // The file holds 64 hex digits and a newline.
        QCOMPARE(readAll(keyPath).size(), 65);
    }

    // Every line the writer signs, checked by PyNaCl under Debian's own Python
    // the way the man page tells anyone to: the line with its final
    // ,"sig":"…" cut out; one byte changed and it no longer holds.
    void signaturesHoldForPyNaCl()
    {
        QTemporaryDir dir;
        const auto key = std::get<JournalKey>(JournalKey::loadOrCreate(dir.filePath(u"journal.key"_s)));
        JournalWriter writer(dir.filePath(u"lab-a.journal"_s), u"lab-a"_s);
        QCOMPARE(writer.open(), std::nullopt);
        writer.setSigner(key.signer());
        QCOMPARE(writer.append(u"started"_s, JournalLine().add("public_key"_L1, QString::fromLatin1(key.publicKeyHex())), When), std::nullopt);
        QCOMPARE(writer.append(u"acknowledged"_s, JournalLine().add("comment"_L1, u"door \"open\" °C"_s), When), std::nullopt);
        // A copy of the last line with one letter changed, used for the negative checks.
        const QByteArray changed = QByteArray(writer.lastLine()).replace("door", "dour");
        // verifyLine takes the raw 32-byte public key, so the hex form is decoded first.
        QVERIFY(JournalKey::verifyLine(writer.lastLine(), QByteArray::fromHex(key.publicKeyHex())));
        QVERIFY(!JournalKey::verifyLine(changed, QByteArray::fromHex(key.publicKeyHex())));
        // Python gets both journal lines plus the changed line, so three verdicts are expected in
        // that order.
        writeAll(dir.filePath(u"lines"_s), readAll(dir.filePath(u"lab-a.journal"_s)) + changed + '\n');
        QProcess python;
        // For each line, the script finds the trailing sig member, verifies the line with it cut
        // out and the brace put back, and prints one verdict.
        python.start(u"/usr/bin/python3"_s, {u"-c"_s, uR"py(import re, sys, nacl.signing, nacl.exceptions
key = nacl.signing.VerifyKey(bytes.fromhex(sys.argv[1]))
for line in open(sys.argv[2], 'rb').read().splitlines():
    m = re.search(rb',"sig":"([0-9a-f]{128})"}$', line)
    try:
        key.verify(line[:m.start()] + b'}', bytes.fromhex(m.group(1).decode())); print('holds')
    except nacl.exceptions.BadSignatureError:
        print('does not hold'))py"_s, QString::fromLatin1(key.publicKeyHex()), dir.filePath(u"lines"_s)});
        // Waits up to 30 seconds; any output on stderr, such as a failed import, fails the test.
        QVERIFY(python.waitForFinished(30000));
        QCOMPARE(python.readAllStandardError(), QByteArray());
        QCOMPARE(python.readAllStandardOutput(), QByteArray("holds\nholds\ndoes not hold\n"));
    }

    void seals_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("step");      // seconds between records
        QTest::addColumn<double>("minutes"); // seal_every
        QTest::addColumn<QList<qint64>>("records"); // per seal
        // From 0:50 on Lord Howe, where 2:00 goes back to 1:30 that night and
        // the log repeats the half hour: an hour is real time, not the wall's.
        QTest::newRow("hourly, read whole") << u"whole"_s << 8 << 60.0 << QList<qint64>{450, 450, 100};
        QTest::newRow("hourly, in pieces that cut lines") << u"pieces"_s << 8 << 60.0 << QList<qint64>{450, 450, 100};
        // A tenth of a minute is 6 seconds, so three records 2 seconds apart per seal, and 10
        // records in all.
        QTest::newRow("a tenth of a minute") << u"whole"_s << 2 << 0.1 << QList<qint64>{3, 3, 3, 1};
        // The inserted line before the fourth record is sealed with that record's seal but is not
        // counted as a record.
        QTest::newRow("lines that are no record go with the next record") << u"garbage"_s << 2 << 0.1 << QList<qint64>{3, 3, 3, 1};
        // 500 lines are read with the second argument true and flushed, giving 450 and 50; a
        // resumed sealer then seals the other 500 the same way.
        QTest::newRow("late, then stopped and resumed from the journal") << u"resume"_s << 8 << 60.0 << QList<qint64>{450, 50, 450, 50};
        // One record a minute: 60 per hour-long seal, 130 in all.
        QTest::newRow("a record a minute") << u"whole"_s << 60 << 60.0 << QList<qint64>{60, 60, 10};
        QTest::newRow("another log renamed into its place between reads") << u"renamed"_s << 8 << 60.0 << QList<qint64>{450, 450, 100};
    }
    void seals()
    {
        QFETCH(QString, how);
        QFETCH(int, step);
        QFETCH(double, minutes);
        QFETCH(QList<qint64>, records);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"records.txt"_s);
        // count is the sum of the expected per-seal counts, so the log holds exactly that many
        // records.
        const qint64 count = std::accumulate(records.begin(), records.end(), qint64(0));
        QList<QByteArray> lines;
        for (qint64 i = 0; i < count; ++i)
            lines << LogRecord::bytes(QDateTime(QDate(2026, 4, 5), QTime(0, 50)).addSecs(step * i),
                                      std::vector<float>{4.5f, -18.25f}, QLocale::system());
        if (how == "garbage"_L1)
            lines.insert(3, "a line no logger wrote\r\n");
        const QByteArray log = lines.join();
        writeAll(path, log);
        LogSealer sealer(path, QLocale::system(), minutes);
        QList<Seal> seals;
        if (how == "pieces"_L1) {
            // Each piece starts at takenTo(), so bytes past the last whole line taken are offered
            // again in the next piece.
            while (sealer.takenTo() < log.size())
                seals += sealer.add(log.mid(sealer.takenTo(), 1000), false);
        } else if (how == "resume"_L1) {
            JournalWriter journal(dir.filePath(u"j"_s), u"lab-a"_s);
            QCOMPARE(journal.open(), std::nullopt);
            seals = sealer.readTo(lines.mid(0, 500).join().size(), true).seals;
            // flush() seals the records read since the last seal, even when the period is not
            // over.
            seals << *sealer.flush();
            for (const Seal &seal : seals)
                QCOMPARE(journal.append(u"sealed"_s, seal.members(), When), std::nullopt);
            LogSealer resumed(path, QLocale::system(), minutes);
            // resume() reads the sealed lines of the journal, so the new sealer starts where the
            // last seal ended.
            resumed.resume(readAll(dir.filePath(u"j"_s)));
            QCOMPARE(resumed.sealedTo(), seals.last().toByte);
            seals += resumed.readTo(log.size(), false).seals;
            seals << *resumed.flush();
        } else if (how == "renamed"_L1) {
            // Before the follower tells of it, the seals go on with the file they are of.
            seals = sealer.readTo(lines.mid(0, 500).join().size(), false).seals;
            writeAll(path + u".new"_s, QByteArray(log).replace("-18", "-19"));
            QCOMPARE(std::rename(QFile::encodeName(path + u".new"_s).constData(), QFile::encodeName(path).constData()), 0);
            // The expected seals are of the original bytes, so the sealer must keep reading the
            // file it opened, not the one now at the path.
            seals += sealer.readTo(log.size(), false).seals;
        } else {
            seals = sealer.readTo(log.size(), false).seals;
        }
        if (how != "resume"_L1)
            seals << *sealer.flush();
        // A second flush with nothing new returns no seal.
        QCOMPARE(sealer.flush(), std::nullopt);
        // Each seal's chain is the SHA-256 of the previous chain followed by the seal's own hash,
        // starting from 32 zero bytes.
        QByteArray chain(32, '\0');
        qint64 from = 0;
        QList<qint64> counted;
        for (const Seal &seal : seals) {
            QCOMPARE(seal.log, path);
            // Seals are contiguous: each starts where the previous one ended.
            QCOMPARE(seal.fromByte, from);
            const QByteArray bytes = log.mid(from, seal.toByte - from);
            // Each seal ends on a whole record line.
            QVERIFY(bytes.endsWith("\r\n"));
            QCOMPARE(seal.sha256, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
            chain = QCryptographicHash::hash(QByteArray(chain + seal.sha256), QCryptographicHash::Sha256);
            QCOMPARE(seal.chain, chain);
            QList<QByteArray> sealed = bytes.split('\n');
            // Only lines with ", " are records here, so the inserted line is dropped before first
            // and last are compared with the records' time text.
            sealed.removeIf([](const QByteArray &line) { return !line.contains(", "); });
            QCOMPARE(seal.first.toUtf8(), sealed.first().left(sealed.first().indexOf(", ")));
            QCOMPARE(seal.last.toUtf8(), sealed.last().left(sealed.last().indexOf(", ")));
            // Only the two seals made before the resumption are late.
            QCOMPARE(seal.late, how == "resume"_L1 && counted.size() < 2);
            counted << seal.records;
            from = seal.toByte;
        }
        QCOMPARE(counted, records);
        // Together the seals cover the whole log.
        QCOMPARE(from, log.size());
        const QByteArray member = seals.first().members().bytes();
        // A seal's members serialize log, from_byte and to_byte first, in that order.
        QVERIFY2(member.startsWith(QByteArray("{\"log\":\"" + path.toUtf8() + "\",\"from_byte\":0,\"to_byte\":")), member.constData());
    }
};

QTEST_GUILESS_MAIN(JournalTest)
#include "journal_test.moc"
