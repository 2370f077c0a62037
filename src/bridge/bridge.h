#pragma once

#include "alarmengine.h"
#include "bridgesnapshot.h"
#include "logbatch.h"
#include "readingfaults.h"

#include <QObject>
#include <QTimer>

namespace kestrin {

class AlarmAnnouncer;
class AlarmLife;
class BridgeSealer;
class BridgeStatus;
class Clock;
class MessageLog;

// The log side of the bridge, on the main thread: takes what the log
// follower reads, keeps the state (the last values and when each last
// changed, never the history), runs the alarms and hands a snapshot to
// /metrics after every batch and to the broker after every live record.
//
// Records read before the follower first catches up with the file are
// history; so are those of a log that was replaced. Only at the end of it
// are alarms announced, those that hold then.
//
// Every reading is corrected by its sensor's calibration, and one that is no
// measurement (ReadingFaults, on the logged value) is counted and becomes no
// value: it raises nothing and is published nowhere. A power-on 85 is judged
// only by the next reading; until then it is no value either, and nothing
// else waits for it: a sensor stuck at 85 holds up no other sensor's alarm.
// At the end of a log that was replaced the reading before decides.
class Bridge final : public QObject
{
    Q_OBJECT

public:
    Bridge(const BridgeSettings &settings, const QString &logPath, BridgeStatus &status, Clock &clock,
           MessageLog &log, AlarmAnnouncer &announcer, QObject *parent = nullptr);

    const AlarmEngine &engine() const { return m_engine; }
    // Alarms go to `life` (acknowledged, reminded, journaled) instead of
    // straight to the announcer.
    void setLife(AlarmLife *life);
    // Its seals go in the snapshot; once live, each one to the broker (sealed()).
    void setSealer(const BridgeSealer *sealer);

public Q_SLOTS:
    void take(kestrin::LogBatchPtr batch);
    void caughtUp(qint64 records);
    void restarted(bool truncated);
    void moreSkipped(qint64 count);
    void failed(const QString &reason);
    // Checks for staleness; a timer calls it every second.
    void tick();

Q_SIGNALS:
    // A new record, or an alarm that changed without one.
    void changed(kestrin::BridgeSnapshotPtr snapshot);
    // A seal, with no new record.
    void sealed(kestrin::BridgeSnapshotPtr snapshot);

private:
    struct Stamp
    {
        qint64 utc = 0;
        qint32 offset = 0;
    };

    AlarmEngine::Moment now() const;
    // A record stamped before the one it follows: the computer's clock was
    // set back (NTP, by hand, a CMOS battery). Not the hour repeated when
    // summer time ends, which goes on in UTC.
    void clockWentBack(Stamp before, Stamp after);
    // The log's records carry `readings` from here on: says the sensors of
    // the site file they do not carry, which are not watched.
    void widthIs(int readings, const LogBatch &batch);
    bool logged(int number) const { return !m_readings || number <= m_readings; }
    // The record's readings as the alarms see them, the faults counted.
    void correct(std::span<float> values);
    void count(const std::vector<ReadingFaults::Fault> &judged, std::size_t column);
    void announce();
    void wentLive();
    BridgeSnapshotPtr snapshot() const;
    void publish(bool toBroker);

    BridgeSettings m_settings;
    QString m_logPath;
    BridgeStatus &m_status;
    Clock &m_clock;
    MessageLog &m_log;
    AlarmAnnouncer &m_announcer;
    AlarmLife *m_life = nullptr;
    const BridgeSealer *m_sealer = nullptr;
    AlarmEngine m_engine;
    // Per column of the log:
    std::vector<Calibration> m_calibrations;
    std::vector<ReadingFaults> m_rules;
    std::vector<qint64> m_faults;
    std::vector<ReadingFaults::Fault> m_judged;
    std::vector<float> m_values;
    QTimer m_ticker;
    std::vector<AlarmEvent> m_events;
    bool m_followerCaughtUp = false;
    std::optional<qint64> m_lastRecordUtc;
    std::optional<Stamp> m_previous; // in this file
    qint64 m_clockSteps = 0;
    int m_readings = 0; // per record, of the newest; 0 before the first
    qint64 m_records = 0;
    qint64 m_described = 0;      // skipped lines the follower described
    qint64 m_undescribedBase = 0; // undescribed ones of logs read before a restart
    qint64 m_undescribed = 0;
};

} // namespace kestrin
