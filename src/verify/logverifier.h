#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrin {

// What --verify says and its exit status: 0 when the journal holds and every
// seal matches the log's bytes, 1 when anything was changed or cannot be
// trusted, 2 when a file cannot be read.
struct Verdict
{
    QStringList lines;
    int status = 0;
    // When all holds: the moment of the last sealed record (the earlier one
    // in an hour that repeats), for a report to say how far it is sealed.
    std::optional<qint64> sealedThroughUtc;
};

// Holds a log to the seals in its journal: which chain of seals is the log's
// (a log replaced or truncated starts a chain of its own; the first seal of a
// chain tells which log it is), that chain's ranges hashed on every core and
// held to their sha256, each seal's line signed by the key. Names the first
// changed seal with its records' times and line numbers and counts the
// others, and says what was written since the last seal.
class LogVerifier final
{
public:
    // `publicKey`: 32 raw bytes, or empty for the key of the journal's first
    // started event. `logLocale` reads the log's stamps; `userLocale` writes
    // the verdict's numbers and times (in the local time zone).
    static Verdict verify(const QString &log, const QString &journal, const QByteArray &publicKey,
                          const QLocale &logLocale, const QLocale &userLocale);
};

} // namespace kestrin
