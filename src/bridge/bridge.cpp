/*
 * Turns the follower's batches into alarm state: each record's readings are judged for faults,
 * corrected by calibration, and fed to the AlarmEngine with one moment per batch. Records before
 * the first catch-up, or after a restart, are history: the engine takes them without announcing,
 * and caughtUp() or failed() later switches it live so that what holds then is announced. Events
 * collect in m_events and go to the AlarmLife when one is set, otherwise straight to the
 * announcer. Every change rebuilds a snapshot for the status page; only live changes also emit
 * changed() for the broker. A one-second timer drives staleness through tick().
 */
#include "bridge.h"

#include "alarmannouncer.h"
#include "alarmlife.h"
#include "bridgesealer.h"
#include "alarmplatform.h"
#include "bridgestatus.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace kestrin {

Bridge::Bridge(const BridgeSettings &settings, const QString &logPath, BridgeStatus &status, Clock &clock,
               MessageLog &log, AlarmAnnouncer &announcer, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_logPath(logPath)
    , m_status(status)
    , m_clock(clock)
    , m_log(log)
    , m_announcer(announcer)
    , m_engine(settings, {clock.utcSeconds(), clock.monotonicSeconds()})
    , m_calibrations(settings.calibrationsByColumn())
    , m_ticker(this)
{
    // The snapshot pointer travels in signals, so its type must be registered for queued
    // connections.
    qRegisterMetaType<kestrin::BridgeSnapshotPtr>();
    m_ticker.setInterval(1000);
    connect(&m_ticker, &QTimer::timeout, this, &Bridge::tick);
    m_ticker.start();
    // The status has a snapshot before any record is read.
    m_status.setSnapshot(snapshot());
}

AlarmEngine::Moment Bridge::now() const
{
    return {m_clock.utcSeconds(), m_clock.monotonicSeconds()};
}

void Bridge::announce()
{
    // m_events is cleared after either path, so each event is handed on once and the vector is
    // reused.
    if (m_life)
        m_life->take(m_events);
    else
        for (const AlarmEvent &event : m_events)
            m_announcer.announce(event);
    m_events.clear();
}

void Bridge::setLife(AlarmLife *life)
{
    m_life = life;
    // The broker hears of an acknowledgement at once; of history never.
    connect(life, &AlarmLife::changed, this, [this] { publish(m_engine.live()); });
}

void Bridge::setSealer(const BridgeSealer *sealer)
{
    m_sealer = sealer;
    // The status always gets the new seal; the broker only after the follower has caught up.
    connect(sealer, &BridgeSealer::sealed, this, [this] {
        BridgeSnapshotPtr s = snapshot();
        m_status.setSnapshot(s);
        if (m_followerCaughtUp)
            Q_EMIT sealed(std::move(s));
    });
}

void Bridge::wentLive()
{
    announce();
    if (m_life)
        m_life->settle([this](AlarmKind kind, int sensor) {
            if (kind == AlarmKind::Stale)
                return m_engine.staleAnnounced();
            for (int i = 0; i < m_engine.sensorCount(); ++i)
                if (m_settings.sensors[std::size_t(i)].number == sensor) {
                    const AlarmEngine::Announced &a = m_engine.announced(i);
                    switch (kind) {
                    case AlarmKind::Low: return a.low;
                    case AlarmKind::High: return a.high;
                    case AlarmKind::Silent: return a.silent;
                    case AlarmKind::WarnLow: return a.warnLow;
                    case AlarmKind::WarnHigh: return a.warnHigh;
                    case AlarmKind::Stale: break;
                    }
                }
            return false;
        });
}

void Bridge::take(kestrin::LogBatchPtr batch)
{
    // The engine can be live before catch-up only after failed() found no log; records that arrive
    // now are replayed as history.
    if (!m_followerCaughtUp && m_engine.live())
        m_engine.beginHistory(); // the log appeared after all: what it holds is history
    for (const LogProblem &problem : batch->problems)
        m_log.write(QStringLiteral("%1: line %2 skipped: %3").arg(m_logPath).arg(problem.line).arg(problem.reason));
    m_described += qint64(batch->problems.size());
    // An empty batch leaves the width as it is.
    if (batch->size() > 0 && batch->readingsPerRecord != m_readings)
        widthIs(batch->readingsPerRecord, *batch);
    const std::size_t width = std::size_t(batch->readingsPerRecord);
    const AlarmEngine::Moment moment = now();
    const bool live = m_engine.live();
    for (qsizetype i = 0; i < batch->size(); ++i) {
        // Values are flat, `width` per record: with 4 readings, record 2 is values[8..12).
        m_values.assign(batch->values.begin() + qsizetype(std::size_t(i) * width),
                        batch->values.begin() + qsizetype(std::size_t(i + 1) * width));
        correct(m_values);
        const std::span<const float> values(m_values);
        const qint64 utc = batch->times[std::size_t(i)];
        const qint32 offset = batch->offsets[std::size_t(i)];
        // Compared only with the previous record of this file; restarted() clears it.
        if (m_previous && utc < m_previous->utc)
            clockWentBack(*m_previous, {utc, offset});
        m_previous = Stamp{utc, offset};
        // Every record of a batch shares the moment taken before the loop.
        m_engine.record(utc, values, moment, m_events);
        m_lastRecordUtc = utc;
        ++m_records;
        // While live, each record is announced and published on its own; in history one
        // status-only publish at the end covers the batch.
        if (live) {
            announce();
            publish(true);
        }
    }
    // An empty batch still publishes, for its skipped-line count.
    if (!live || batch->size() == 0)
        publish(false);
}

void Bridge::correct(std::span<float> values)
{
    // Per-column state grows to the widest record seen and never shrinks; calibrations keep any
    // configured columns beyond it.
    if (m_rules.size() < values.size()) {
        m_rules.resize(values.size());
        m_faults.resize(values.size());
        m_calibrations.resize(std::max(m_calibrations.size(), values.size()));
    }
    for (std::size_t c = 0; c < values.size(); ++c) {
        m_judged.clear();
        // push may return verdicts for earlier held readings as well as this one, so all are
        // counted.
        m_rules[c].push(values[c], m_judged);
        count(m_judged, c);
        // Its own verdict is the last one, unless the rule holds it.
        const bool judged = m_rules[c].held() == 0;
        // A held reading or a faulty one becomes NaN; a NaN that passes stays NaN and is not
        // corrected.
        if (!judged || m_judged.back() != ReadingFaults::Fault::None)
            values[c] = std::numeric_limits<float>::quiet_NaN();
        else if (!std::isnan(values[c]))
            values[c] = float(m_calibrations[c].corrected(values[c]));
    }
}

void Bridge::count(const std::vector<ReadingFaults::Fault> &judged, std::size_t column)
{
    // Counts every verdict but None, including those given late for held readings.
    for (const ReadingFaults::Fault fault : judged)
        if (fault != ReadingFaults::Fault::None)
            ++m_faults[column];
}

void Bridge::caughtUp(qint64 records)
{
    m_followerCaughtUp = true;
    m_log.write(QStringLiteral("following %1: %2 records read").arg(m_logPath).arg(records));
    // Going live announces what holds at the end of the history.
    m_engine.goLive(now(), m_events);
    wentLive();
    publish(true);
}

void Bridge::restarted(bool truncated)
{
    for (std::size_t c = 0; c < m_rules.size(); ++c) {
        m_judged.clear();
        // Readings still held are judged by the old log's end and counted.
        m_rules[c].finish(m_judged); // the old log's end judges what it held
        count(m_judged, c);
    }
    m_log.write(QStringLiteral("%1 was %2: reading it from its start")
                    .arg(m_logPath, truncated ? QStringLiteral("truncated") : QStringLiteral("replaced")));
    m_followerCaughtUp = false;
    // The follower's undescribed count starts again with the new file, so the old file's total is
    // kept in the base.
    m_undescribedBase += m_undescribed;
    m_undescribed = 0;
    // A rotated log goes on from what the old one said: a new empty file
    // says nothing about the sensors. Its first record follows no other.
    m_previous.reset();
    m_engine.beginHistory();
    publish(false); // the faults it judged
}

void Bridge::widthIs(int readings, const LogBatch &batch)
{
    if (batch.stretch)
        m_log.write(QStringLiteral("%1: %2").arg(m_logPath, batch.stretch->describe()));
    else if (m_readings)
        m_log.write(QStringLiteral("%1: the records have %2 readings from here on, %3 before")
                        .arg(m_logPath)
                        .arg(readings)
                        .arg(m_readings));
    m_readings = readings;
    for (const SensorSettings &sensor : m_settings.sensors)
        if (!logged(sensor.number))
            m_log.write(QStringLiteral("%1: sensor %2%3 is not in the log, whose records have %4 readings: "
                                       "it is not watched")
                            .arg(m_logPath)
                            .arg(sensor.number)
                            .arg(sensor.name.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(sensor.name))
                            .arg(readings));
}

void Bridge::clockWentBack(Stamp before, Stamp after)
{
    // A back step of 3725 seconds prints as 1:02:05; each local time uses the record's own offset.
    ++m_clockSteps;
    const auto local = [](Stamp s) {
        return QDateTime::fromSecsSinceEpoch(s.utc, QTimeZone(s.offset)).toString(Qt::ISODate);
    };
    const qint64 back = before.utc - after.utc;
    m_log.write(QStringLiteral("%1: the clock went back by %2:%3:%4: a record of %5 follows one of %6")
                    .arg(m_logPath)
                    .arg(back / 3600)
                    .arg(back / 60 % 60, 2, 10, QChar(u'0'))
                    .arg(back % 60, 2, 10, QChar(u'0'))
                    .arg(local(after), local(before)));
}

void Bridge::moreSkipped(qint64 count)
{
    // The follower reports a running total for the current file, so it replaces rather than adds.
    m_undescribed = count;
    publish(false);
}

void Bridge::failed(const QString &reason)
{
    // A missing log is said as a wait; any other failure with its reason.
    if (!QFileInfo::exists(m_logPath))
        m_log.write(QStringLiteral("waiting for %1 to appear").arg(m_logPath));
    else
        m_log.write(reason);
    // Nothing to read for now; staleness counts from here.
    if (!m_followerCaughtUp && !m_engine.live()) {
        // Only before the first catch-up and only once, since the engine stays live afterwards.
        m_engine.goLive(now(), m_events);
        wentLive();
        publish(true);
    }
}

void Bridge::tick()
{
    // Staleness and the life's own timing run every second; a snapshot is published only when
    // events came of it.
    m_engine.tick(now(), m_events);
    if (m_life)
        m_life->tick();
    if (!m_events.empty()) {
        announce();
        publish(true);
    }
}

BridgeSnapshotPtr Bridge::snapshot() const
{
    auto s = std::make_shared<BridgeSnapshot>();
    s->site = m_settings.site;
    s->lastRecordUtc = m_lastRecordUtc;
    s->records = m_records;
    // Described skips, plus undescribed ones of earlier files and of this one.
    s->linesSkipped = m_described + m_undescribedBase + m_undescribed;
    s->clockSteps = m_clockSteps;
    s->readingsPerRecord = m_readings;
    s->caughtUp = m_followerCaughtUp;
    s->stale = {m_engine.staleConfigured(), m_engine.staleAnnounced()};
    if (m_life)
        s->life = m_life->snapshot();
    if (m_sealer)
        s->seal = m_sealer->snapshot();
    for (int i = 0; i < m_engine.sensorCount(); ++i) {
        const SensorSettings &settings = m_settings.sensors[std::size_t(i)];
        const AlarmEngine::SensorState &state = m_engine.state(i);
        const AlarmEngine::Announced &told = m_engine.announced(i);
        SensorSnapshot sensor;
        sensor.number = settings.number;
        sensor.rom = settings.rom;
        // A null name is given as an empty string.
        sensor.name = settings.name.isNull() ? QStringLiteral("") : settings.name;
        // A sensor the log does not carry has no value and no alarm watched.
        sensor.logged = logged(settings.number);
        sensor.hasValue = state.hasValue && sensor.logged;
        sensor.value = state.value;
        sensor.valid = state.valid;
        sensor.unchangedSeconds = state.unchangedSeconds;
        sensor.low = {settings.low.has_value() && sensor.logged, told.low};
        sensor.high = {settings.high.has_value() && sensor.logged, told.high};
        sensor.silent = {settings.silentAfterMinutes.has_value() && sensor.logged, told.silent};
        // Sensor number 1 is column 0; a sensor beyond every column seen so far shows 0 faults.
        const std::size_t column = std::size_t(settings.number - 1);
        sensor.faults = column < m_faults.size() ? m_faults[column] : 0;
        if (settings.calibrationDue)
            sensor.calibrationDueUtc = settings.calibrationDue->startOfDay().toSecsSinceEpoch();
        s->sensors.push_back(sensor);
    }
    return s;
}

void Bridge::publish(bool toBroker)
{
    BridgeSnapshotPtr s = snapshot();
    m_status.setSnapshot(s);
    // The status always gets the snapshot; the broker only when asked.
    if (toBroker)
        Q_EMIT changed(std::move(s));
}

} // namespace kestrin
