#pragma once

#include "calibration.h"
#include "logbatch.h"
#include "readingfaults.h"

#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kestrin {

// Between the log reader and whoever shows or counts its records: applies
// each sensor's calibration and takes out the readings that are no
// measurement (ReadingFaults), which become NaN, no value. The log itself
// stays as it was read. With `raw` the values pass as they were logged; the
// faults are still found and listed.
//
// A run of 85 °C is judged only by the reading after it, so the records
// from its first reading on are held back until then, or until finish().
class ReadingCorrector final
{
public:
    struct Fault
    {
        qsizetype record = 0; // index among the records passed on
        qint64 line = 0;      // in the file, 0 where unknown
        qint64 utc = 0;
        int sensor = 0;       // from 0
        ReadingFaults::Fault kind = ReadingFaults::Fault::None;
        float logged = 0;
        bool operator==(const Fault &) const = default;
    };

    using Sink = std::function<void(const LogBatch &)>;

    // `calibrations` per sensor from 0; a sensor beyond them is not corrected.
    ReadingCorrector(std::vector<Calibration> calibrations, bool raw, Sink sink);

    void push(const LogBatch &batch);
    // The log ends: passes on what is held.
    void finish();
    // Passes on what is held, judged as if the log ended here, and goes on
    // (ReadingFaults::settle).
    void settle();

    const std::vector<Fault> &faults() const { return m_faults; }
    // The faults found since the last call, for a reader that counts them
    // and keeps none (the bridge, for months).
    std::vector<Fault> takeFaults() { return std::exchange(m_faults, {}); }
    bool corrects() const;

    // Per sensor, the last reading passed on so far that is neither 85 nor
    // missing: what a corrector needs that goes on after those records.
    const std::vector<std::optional<float>> &passedBefore() const { return m_passedBefore; }
    // Goes on after `passed` records passed on before, with their faults
    // and passedBefore() as it was then.
    void resume(qsizetype passed, std::vector<Fault> faults, const std::vector<std::optional<float>> &before);

private:
    void passJudged(bool all);

    std::vector<Calibration> m_calibrations;
    bool m_raw = false;
    Sink m_sink;
    std::vector<ReadingFaults> m_rules;
    // Verdicts not yet applied, per sensor, for the readings of the held
    // batches in order.
    std::vector<std::vector<ReadingFaults::Fault>> m_verdicts;
    std::deque<LogBatch> m_held;
    // Per held batch and sensor, its last reading that is neither 85 nor missing.
    std::deque<std::vector<std::optional<float>>> m_heldBefore;
    std::vector<std::optional<float>> m_passedBefore;
    qsizetype m_passed = 0; // records passed on so far
    std::vector<Fault> m_faults;
};

} // namespace kestrin
