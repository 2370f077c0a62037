/*
 * Drives a LogSealer from what the follower reports. take raises a target byte offset and starts a
 * zero-interval single-shot timer, and pump then hashes at most PieceBytes per turn of the event
 * loop, restarting the timer until the target is reached or no progress is made. Every seal that
 * comes out is written to the journal and added to the snapshot, and sealed is emitted. Records
 * read before caughtUp count as late. resume checks the log against the last journaled seal, and
 * restarted and stop flush what was taken.
 */
#include "bridgesealer.h"

#include "alarmplatform.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace kestrin {

BridgeSealer::BridgeSealer(const QString &logPath, const QLocale &locale, double sealEveryMinutes, Journal journal,
                           MessageLog &log, QObject *parent)
    : QObject(parent)
    , m_sealer(logPath, locale, sealEveryMinutes)
    , m_journal(std::move(journal))
    , m_log(log)
    , m_pump(this)
{
    // Each pump runs as its own event, so other events are handled between pieces.
    m_pump.setSingleShot(true);
    m_pump.setInterval(0);
    connect(&m_pump, &QTimer::timeout, this, &BridgeSealer::pump);
    // The snapshot reports sealing as enabled from construction; its chain stays empty until the
    // first seal.
    m_snapshot.enabled = true;
}

void BridgeSealer::resume(QByteArrayView journal)
{
    m_sealer.resume(journal);
    const QFileInfo log(m_sealer.logPath());
    // A missing log counts as size 0, so any sealed bytes make it truncated: sealed to byte 5000
    // with the log now 3000 bytes long is truncated.
    const qint64 size = log.exists() ? log.size() : 0;
    const bool truncated = m_sealer.sealedTo() > size;
    // Nothing is said when there is no earlier seal or the last seal's bytes still hash the same.
    if (!truncated && (!m_sealer.resumedFrom() || stillThere(*m_sealer.resumedFrom())))
        return;
    m_log.write(u"%1: %2 while the bridge was stopped (sealed to byte %3): its seals start a new chain"_s.arg(
        m_sealer.logPath(), truncated ? u"truncated"_s : u"replaced, or its last sealed records changed,"_s)
                    .arg(m_sealer.sealedTo()));
    m_journal(truncated ? u"log-truncated"_s : u"log-replaced"_s,
              JournalLine().add("log"_L1, m_sealer.logPath()).add("sealed_to"_L1, m_sealer.sealedTo()));
    m_sealer.restart();
}

bool BridgeSealer::stillThere(const Seal &seal) const
{
    // One seal's bytes at most, seal_every minutes of records.
    QFile file(seal.log);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(seal.fromByte))
        return false;
    Sha256 hash;
    // Reads in pieces; a file that ends early gives an empty read and counts as changed.
    for (qint64 left = seal.toByte - seal.fromByte; left > 0;) {
        const QByteArray piece = file.read(std::min(left, PieceBytes));
        if (piece.isEmpty())
            return false;
        hash.add(piece);
        left -= piece.size();
    }
    return hash.finish() == seal.sha256;
}

void BridgeSealer::take(qint64 fileOffset)
{
    // Offsets only move forward, and a pending timer is not started again, so several takes lead
    // to one pump.
    m_target = std::max(m_target, fileOffset);
    if (m_sealer.takenTo() < m_target && !m_pump.isActive())
        m_pump.start();
}

void BridgeSealer::caughtUp()
{
    if (!m_late)
        return;
    // A pending pump does the flush once hashing reaches the target; otherwise pump runs now.
    m_flushLate = true;
    if (!m_pump.isActive())
        pump();
}

void BridgeSealer::restarted(bool truncated)
{
    m_pump.stop();
    // What was taken of the old file is sealed in its chain first.
    if (const std::optional<Seal> seal = m_sealer.flush())
        journal({*seal});
    m_journal(truncated ? u"log-truncated"_s : u"log-replaced"_s,
              JournalLine().add("log"_L1, m_sealer.logPath()).add("sealed_to"_L1, m_sealer.sealedTo()));
    m_sealer.restart();
    // The new file's offsets start again from 0.
    m_target = 0;
}

void BridgeSealer::stop()
{
    m_pump.stop();
    if (const std::optional<Seal> seal = m_sealer.flush())
        journal({*seal});
}

void BridgeSealer::pump()
{
    const qint64 before = m_sealer.takenTo();
    // Taken to 1,000 with a target of 10,000,000, this reads to 4,195,304.
    qint64 end = std::min(m_target, before + PieceBytes);
    LogSealer::Read read = m_sealer.readTo(end, m_late);
    if (m_sealer.takenTo() == before && end < m_target) // a line longer than a piece
        read = m_sealer.readTo(end = m_target, m_late);
    if (read.error) {
        // A failure is logged once per run of failures, and a successful read resets this.
        if (!m_saidError)
            m_log.write(u"cannot seal: %1"_s.arg(*read.error));
        m_saidError = true;
    } else {
        m_saidError = false;
    }
    journal(read.seals);
    // The timer restarts only after progress, so a read that takes nothing does not spin.
    if (m_sealer.takenTo() > before && end < m_target) {
        m_pump.start();
        return;
    }
    if (m_flushLate) {
        m_flushLate = false;
        m_late = false;
        if (const std::optional<Seal> seal = m_sealer.flush())
            journal({*seal});
    }
}

void BridgeSealer::journal(const QList<Seal> &seals)
{
    for (const Seal &seal : seals) {
        m_journal(u"sealed"_s, seal.members());
        m_snapshot.recordsSealed += seal.records;
        ++m_snapshot.seals;
        m_snapshot.log = seal.log;
        m_snapshot.toByte = seal.toByte;
        m_snapshot.records = seal.records;
        m_snapshot.last = seal.last;
        m_snapshot.chain = QString::fromLatin1(seal.chain.toHex());
    }
    if (!seals.isEmpty())
        Q_EMIT sealed();
}

} // namespace kestrin
