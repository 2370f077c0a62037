/*
 * Connects the batcher, the sender and the position file. add() fills the batcher, and dispatch()
 * hands the batch to the sender once it is full or its flush timer has fired, keeping a bodyless
 * copy in m_inFlight. onFinished() moves the position to the batch's end, saves it and tries the
 * next batch. m_log names the file of records added now and m_batchLog the file of the batched
 * records. A batch holds only records of the file named in m_batchLog.
 */
#include "remotewriter.h"

#include <QTimer>

namespace kestrin {

RemoteWriter::RemoteWriter(Settings settings, const QString &site, const std::vector<RemoteWriteSensor> &sensors,
                           QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_batcher(site, sensors, m_settings.maxSamples)
{
    m_sender = new RemoteWriteSender(m_settings.sender, this);
    connect(m_sender, &RemoteWriteSender::finished, this, &RemoteWriter::onFinished);
    connect(m_sender, &RemoteWriteSender::retrying, this, &RemoteWriter::retrying);
    m_flushTimer = new QTimer(this);
    m_flushTimer->setSingleShot(true);
    // The timeout only marks the batch due; if the sender is busy, onFinished sends it later.
    connect(m_flushTimer, &QTimer::timeout, this, [this] {
        m_flushDue = true;
        dispatch();
    });
}

RemoteWriter::~RemoteWriter()
{
    // The file is rewritten only when the unsent counts differ from those saved or loaded last.
    if (unsent() != m_savedUnsent)
        save();
}

qint64 RemoteWriter::begin(const LogIdentity &log, qint64 size, QString *error)
{
    m_sender->abandon();
    m_inFlight.reset();
    // The pending records are discarded; reading starts again from the returned offset.
    m_batcher.take();
    m_flushTimer->stop();
    m_flushDue = false;
    const std::optional<RemoteWritePosition> position = saved(error);
    follow(log, 0);
    m_position.log = log;
    m_position.offset = RemoteWritePosition::resumeOffset(position, log, size);
    // An offset above 0 implies a saved position, since resumeOffset returns 0 without one.
    m_position.lastMs = m_position.offset > 0 ? position->lastMs : 0;
    return m_position.offset;
}

std::optional<RemoteWritePosition> RemoteWriter::saved(QString *error)
{
    const std::optional<RemoteWritePosition> position = RemoteWritePosition::load(m_settings.statePath, error);
    m_position = position.value_or(RemoteWritePosition{});
    m_savedUnsent = m_position.unsent;
    return position;
}

void RemoteWriter::follow(const LogIdentity &log, qint64 modifiedNs)
{
    m_log = log;
    m_modifiedNs = modifiedNs;
    // The other file's records go now: the batch is theirs alone.
    if (!m_batcher.empty() && m_batchLog != m_log) {
        m_flushTimer->stop();
        m_flushDue = true;
        // If the sender is busy, m_flushDue stays set and onFinished sends the batch.
        dispatch();
    }
}

void RemoteWriter::startOver(const LogIdentity &log, qint64 modifiedNs)
{
    m_position.log = log;
    m_position.offset = 0;
    m_position.modifiedNs = modifiedNs;
    save();
}

void RemoteWriter::add(qint64 timeMs, std::span<const float> values, qint64 endOffset)
{
    m_batchLog = m_log;
    m_batchModifiedNs = m_modifiedNs;
    m_batcher.add(timeMs, values, endOffset);
    // When full but the sender is busy, the batch waits and hasRoom() stays false until
    // onFinished.
    if (m_batcher.full())
        dispatch();
    else if (!m_flushTimer->isActive() && !m_flushDue)
        m_flushTimer->start(m_settings.flushMs);
}

std::optional<qint64> RemoteWriter::oldestWaitingMs() const
{
    if (m_inFlight)
        return m_inFlight->oldestMs;
    if (!m_batcher.empty())
        return m_batcher.oldestMs();
    return std::nullopt;
}

RemoteWritePosition::Unsent RemoteWriter::unsent() const
{
    // A copy of the file (copytruncate) holds its records too.
    const LogIdentity &file = m_position.log;
    const auto ofFile = [&file](const LogIdentity &log) {
        // This counts records of the same inode or of a file with the same first line, such as a
        // copy. Without a head hash nothing counts.
        return !file.headSha256.isEmpty() && (log.sameFile(file) || log.headSha256 == file.headSha256);
    };
    RemoteWritePosition::Unsent unsent;
    const auto count = [&unsent](qint64 records, qint64 samples, qint64 firstMs, qint64 lastMs) {
        // Merges in-flight and batched records: 10 records from 1000 to 1900 plus 3 from 2000 to
        // 2200 give 13 from 1000 to 2200.
        if (records == 0)
            return;
        if (unsent.records == 0)
            unsent.firstMs = firstMs;
        unsent.records += records;
        unsent.samples += samples;
        unsent.lastMs = lastMs;
    };
    if (m_inFlight && ofFile(m_inFlight->log))
        count(m_inFlight->records, m_inFlight->samples, m_inFlight->oldestMs, m_inFlight->newestMs);
    if (ofFile(m_batchLog))
        count(m_batcher.records(), m_batcher.samples(), m_batcher.oldestMs(), m_batcher.newestMs());
    return unsent;
}

void RemoteWriter::save()
{
    m_position.unsent = unsent();
    m_savedUnsent = m_position.unsent;
    if (const auto error = m_position.save(m_settings.statePath))
        Q_EMIT positionNotSaved(*error);
}

void RemoteWriter::dispatch()
{
    if (m_sender->busy() || m_batcher.empty() || !(m_batcher.full() || m_flushDue))
        return;
    m_flushTimer->stop();
    m_flushDue = false;
    RemoteWriteBatch batch = m_batcher.take();
    batch.log = m_batchLog;
    batch.logModifiedNs = m_batchModifiedNs;
    // The copy without a body feeds oldestWaitingMs() and unsent() without holding the request
    // bytes.
    m_inFlight = batch;
    m_inFlight->body.clear();
    m_sender->send(std::move(batch));
}

void RemoteWriter::onFinished(const RemoteWriteBatch &batch, const RemoteWriteOutcome &outcome)
{
    m_inFlight.reset();
    // Measured before the batcher can change, so roomAgain fires only when room returns.
    const bool hadRoom = hasRoom();
    // A refused batch is passed over too: it would be refused again.
    m_position.log = batch.log;
    m_position.offset = batch.endOffset;
    m_position.lastMs = batch.newestMs;
    m_position.modifiedNs = batch.logModifiedNs;
    // The position is saved before the signals, so their receivers see it stored.
    save();
    if (outcome.kind == RemoteWriteOutcome::Kind::Accepted)
        Q_EMIT accepted(batch);
    else
        Q_EMIT rejected(batch, outcome.text);
    // A full batch goes at once, as do the records of a file before another;
    // a live record's wait began when it came.
    m_flushDue = m_flushDue || (!m_batcher.empty() && m_batchLog != m_log);
    dispatch();
    if (!hadRoom && hasRoom())
        Q_EMIT roomAgain();
}

} // namespace kestrin
