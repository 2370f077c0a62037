#pragma once

#include "alarmevent.h"

#include <QString>

#include <optional>

namespace kestrin {

// A step in an alarm's life that people are told of. `event` carries the
// kind, the sensor, the latest value and the time.
struct AlarmNotice
{
    enum class State { Raised, Cleared, Acknowledged, Reminded, Escalated, Test };

    State state = State::Raised;
    AlarmEvent event;
    QString alarm; // "1:high", "stale"; empty for a test
    std::optional<double> limit;
    qint64 openSeconds = 0; // since it was raised
    bool escalated = false; // escalate_to is told as well
    bool acknowledged = false;
    QString user;
    QString comment;
    QString via;
};

// "raised", "cleared", "acknowledged", "reminded", "escalated", "test": as
// KESTRIN_STATE has them.
QString noticeStateName(AlarmNotice::State state);

} // namespace kestrin
