#pragma once

#include "bridgesnapshot.h"
#include "journalline.h"
#include "logsealer.h"

#include <QObject>
#include <QTimer>

#include <functional>

namespace kestrin {

class MessageLog;

// Seals the log in the journal as the follower reads it (LogSealer, driven
// as its header says): a `sealed` event every seal_every minutes of
// records, and at a stop. Records found unsealed at the start were written
// while the bridge was not running; their seals say late. The log's bytes
// are hashed on the main thread a piece at a time, between other events, so
// that a long backlog never holds up an alarm.
class BridgeSealer final : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 PieceBytes = 4 * 1024 * 1024;
    // Writes one event to the journal.
    using Journal = std::function<void(const QString &event, const JournalLine &members)>;

    BridgeSealer(const QString &logPath, const QLocale &locale, double sealEveryMinutes, Journal journal,
                 MessageLog &log, QObject *parent = nullptr);

    // At the start, before any batch: goes on from the journal's last seal of
    // this log. A log now shorter than what was sealed was truncated while
    // the bridge was down, one whose last sealed bytes differ was replaced:
    // log-truncated or log-replaced, and a new chain. (A log changed there
    // is --verify's to find: the old chain still names its bytes.)
    void resume(QByteArrayView journal);

    // The follower read the log up to `fileOffset`.
    void take(qint64 fileOffset);
    // The follower caught up: what was written while the bridge was down is
    // sealed once the hashing gets there.
    void caughtUp();
    void restarted(bool truncated);
    // Seals what has been hashed; the rest is sealed late at the next start.
    void stop();

    SealSnapshot snapshot() const { return m_snapshot; }

Q_SIGNALS:
    // A seal was journaled.
    void sealed();

private:
    void pump();
    bool stillThere(const Seal &seal) const;
    void journal(const QList<Seal> &seals);

    LogSealer m_sealer;
    Journal m_journal;
    MessageLog &m_log;
    QTimer m_pump;
    qint64 m_target = 0;
    bool m_late = true;       // before the first catching up
    bool m_flushLate = false; // once the hashing reaches m_target
    bool m_saidError = false;
    SealSnapshot m_snapshot;
};

} // namespace kestrin
