#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrin {

struct JournalAudit;

// What a journal is held to: the key its lines must be signed by, and the
// site it must be of.
struct VerifyAgainst
{
    // 32 raw bytes; empty: the key of the journal's first started event,
    // which is then said to be unpinned.
    QByteArray key;
    // Where the key comes from, as a verdict names it: "pinned in
    // lab-a.ini", "given with --key"; empty with no key.
    QString keyFrom;
    // The site id the journal's lines must carry; empty: any.
    QString site;
    // The site file that names it, for a message.
    QString siteFile;
};

// What --verify says and its exit status: 0 when the journal holds and every
// seal matches the log's bytes, 1 when anything was changed or cannot be
// trusted, 2 when a file cannot be read or the journal is not this log's.
struct Verdict
{
    QStringList lines;
    int status = 0;
    // Not 0: the first thing that does not hold, in a sentence.
    QString problem;

    // The key the journal was checked against (32 raw bytes), and where it
    // came from; keyFrom empty: the journal's own, not pinned.
    QByteArray key;
    QString keyFrom;
    // Why the journal cannot be trusted; empty when it holds, signed by a
    // pinned key.
    QString journalProblem;

    // Status 0: the log's first `sealedRecords` records, by their place in
    // the file whatever their time stamps say, are inside seals; the last
    // seal was made at `lastSealAt`.
    qint64 sealedRecords = 0;
    QDateTime lastSealAt;
};

// Holds a log to the seals in its journal: which chain of seals is the log's
// (a log replaced or truncated starts a chain of its own; the first seal of a
// chain tells which log it is), that chain's ranges hashed on every core and
// held to their sha256, each seal's line signed by the key. Names the first
// changed seal with its records' times and line numbers and counts the
// others, and says what was written since the last seal: its bytes and
// lines, the records the log's locale reads there, the lines it cannot, and
// those stamped before the last sealed record.
class LogVerifier final
{
public:
    // `logLocale` reads the log's stamps; `userLocale` writes the verdict's
    // numbers and times (in the local time zone).
    static Verdict verify(const QString &log, const QString &journal, const VerifyAgainst &against,
                          const QLocale &logLocale, const QLocale &userLocale);
    // The journal's own verdict, as --verify's last lines say it: the first
    // is "JOURNAL: 1,204 events, chain intact, signed by key ..." when it
    // holds, else what does not.
    static QStringList journalLines(const JournalAudit &audit, const QString &journal, const VerifyAgainst &against,
                                    const QLocale &userLocale);
};

} // namespace kestrin
