#pragma once

#include "journalline.h"
#include "logreader.h"
#include "sha256.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QList>
#include <QLocale>
#include <QString>

#include <memory>
#include <optional>

namespace kestrin {

// One `sealed` event: the whole records of [fromByte, toByte) of the log.
struct Seal
{
    QString log; // absolute path
    qint64 fromByte = 0, toByte = 0, records = 0;
    QString first, last; // the first and last record's time stamp, as the log has them
    QByteArray sha256;   // 32 raw bytes: of the range
    QByteArray chain;    // 32 raw bytes: SHA-256 of the previous chain's bytes, then sha256's
    bool late = false;   // records written while the bridge was not running

    // log, from_byte, to_byte, records, first, last, sha256, chain (hex), and
    // late only when true.
    JournalLine members() const;
};

// Seals a log as it grows: every `sealEvery` minutes of records, by the
// records' own times, and whatever is pending when asked (at a stop). A
// seal ends at the end of a whole record; lines that are no record between
// two records go with the later one. The first seal of a log starts its
// chain from 32 zero bytes.
//
// Driven from the follower's batches, as the bridge does:
//   LogSealer sealer(log, locale, minutes);
//   sealer.resume(journalBytes);               // at start; then if sealedTo() is past
//                                              // the file's end: log-truncated, restart()
//   for each batch: sealer.readTo(batch->fileOffset, late)   // late: not caught up yet
//   on caughtUp:   sealer.flush()              // what was written while it was down
//   on restarted:  journal log-replaced/log-truncated, then sealer.restart()
//   at stop:       sealer.flush()
// and every Seal returned goes to the journal as a `sealed` event.
class LogSealer final
{
public:
    LogSealer(const QString &logPath, const QLocale &locale, double sealEveryMinutes);
    ~LogSealer();
    Q_DISABLE_COPY_MOVE(LogSealer)

    // Goes on from the last seal of this log in the journal; a log-replaced
    // or log-truncated event after it starts a new chain. Nothing read yet.
    void resume(QByteArrayView journal);
    // A new chain from the log's first byte.
    void restart();

    const QString &logPath() const { return m_log; }
    // The seal resume() went on from: a start can check that its bytes are
    // still the log's.
    const std::optional<Seal> &resumedFrom() const { return m_resumedFrom; }
    qint64 sealedTo() const { return m_sealedTo; }
    // Where the next bytes are taken from.
    qint64 takenTo() const { return m_takenTo; }
    const QByteArray &chain() const { return m_chain; }

    // Lines of the log from takenTo(); what follows their last LF is left
    // for the next call. Returns the seals they completed.
    QList<Seal> add(QByteArrayView lines, bool late);
    struct Read
    {
        QList<Seal> seals;
        std::optional<QString> error; // "PATH: reason"
    };
    // Reads the log's whole lines from takenTo() up to `end` and adds them.
    // The file opened first is read until restart(): a log renamed into its
    // place meanwhile is not hashed into this one's chain.
    Read readTo(qint64 end, bool late);
    // The seal of the records pending, if there are any.
    std::optional<Seal> flush();

private:
    void takeLine(QByteArrayView line, bool record, qint64 time, bool late, QList<Seal> &out);
    Seal seal();
    QString stamp(QByteArrayView line) const;

    QString m_log;
    QLocale m_locale;
    qint64 m_everySeconds;
    int m_stampCommas = 0;
    std::unique_ptr<LogReader> m_reader;
    std::unique_ptr<QFile> m_file;
    qint64 m_lines = 0;
    QByteArray m_chain;
    std::optional<Seal> m_resumedFrom;
    qint64 m_sealedTo = 0, m_takenTo = 0;
    // Pending: the records after sealedTo(), and the lines after the last
    // of them, which go with the next record.
    Sha256 m_hash;
    qint64 m_records = 0, m_recordsEnd = 0, m_periodStart = 0;
    QString m_first, m_last;
    bool m_late = false;
    QByteArray m_held;
};

} // namespace kestrin
