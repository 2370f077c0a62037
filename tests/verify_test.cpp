// The real kestrin-logview --verify on a log sealed the way the bridge seals
// it (LogSealer, JournalWriter, JournalKey), in the zone and locale of the
// test's environment: every way of changing the log or its journal gives
// exit 1 and names the place; growth, a replacement the journal tells of and
// late seals give exit 0.
#include "journalkey.h"
#include "journalwriter.h"
#include "localeformats.h"
#include "logrecord.h"
#include "logsealer.h"
#include "placeholders.h"
#include "sha256.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace kestrin;

namespace {

const QDate Day(2026, 11, 1); // New York's clocks go back an hour this night

// `count` records every 30 s from `start` on the local wall clock.
QList<QByteArray> records(int count, QTime start = QTime(0, 0), int offset = 0)
{
    // Every record carries the same three readings, so records differ only in their timestamps.
    QList<QByteArray> out;
    const std::vector<float> readings{4.5f, -18.25f, 21.0f};
    // Counting from offset continues the timeline. Offset 600 starts 600 × 30 s = 5 hours after
    // start, right after a 600-record log. Offset 100 starts 50 minutes in, inside the sealed
    // part.
    for (int i = offset; i < offset + count; ++i)
        out << LogRecord::bytes(QDateTime(Day, start).addSecs(30 * i), readings, QLocale::system());
    return out;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Truncate replaces any earlier content of the file.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Each line's prev made to follow the line before again, the signature
// either kept (no key) or made anew with `key`.
QByteArray rechain(QList<QByteArray> lines, const JournalKey *key)
{
    // The first line's prev is 64 '0' characters.
    QByteArray prev = QByteArray(64, '0');
    for (QByteArray &line : lines) {
        // Overwrites the 64 hex characters that follow "prev":", whose opening is 8 characters
        // long.
        line.replace(line.indexOf("\"prev\":\"") + 8, 64, prev);
        if (key) {
            // Removes the sig member and closes the object again. The next line signs that
            // unsigned text and appends the new sig before the final brace.
            line = line.left(line.lastIndexOf(",\"sig\":")) + '}';
            line = line.chopped(1) + ",\"sig\":\"" + key->signHex(line) + "\"}";
        }
        // The next line's prev is the SHA-256 hex of this whole line, signature included.
        prev = Sha256::hexOf(line);
    }
    // The journal text ends with a newline, as the journal file is read back in tampering().
    return lines.join('\n') + '\n';
}

QString wall(const QByteArray &record)
{
    const QLocale l = QLocale::system();
    // The record's date and time run up to the first ", ". They are parsed with the system
    // locale's four-digit-year short date and its time with seconds.
    const QDateTime t = l.toDateTime(QString::fromUtf8(record.left(record.indexOf(", "))),
                                     LocaleFormats::shortDateFourDigitYear(l) + u' ' + LocaleFormats::timeWithSeconds(l));
    // Only the time is kept, and it is escaped, because a locale's time format may contain
    // characters that are special in a regular expression.
    return QRegularExpression::escape(l.toString(t.time(), LocaleFormats::timeWithSeconds(l)));
}

} // namespace

class VerifyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tampering_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said"); // a pattern; LOG, JOURNAL and KEY stand for the paths and the key
        const QList<QByteArray> log = records(600);
        const QString seal2 = u"from (\\S+ )?%1 to (\\S+ )?%2 \\(lines 121–240\\)"_s.arg(wall(log[120]), wall(log[239]));
        // The whole log's byte count, in the system locale's number format, as the truncation
        // message is expected to print it.
        const QString n = QLocale::system().toString(qint64(log.join().size()));
        // 7 events: one started, five sealed, one stopped. The sealed events are those from readTo
        // plus the final flush.
        QTest::newRow("intact") << u"none"_s << 0 << u"^LOG: intact\\. 600 records sealed through .* in 5 seals\\.\\nJOURNAL: 7 events, chain intact, signed by key KEY, pinned in site\\.ini\\.$"_s;
        QTest::newRow("grown past its last seal") << u"grow"_s << 0 << u"in 5 seals; [\\d.,]+ bytes written since are not sealed yet: 7 records\\.$"_s;
        QTest::newRow("grown with records stamped inside the seals") << u"backdate"_s << 0 << u"in 5 seals; [\\d.,]+ bytes written since are not sealed yet: 7 records\\. 7 records from line 601 are stamped before the last sealed record, .*: out of order, back-dated until someone says otherwise\\.$"_s;
        QTest::newRow("grown, read under another locale") << u"grow locale"_s << 0 << u"in 5 seals; [\\d.,]+ bytes written since are not sealed yet: 7 lines that are no record in the locale \\w+\\. A log written under another locale is read with --locale\\.$"_s;
        QTest::newRow("without a pinned key") << u"unpinned"_s << 0 << u"^JOURNAL: 7 events, chain intact, signed by an unpinned key KEY\\.\\nJOURNAL: nothing shows that key is the site's"_s;
        // Status 2 is expected when the journal or site file cannot be matched or found, 1 when
        // something was changed, and 0 otherwise.
        QTest::newRow("another site's journal") << u"other site"_s << 2 << u"^JOURNAL: not this log's journal: site lab-r, but site\\.ini is of site lab-a\\.$"_s;
        QTest::newRow("another log's journal, no site file") << u"other log"_s << 2 << u"^JOURNAL: not this log's journal: site lab-a, and none of its seals is of the bytes of LOG\\.$"_s;
        QTest::newRow("an empty journal") << u"empty"_s << 1 << u"^LOG: NOT VERIFIED\\. JOURNAL holds no event\\.$"_s;
        QTest::newRow("truncated and written anew, as the journal says") << u"replace truncated"_s << 0 << u"^LOG: intact\\. 90 records .* It was truncated at .*line 7 of JOURNAL.*5 seals"_s;
        QTest::newRow("sealed late") << u"late"_s << 0 << u"in 5 seals, 2 of them late\\.$"_s;
        QTest::newRow("replaced, as the journal says") << u"replace"_s << 0 << u"^LOG: intact\\. 90 records .* It replaced a log at .*line 7 of JOURNAL.*5 seals"_s;
        QTest::newRow("replaced, nothing sealed since") << u"replace unsealed"_s << 0 << u"^LOG: none of its [\\d.,]+ bytes is sealed yet: 90 records\\. It replaced a log at .*5 seals"_s;
        QTest::newRow("the log that was replaced") << u"replace old"_s << 0 << u"^LOG: intact\\. 600 records .* in 5 seals\\. It was replaced at .*line 7 of JOURNAL"_s;
        QTest::newRow("changed, passed off as a replacement not sealed yet") << u"replace head unsealed"_s << 1 << u"^LOG: NOT VERIFIED\\. It begins with a record of "_s;
        QTest::newRow("its start changed, passed off as a replacement") << u"replace head"_s << 1 << u"^LOG: NOT VERIFIED\\. It begins with a record of .* but the log it replaced at .* \\(line 7 of JOURNAL\\) was sealed through"_s;
        QTest::newRow("a digit changed") << u"digit"_s << 1 << u"^LOG: CHANGED\\. The records %1 are not what was sealed at (?:(?!either).)*$"_s.arg(seal2);
        QTest::newRow("a record removed") << u"remove"_s << 1 << u"^LOG: CHANGED\\. The records from .* \\(lines 121–\\d+\\) .* 3 other seals do not hold either\\.$"_s;
        QTest::newRow("a record inserted") << u"insert"_s << 1 << u"^LOG: CHANGED\\. The records from .* \\(lines 121–\\d+\\) .* 3 other seals"_s;
        QTest::newRow("two records swapped") << u"swap"_s << 1 << u"^LOG: CHANGED\\. The records %1 are not what was sealed at (?:(?!either).)*$"_s.arg(seal2);
        // Keeps the first two thirds of the log's bytes, as a single list element.
        QTest::newRow("truncated") << u"truncate"_s << 1 << u"^LOG: CHANGED\\. The log ends at byte .*, but %1 bytes were sealed: records were removed from its end\\."_s.arg(n);
        QTest::newRow("seal recomputed without the key") << u"reseal"_s << 1 << u"^LOG: NOT VERIFIED\\. The records %1 were sealed at .* by line 3 of JOURNAL, which is not signed by key .*\\nJOURNAL: line 3 is not signed by key KEY, pinned in site\\.ini\\. 4 other lines are not either\\.$"_s.arg(seal2);
        QTest::newRow("journal line removed") << u"cut 3"_s << 1 << u"^JOURNAL: CHANGED at line 3: its prev does not match line 2\\.$"_s;
        QTest::newRow("journal line changed") << u"edit 3"_s << 1 << u"^JOURNAL: CHANGED at line 4: its prev does not match line 3\\.\\nJOURNAL: line 3 is not signed by key"_s;
        QTest::newRow("journal lines moved") << u"move 3"_s << 1 << u"^JOURNAL: CHANGED at line 3: its prev does not match line 2\\. 2 other lines"_s;
        QTest::newRow("re-signed with another key") << u"resign"_s << 1 << u"^JOURNAL: line 1 is not signed by key KEY, pinned in site\\.ini and given with --key\\. 6 other lines are not either\\.$"_s;
        QTest::newRow("no journal") << u"no journal"_s << 2 << u"JOURNAL: No such file"_s;
        QTest::newRow("the journal where the bridge keeps it") << u"site"_s << 0 << u"^JOURNAL: 7 events, chain intact"_s;
        QTest::newRow("the journal the site file names") << u"site journal"_s << 0 << u"^JOURNAL: 7 events, chain intact"_s;
        QTest::newRow("no site file to find it by") << u"nowhere"_s << 2 << u"give --journal FILE or --site FILE$"_s;
    }
    void tampering()
    {
        QFETCH(QString, change);
        QFETCH(int, status);
        QFETCH(QString, said);
        QTemporaryDir dir;
        // The key's default path and the bridge's journal location are derived from these
        // variables, so both end up inside the scratch folder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(u"config"_s)));
        qputenv("XDG_STATE_HOME", QFile::encodeName(dir.filePath(u"state"_s)));
        const QString logPath = dir.filePath(u"records.txt"_s);
        // The "site" row puts the journal where the viewer is expected to find it given only
        // --site. The "site journal" row puts it at a path that only site.ini names.
        const QString journalPath = dir.filePath(change == "site"_L1 ? u"state/Kestrin-3/lab-a.journal"_s
                                                 : change == "site journal"_L1 ? u"kept/fridges.journal"_s
                                                                               : u"lab-a.journal"_s);
        QDir().mkpath(QFileInfo(journalPath).absolutePath());
        // Loads the key from, or creates it at, the default path. std::get throws if an error is
        // returned instead.
        auto key = std::get<JournalKey>(JournalKey::loadOrCreate(JournalKey::defaultPath(QProcessEnvironment::systemEnvironment())));
        QByteArray named = change == "site journal"_L1 ? QByteArray("journal = " + QFile::encodeName(journalPath) + '\n') : QByteArray();
        // The unpinned row leaves the public key out of site.ini.
        if (change != "unpinned"_L1)
            named += "journal_public_key = " + key.publicKeyHex() + '\n';
        writeAll(dir.filePath(u"site.ini"_s),
                 "[gateway]\nhost = 192.0.2.17\n[bridge]\nsite = lab-a\n" + named + "[sensor.1]\nrom = 9C000000B4A89828\n");
        QList<QByteArray> log = records(600);
        {
            // The writer lives only inside this block, so it is gone before the journal is read
            // back from the file. The "other site" row writes the site lab-r.
            JournalWriter journal(journalPath, change == "other site"_L1 ? u"lab-r"_s : u"lab-a"_s);
            // open and append are expected to return nullopt on success.
            QCOMPARE(journal.open(), std::nullopt);
            journal.setSigner(key.signer());
            auto write = [&](const QString &event, const JournalLine &members) {
                QCOMPARE(journal.append(event, members, QDateTime::currentDateTimeUtc()), std::nullopt);
            };
            write(u"started"_s, JournalLine().add("public_key"_L1, QString::fromLatin1(key.publicKeyHex())));
            auto sealer = std::make_unique<LogSealer>(logPath, QLocale::system(), 60);
            // Writes the first n records as the whole log file, then records every seal that
            // readTo returns up to the file's size. The late flag is passed through to readTo.
            auto sealUpTo = [&](int n, bool late) {
                writeAll(logPath, log.mid(0, n).join());
                for (const Seal &seal : sealer->readTo(QFileInfo(logPath).size(), late).seals)
                    write(u"sealed"_s, seal.members());
            };
            // Replacement rows: the original 600 records are sealed and flushed, the replacement
            // event is written, and the sealer restarts. The new log is then either the old one
            // with record 5 changed, or 90 new records from 13:00.
            if (change.startsWith("replace"_L1)) {
                sealUpTo(600, false);
                write(u"sealed"_s, sealer->flush()->members());
                write(change == "replace truncated"_L1 ? u"log-truncated"_s : u"log-replaced"_s,
                      JournalLine().add("log"_L1, logPath));
                sealer->restart();
                if (change.startsWith("replace head"_L1))
                    log[4].replace("-18", "-19");
                else
                    log = records(90, QTime(13, 0));
            }
            // Sealing the first 240 records as late yields the 2 late seals the pattern expects.
            // The new sealer resumes from what the journal already holds and then seals the rest.
            if (change == "late"_L1) {
                // Found unsealed at a start, sealed, then stopped and started again.
                sealUpTo(240, true);
                write(u"sealed"_s, sealer->flush()->members());
                write(u"stopped"_s, {});
                sealer = std::make_unique<LogSealer>(logPath, QLocale::system(), 60);
                sealer->resume(readAll(journalPath));
            }
            // Rows ending in "unsealed" leave the replacement log without a seal.
            if (!change.endsWith("unsealed"_L1)) {
                sealUpTo(log.size(), false);
                write(u"sealed"_s, sealer->flush()->members());
            }
            write(u"stopped"_s, {});
        }
        QList<QByteArray> journal = readAll(journalPath).split('\n');
        // Splitting at '\n' leaves an empty last element after the final newline, and this drops
        // it.
        journal.removeLast();
        // The row's second word is the journal line number, for example 3 in "cut 3". Rows without
        // a second word get 0.
        const int n = change.section(u' ', 1).toInt();
        // From here on the log or the journal is changed after sealing. "replace old" puts back
        // the 600 original records, the log that was replaced.
        if (change == "replace old"_L1)
            log = records(600);
        else if (change.startsWith("grow"_L1))
            log += records(7, QTime(0, 0), 600);
        else if (change == "backdate"_L1)
            log += records(7, QTime(0, 0), 100);
        else if (change == "other log"_L1)
            log = records(600, QTime(13, 0));
        else if (change == "digit"_L1)
            log[129].replace("-18", "-19");
        else if (change == "remove"_L1)
            log.removeAt(129);
        else if (change == "insert"_L1)
            log.insert(129, log[129]);
        else if (change == "swap"_L1)
            log.swapItemsAt(129, 130);
        else if (change == "truncate"_L1)
            log = {log.join().left(log.join().size() * 2 / 3)};
        else if (change.startsWith("cut"_L1))
            journal.removeAt(n - 1);
        else if (change.startsWith("edit"_L1))
            journal[n - 1].replace("\"records\":120", "\"records\":121");
        else if (change.startsWith("move"_L1))
            journal.move(n - 1, n);
        // The log file is rewritten in every row, changed or not.
        writeAll(logPath, log.join());
        if (change == "reseal"_L1) {
            // The log changed and its seals made anew, signed by nobody.
            log[129].replace("-18", "-19");
            writeAll(logPath, log.join());
            LogSealer forger(logPath, QLocale::system(), 60);
            QList<Seal> seals = forger.readTo(QFileInfo(logPath).size(), false).seals;
            seals << *forger.flush();
            // s counts sealed events in journal order, matching the order of the new seals, which
            // include the final flush.
            for (qsizetype i = 0, s = 0; i < journal.size(); ++i)
                if (journal[i].contains("\"event\":\"sealed\"")) {
                    const QJsonObject old = QJsonDocument::fromJson(journal[i]).object();
                    // The old hex values are replaced in place, which leaves each line's old sig
                    // in place.
                    journal[i].replace(old.value("sha256"_L1).toString().toLatin1(), seals[s].sha256.toHex());
                    journal[i].replace(old.value("chain"_L1).toString().toLatin1(), seals[s++].chain.toHex());
                }
        }
        // The forged key lives in the scratch folder. The resign row swaps its public key into the
        // started line and re-signs every line with it. The reseal row only re-chains, so the old
        // signatures no longer match the changed lines.
        if (change == "reseal"_L1 || change == "resign"_L1) {
            const QString other = dir.filePath(u"other.key"_s);
            auto forged = std::get<JournalKey>(JournalKey::loadOrCreate(other));
            if (change == "resign"_L1)
                journal[0].replace(key.publicKeyHex(), forged.publicKeyHex());
            writeAll(journalPath, rechain(journal, change == "resign"_L1 ? &forged : nullptr));
        } else {
            // The empty row writes a journal of zero bytes.
            writeAll(journalPath, change == "empty"_L1 ? QByteArray() : journal.join('\n') + '\n');
        }
        // site.pub holds the real public key, and only the resign row passes it with --key.
        writeAll(dir.filePath(u"site.pub"_s), key.publicKeyHex() + '\n');

        QProcess viewer;
        // By default the viewer gets the log, the journal and the site file. The rows below drop
        // some of them or add options.
        QStringList args{u"--verify"_s, logPath, u"--journal"_s, journalPath, u"--site"_s, dir.filePath(u"site.ini"_s)};
        if (change == "other log"_L1)
            args = QStringList{u"--verify"_s, logPath, u"--journal"_s, journalPath};
        else if (change.startsWith("site"_L1))
            args = QStringList{u"--verify"_s, logPath, u"--site"_s, dir.filePath(u"site.ini"_s)};
        else if (change == "nowhere"_L1)
            args = QStringList{u"--verify"_s, logPath};
        if (change == "resign"_L1)
            args << u"--key"_s << dir.filePath(u"site.pub"_s);
        if (change == "grow locale"_L1)
            args << u"--locale"_s << (QLocale::system().name() == "de_DE"_L1 ? u"en_US"_s : u"de_DE"_s);
        // The journal is removed only just before the viewer starts.
        if (change == "no journal"_L1)
            QFile::remove(journalPath);
        viewer.start(QStringLiteral(KESTRIN_LOGVIEW), args);
        QVERIFY(viewer.waitForFinished(60000));
        // Standard output and standard error are joined, so one pattern can match text from
        // either.
        const QString out = QString::fromUtf8(viewer.readAllStandardOutput() + viewer.readAllStandardError());
        qInfo().noquote() << out; // what --verify said, in the test's log
        // LOG and JOURNAL become the escaped paths, and KEY becomes the short form of the real
        // public key.
        const QString pattern = fillPlaceholders(said, {{u"LOG"_s, QRegularExpression::escape(logPath)},
                                                        {u"JOURNAL"_s, QRegularExpression::escape(journalPath)},
                                                        {u"KEY"_s, JournalKey::shortForm(QByteArray::fromHex(key.publicKeyHex()))}});
        // MultilineOption lets ^ and $ in the patterns match at every line boundary.
        QVERIFY2(QRegularExpression(pattern, QRegularExpression::MultilineOption).match(out).hasMatch(), qPrintable(out));
        QCOMPARE(viewer.exitCode(), status);

        // The reports say the same for their range: a CSV's last line with
        // --verify, and a PDF's footer on every page.
        // The first thing that does not hold, in one sentence.
        const QStringList outLines = out.split(u'\n');
        // The first line names the problem, unless it says ": intact."; in that case the second
        // line does.
        QString problem = outLines.value(outLines.first().contains(u": intact."_s) ? 1 : 0);
        // Drops the log path prefix, the "NOT VERIFIED. " opening and the last character, which is
        // the closing period.
        problem.remove(logPath + u": "_s).remove(u"NOT VERIFIED. "_s).chop(1);
        const QString pinned = u"; key %1, pinned in site\\.ini"_s.arg(JournalKey::shortForm(QByteArray::fromHex(key.publicKeyHex())));
        // The summary the reports are expected to print for this row. For status 1 it is the
        // viewer's own problem sentence followed by the pinned key, and for status 2 it is any
        // text.
        const QString verdict = status == 1 ? u"NOT VERIFIED: "_s + QRegularExpression::escape(problem)
                                                  + (change == "empty"_L1 ? QString() : pinned + u"( and given with --key)?"_s)
                        : status == 2 ? u"NOT VERIFIED: .+"_s
                        : change == "replace unsealed"_L1 ? u"NOT VERIFIED: none of the 90 records of this range is sealed yet"_s + pinned
                        : change == "grow"_L1 ? u"Sealed and verified: 600 records; NOT SEALED: 7 records of this range, appended after the seal of \\S+"_s + pinned
                        : change == "backdate"_L1 ? u"Sealed and verified: 600 records; NOT SEALED: 7 records of this range, appended after the seal of \\S+, 7 of them stamped before the last sealed record: out of order, back-dated"_s + pinned
                        : change == "unpinned"_L1 ? u"Sealed, NOT VERIFIED against a pinned key: all 600 records of this range; signed by an unpinned key \\S+"_s
                                               : u"Sealed and verified: all \\d+ records of this range"_s + pinned;
        // A report in a locale that reads no record has nothing to say.
        for (const QString &format : change == "grow locale"_L1 ? QStringList() : QStringList{u"csv"_s, u"pdf"_s}) {
            const QString report = dir.filePath(u"report."_s + format);
            QProcess reporter;
            // args.mid(1) drops the leading "--verify", keeping the log path and the other options
            // after "-o FILE".
            reporter.start(QStringLiteral(KESTRIN_LOGVIEW), QStringList{u"--report"_s, format, u"--verify"_s, u"-o"_s, report} + args.mid(1));
            QVERIFY(reporter.waitForFinished(60000));
            // Reports are expected to exit with 0 even when verification fails.
            QCOMPARE(reporter.exitCode(), 0);
            // section(u'\n', -2) keeps the last line together with the empty piece after the final
            // newline, for example "# verified: …\r" plus "\n", which the pattern's \r\n$ matches.
            QStringList pages{QString::fromUtf8(readAll(report)).section(u'\n', -2)};
            if (format == "pdf"_L1) {
                QProcess text;
                text.start(u"pdftotext"_s, {u"-layout"_s, report, u"-"_s});
                QVERIFY(text.waitForFinished(60000));
                // Pages are separated by form feeds in the extracted text.
                pages = QString::fromUtf8(text.readAllStandardOutput()).split(u'\f', Qt::SkipEmptyParts);
            }
            // The CSV must end with the exact verdict line. Each PDF page needs only the matching
            // phrase in its footer.
            const QRegularExpression said(format == "csv"_L1 ? u"^# verified: %1\\r\\n$"_s.arg(verdict)
                                          : change == "unpinned"_L1 ? u"signed by an unpinned key"_s
                                          : status == 0 && change != "replace unsealed"_L1 ? u"Sealed and verified: "_s
                                                                                           : u"NOT VERIFIED: "_s);
            for (const QString &page : std::as_const(pages))
                QVERIFY2(said.match(page).hasMatch(), qPrintable(format + u": "_s + page.right(600)));
        }
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(VerifyTest)
#include "verify_test.moc"
