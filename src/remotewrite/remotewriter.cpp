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
    connect(m_flushTimer, &QTimer::timeout, this, [this] {
        m_flushDue = true;
        dispatch();
    });
}

qint64 RemoteWriter::begin(const LogIdentity &log, qint64 size, QString *error)
{
    m_sender->abandon();
    m_inFlightOldestMs.reset();
    m_batcher.take();
    m_flushTimer->stop();
    m_flushDue = false;
    m_position.log = log;
    m_position.offset = RemoteWritePosition::resumeOffset(RemoteWritePosition::load(m_settings.statePath, error),
                                                          log, size);
    return m_position.offset;
}

void RemoteWriter::add(qint64 timeMs, std::span<const float> values, qint64 endOffset)
{
    m_batcher.add(timeMs, values, endOffset);
    if (m_batcher.full())
        dispatch();
    else if (!m_flushTimer->isActive() && !m_flushDue)
        m_flushTimer->start(m_settings.flushMs);
}

std::optional<qint64> RemoteWriter::oldestWaitingMs() const
{
    if (m_inFlightOldestMs)
        return m_inFlightOldestMs;
    if (!m_batcher.empty())
        return m_batcher.oldestMs();
    return std::nullopt;
}

void RemoteWriter::dispatch()
{
    if (m_sender->busy() || m_batcher.empty() || !(m_batcher.full() || m_flushDue))
        return;
    m_flushTimer->stop();
    m_flushDue = false;
    m_inFlightOldestMs = m_batcher.oldestMs();
    m_sender->send(m_batcher.take());
}

void RemoteWriter::onFinished(const RemoteWriteBatch &batch, const RemoteWriteOutcome &outcome)
{
    m_inFlightOldestMs.reset();
    const bool hadRoom = hasRoom();
    // A refused batch is passed over too: it would be refused again.
    m_position.offset = batch.endOffset;
    if (const auto error = m_position.save(m_settings.statePath))
        Q_EMIT positionNotSaved(*error);
    if (outcome.kind == RemoteWriteOutcome::Kind::Accepted)
        Q_EMIT accepted(batch);
    else
        Q_EMIT rejected(batch, outcome.text);
    // A full batch goes at once; a live record's wait began when it came.
    dispatch();
    if (!hadRoom && hasRoom())
        Q_EMIT roomAgain();
}

} // namespace kestrin
