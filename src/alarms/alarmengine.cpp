/*
 * Turns each sensor's configured limits into float rules, then for every record updates per-sensor
 * state. That state holds a consecutive-record counter and a hold flag per limit, cleared by
 * hysteresis, and the logged unchanged time for the silent rule. A histogram of passes between
 * record stamps tells gaps from normal passes. announce() compares that state with what was last
 * announced and emits events only for changes. Once live, it runs after each record and each tick;
 * goLive() runs it once at the end of history.
 */
#include "alarmengine.h"

#include "logseries.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrin {

AlarmEngine::AlarmEngine(const BridgeSettings &settings, Moment start)
    : m_lastArrival(start.monotonic)
{
    if (settings.staleAfterMinutes)
        m_staleSeconds = *settings.staleAfterMinutes * 60.0;
    for (const SensorSettings &sensor : settings.sensors) {
        Rules rules;
        rules.number = sensor.number;
        // Compared as the log's own floats: "21.1" in the log equals a limit
        // of 21.1, which is not beyond it.
        if (sensor.low) {
            rules.low = float(*sensor.low);
            // With low 2.0 and hysteresis 0.5, a value below 2.0 counts toward raising, and 2.5 or
            // above clears.
            rules.lowClear = float(*sensor.low + sensor.hysteresis);
        }
        if (sensor.high) {
            rules.high = float(*sensor.high);
            rules.highClear = float(*sensor.high - sensor.hysteresis);
        }
        if (sensor.warnLow) {
            rules.warnLow = float(*sensor.warnLow);
            rules.warnLowClear = float(*sensor.warnLow + sensor.hysteresis);
        }
        if (sensor.warnHigh) {
            rules.warnHigh = float(*sensor.warnHigh);
            rules.warnHighClear = float(*sensor.warnHigh - sensor.hysteresis);
        }
        // A delay of 0 would make count >= delay true with no record beyond the limit, so it is
        // raised to 1.
        rules.delay = std::max(1, sensor.delay);
        if (sensor.silentAfterMinutes)
            rules.silentSeconds = *sensor.silentAfterMinutes * 60.0;
        m_rules.push_back(rules);
    }
    // States and announcements are indexed in step with m_rules.
    m_states.resize(m_rules.size());
    m_announced.resize(m_rules.size());
}

qint64 AlarmEngine::longestPass() const
{
    qint64 seen = 0;
    for (const auto &[length, count] : m_passes) {
        seen += count;
        // Stops at the lower median. Passes 60, 60, 60, 600 give (4-1)/2 = 1; seen reaches 3 at
        // 60, so the gap bound is GapFactor × 60.
        if (seen > (m_passCount - 1) / 2)
            return LogSeries::GapFactor * length;
    }
    return std::numeric_limits<qint64>::max(); // no pass yet to tell a gap by
}

void AlarmEngine::goLive(Moment now, std::vector<AlarmEvent> &events)
{
    m_live = true;
    announce(now, events, std::nullopt);
}

