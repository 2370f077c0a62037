#pragma once

#include <QtGlobal>

#include <optional>
#include <span>
#include <vector>

namespace kestrin {

// Which logged readings of one sensor are not measurements. Every reader of
// logs leaves them out of its figures and alarms and counts them. The rule
// looks at the raw reading, before any calibration:
// - OutOfRange: outside the DS18B20's -55..125 °C.
// - PowerOn: a run of one or more readings of exactly 85 °C (the value the
//   sensor answers with after a power glitch, until it has converted again)
//   whose neighbours, the readings just before and just after the run, are
//   both more than 10 °C from 85. At the log's start or end the one
//   neighbour that exists decides. A log of nothing but 85 has no neighbour
//   and nothing that says its readings are wrong: they stand.
// A missing reading (NaN) is neither a fault nor a neighbour: the rule looks
// past it to the next reading there is, as it looks past a stretch the log
// does not have.
//
// A run of 85 can only be judged when the first reading after it arrives.
// find() judges a whole series; push() takes one reading at a time and hands
// back verdicts in log order as they become known, holding back every
// reading from the first 85 of an open run on, unless the reading before the
// run is near 85 already. A copy that is finish()ed
// judges what is held as if the log ended there. Both give the same verdicts.
class ReadingFaults final
{
public:
    enum class Fault : quint8 { None, OutOfRange, PowerOn };

    struct Found
    {
        qsizetype index = 0;
        Fault fault = Fault::None;
        bool operator==(const Found &) const = default;
    };

    ReadingFaults() = default;
    // As after readings whose last that is neither 85 nor missing was
    // `before` (none: no such reading yet), none held: a rule that goes on
    // where another stopped between two readings it had judged.
    explicit ReadingFaults(std::optional<float> before)
        : m_hasBefore(before.has_value())
        , m_before(before.value_or(0))
    {
    }

    static constexpr float MinCelsius = -55;
    static constexpr float MaxCelsius = 125;
    static constexpr float PowerOnCelsius = 85;
    static constexpr float PowerOnMargin = 10; // °C a neighbour must be beyond

    // The faults of a whole series in log order, by index; the other
    // readings are none.
    static std::vector<Found> find(std::span<const float> readings);

    // Appends to `judged` the verdicts that `reading` settles: those of the
    // readings held so far, then its own unless it is held too.
    void push(float reading, std::vector<Fault> &judged);
    // The same for `count` readings `stride` floats apart (a column of
    // records): a stretch of plain readings costs one look at each.
    void push(const float *readings, qsizetype count, qsizetype stride, std::vector<Fault> &judged);
    // The log ends: judges what is held. The rule starts afresh after it.
    void finish(std::vector<Fault> &judged);
    // Judges what is held as if the log ended here, and goes on: a reader
    // that cannot wait longer for a run to end (a sensor stuck at 85).
    // Readings of 85 after it are a run of their own.
    void settle(std::vector<Fault> &judged) { judgeHeld(nullptr, judged); }
    // Readings pushed and not yet judged, the oldest first.
    qsizetype held() const { return m_held.size(); }

private:
    void judgeHeld(const float *after, std::vector<Fault> &judged);

    bool m_hasBefore = false;
    float m_before = 0;       // the last reading there is that is not 85
    std::vector<bool> m_held; // per held reading: missing (else 85)
};

} // namespace kestrin
