#pragma once

#include "alarmlifesnapshot.h"

#include <QString>
#include <QtGlobal>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kestrin {

// An alarm as the outside sees it: whether it is set up, and whether it is
// raised.
struct AlarmFlag
{
    bool configured = false;
    bool active = false;
};

struct SensorSnapshot
{
    int number = 0;
    QString rom;
    QString name;
    bool logged = true; // the log's records carry it (false: not watched)
    bool hasValue = false;
    float value = 0;
    bool valid = false;
    qint64 unchangedSeconds = 0; // between the records' own times
    AlarmFlag low;
    AlarmFlag high;
    AlarmFlag silent;
    qint64 faults = 0; // readings that are no measurement, left out
    std::optional<qint64> calibrationDueUtc; // the local midnight that starts the due date

    bool alarm() const { return low.active || high.active || silent.active; }
};

// How far the bridge sealed the log in its journal.
struct SealSnapshot
{
    bool enabled = false;
    qint64 recordsSealed = 0; // since the start
    qint64 seals = 0;
    // The last seal; chain is empty before the first.
    QString log;
    qint64 toByte = 0;
    qint64 records = 0;
    QString last;
    QString chain;
};

// Everything /metrics and the broker are told, as of one moment. Made on the
// thread that reads the log and handed, never changed, to the others.
struct BridgeSnapshot
{
    QString site;
    std::vector<SensorSnapshot> sensors;
    std::optional<qint64> lastRecordUtc;
    qint64 records = 0;      // every record read, also across a replaced log
    qint64 linesSkipped = 0; // lines that are no record
    qint64 clockSteps = 0;   // records stamped before the one they follow
    int readingsPerRecord = 0; // of the newest record; 0 before the first
    bool caughtUp = false;   // the history is read
    AlarmFlag stale;
    AlarmLifeSnapshot life;
    SealSnapshot seal;
};

using BridgeSnapshotPtr = std::shared_ptr<const BridgeSnapshot>;

// The broker connection as /metrics reports it.
struct MqttStatus
{
    bool enabled = false;
    bool connected = false;
    qint64 refused = 0;     // the broker turned the login down
    qint64 unreachable = 0; // no connection, TLS failures included
};

// The remote writer's figures as /metrics reports them.
struct RemoteWriteStatus
{
    bool enabled = false;
    qint64 accepted = 0; // samples
    qint64 rejected = 0;
    std::optional<qint64> lastSuccessUtc;
    qint64 behindSeconds = 0; // the age of the oldest record not yet accepted
    qint64 lostSamples = 0;   // read, then gone with their file before they were sent
    qint64 gaps = 0;          // stretches of the log gone before they were sent
};

} // namespace kestrin