void AlarmEngine::record(qint64 stampUtc, std::span<const float> values, Moment now, std::vector<AlarmEvent> &events)
{
    // History records are back-dated by their age. A stamp one hour old puts the arrival 3600 s
    // back on the monotonic clock, and a future stamp is clamped to now.
    m_lastArrival = m_live ? now.monotonic : now.monotonic - std::max(0.0, double(now.utc - stampUtc));
    // The median pass is the one before this record: a gap does not make
    // itself the norm.
    const qint64 longest = longestPass();
    std::optional<qint64> pass;
    // Only rising stamps make a pass; a repeated or earlier stamp adds nothing to the histogram.
    if (m_previousUtc && stampUtc > *m_previousUtc)
        pass = stampUtc - *m_previousUtc;
    m_previousUtc = stampUtc;
    // Seconds of logged time: not a gap, nor a clock that went back.
    const auto logged = [longest](qint64 seconds) { return seconds > 0 && seconds <= longest ? seconds : 0; };
    for (std::size_t i = 0; i < m_rules.size(); ++i) {
        const Rules &rules = m_rules[i];
        // Sensor n reads column n-1; a record with fewer columns leaves that sensor's state
        // untouched.
        const std::size_t column = std::size_t(rules.number - 1);
        if (column >= values.size())
            continue;
        const float value = values[column];
        SensorState &s = m_states[i];
        // No measurement (nothing logged, or a fault) says nothing changed:
        // a sensor stuck at its power-on 85 goes silent.
        if (std::isnan(value)) {
            if (s.measured)
                s.unchangedSeconds += logged(stampUtc - s.lastUtc);
        } else if (!s.measured || value != *s.measured) {
            s.unchangedSeconds = 0;
            s.measured = value;
        } else {
            s.unchangedSeconds += logged(stampUtc - s.lastUtc);
        }
        s.hasValue = true;
        s.value = value;
        s.lastUtc = stampUtc;
        // NaN fails inRange, so a missing reading neither advances nor clears any limit.
        s.valid = inRange(value);
        if (s.valid) {
            // Beyond `limit` for `delay` records raises; back by the hysteresis clears.
            const auto follow = [&](const std::optional<float> &limit, const std::optional<float> &clear, bool below,
                                    bool &holds, int &count) {
                if (!limit)
                    return;
                if (!holds) {
                    // Any record back inside the limit resets the count, so delay 3 with high 8
                    // and values 9, 9, 7, 9 never raises.
                    count = (below ? value < *limit : value > *limit) ? count + 1 : 0;
                    holds = count >= rules.delay;
                } else if (below ? value >= *clear : value <= *clear) {
                    holds = false;
                    count = 0;
                }
            };
            follow(rules.low, rules.lowClear, true, s.low, s.lowCount);
            follow(rules.high, rules.highClear, false, s.high, s.highCount);
            follow(rules.warnLow, rules.warnLowClear, true, s.warnLow, s.warnLowCount);
            follow(rules.warnHigh, rules.warnHighClear, false, s.warnHigh, s.warnHighCount);
        }
        // Recomputed on every record, so a change of value clears silent at once.
        s.silent = rules.silentSeconds && double(s.unchangedSeconds) >= *rules.silentSeconds;
    }
    if (pass) {
        ++m_passes[*pass];
        ++m_passCount;
    }
    // History records only set state; goLive() later reports what holds then.
    if (m_live)
        announce(now, events, stampUtc);
}

void AlarmEngine::tick(Moment now, std::vector<AlarmEvent> &events)
{
    if (m_live)
        announce(now, events, std::nullopt);
}

bool AlarmEngine::staleHolds(Moment now) const
{
    return m_staleSeconds && now.monotonic - m_lastArrival >= *m_staleSeconds;
}

void AlarmEngine::announce(Moment now, std::vector<AlarmEvent> &events, std::optional<qint64> recordUtc)
{
    // Events from a record carry its stamp, while those from ticks or goLive() carry the wall
    // clock.
    const qint64 when = recordUtc.value_or(now.utc);
    for (std::size_t i = 0; i < m_rules.size(); ++i) {
        const SensorState &s = m_states[i];
        Announced &a = m_announced[i];
        const std::optional<float> value = s.hasValue && !std::isnan(s.value) ? std::optional<float>(s.value) : std::nullopt;
        const auto check = [&](AlarmKind kind, bool holds, bool &told) {
            // Only changes are emitted, so an alarm that holds on is never repeated.
            if (holds == told)
                return;
            told = holds;
            events.push_back({kind, holds, m_rules[i].number, value, when});
        };
        check(AlarmKind::Low, s.low, a.low);
        check(AlarmKind::High, s.high, a.high);
        check(AlarmKind::Silent, s.silent, a.silent);
        check(AlarmKind::WarnLow, s.warnLow, a.warnLow);
        check(AlarmKind::WarnHigh, s.warnHigh, a.warnHigh);
    }
    const bool stale = staleHolds(now);
    if (stale != m_staleAnnounced) {
        m_staleAnnounced = stale;
        // Stale belongs to no sensor, so it is reported as sensor 0 with no value.
        events.push_back({AlarmKind::Stale, stale, 0, std::nullopt, now.utc});
    }
}

} // namespace kestrin
