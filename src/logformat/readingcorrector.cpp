/*
 * Screens and calibrates each batch of log readings before passing it on, one rule per sensor
 * column. The rules hand out verdicts per reading, sometimes only after later readings come in. So
 * push holds each batch until every reading in it has a verdict. passJudged then records the
 * faults and blanks them to NaN (unless raw), corrects the other readings, and hands the batch to
 * the sink in log order. finish and settle run the rules to their end and let all held batches
 * through.
 */
#include "readingcorrector.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrin {

ReadingCorrector::ReadingCorrector(std::vector<Calibration> calibrations, bool raw, Sink sink)
    : m_calibrations(std::move(calibrations))
    , m_raw(raw)
    , m_sink(std::move(sink))
{
}

bool ReadingCorrector::corrects() const
{
    if (m_raw)
        return false;
    for (const Calibration &c : m_calibrations)
        if (!c.isNone())
            return true;
    return false;
}

// Starts again from a saved count of passed records, the faults so far and each sensor's last good
// value, with which each rule is rebuilt; held batches and pending verdicts are dropped.
void ReadingCorrector::resume(qsizetype passed, std::vector<Fault> faults, const std::vector<std::optional<float>> &before)
{
    m_passed = passed;
    m_faults = std::move(faults);
    m_passedBefore = before;
    m_held.clear();
    m_heldBefore.clear();
    m_rules.clear();
    m_verdicts.assign(before.size(), {});
    for (const std::optional<float> &b : before)
        m_rules.emplace_back(b);
}

void ReadingCorrector::push(const LogBatch &batch)
{
    const int width = batch.readingsPerRecord;
    // Rules and verdict lists only grow, so a narrower batch leaves the extra sensors' rules as
    // they were.
    if (int(m_rules.size()) < width) {
        m_rules.resize(std::size_t(width));
        m_verdicts.resize(std::size_t(width));
    }
    std::vector<std::optional<float>> before(static_cast<std::size_t>(width));
    for (int s = 0; s < width; ++s) {
        m_rules[std::size_t(s)].push(batch.values.data() + s, batch.size(), width, m_verdicts[std::size_t(s)]);
        // Walks back to the batch's last reading that is neither NaN nor PowerOnCelsius; with
        // none, the entry stays empty and m_passedBefore keeps its earlier value.
        for (qsizetype i = batch.size() - 1; i >= 0 && !before[std::size_t(s)]; --i) {
            const float v = batch.values[std::size_t(i * width + s)];
            if (!std::isnan(v) && v != ReadingFaults::PowerOnCelsius)
                before[std::size_t(s)] = v;
        }
    }
    m_held.push_back(batch);
    m_heldBefore.push_back(std::move(before));
    // Without all, the first batch not fully judged stops the loop, so later batches wait behind
    // it.
    passJudged(false);
}

void ReadingCorrector::finish()
{
    for (std::size_t s = 0; s < m_rules.size(); ++s)
        m_rules[s].finish(m_verdicts[s]);
    passJudged(true);
}

void ReadingCorrector::settle()
{
    for (std::size_t s = 0; s < m_rules.size(); ++s)
        m_rules[s].settle(m_verdicts[s]);
    passJudged(true);
}

void ReadingCorrector::passJudged(bool all)
{
    // A batch goes on once every reading in it is judged: no rule holds back
    // one of its readings.
    while (!m_held.empty()) {
        LogBatch &batch = m_held.front();
        const int width = batch.readingsPerRecord;
        bool judged = true;
        for (int s = 0; s < width && judged; ++s)
            judged = qsizetype(m_verdicts[std::size_t(s)].size()) >= batch.size();
        if (!judged && !all)
            return;
        for (int s = 0; s < width; ++s) {
            std::vector<ReadingFaults::Fault> &verdicts = m_verdicts[std::size_t(s)];
            const Calibration none;
            const Calibration &calibration = std::size_t(s) < m_calibrations.size() ? m_calibrations[std::size_t(s)] : none;
            // Nothing to correct and no fault: the readings pass as they are.
            const auto judgedHere = verdicts.begin() + batch.size();
            // A sensor with no calibration (or raw mode) and no fault in this batch is left
            // untouched, skipping the per-reading loop.
            const bool asLogged = (m_raw || calibration.isNone())
                && std::all_of(verdicts.begin(), judgedHere, [](ReadingFaults::Fault f) { return f == ReadingFaults::Fault::None; });
            float *v = batch.values.data() + s;
            for (qsizetype i = 0; i < batch.size() && !asLogged; ++i, v += width) {
                const ReadingFaults::Fault fault = verdicts[std::size_t(i)];
                if (fault != ReadingFaults::Fault::None) {
                    // The fault's record index counts over the whole log (m_passed + i), its line
                    // is 0 when the batch has no lines, and it keeps the value as logged before it
                    // is blanked.
                    m_faults.push_back({m_passed + i, i < qsizetype(batch.lines.size()) ? batch.lines[std::size_t(i)] : 0,
                                        batch.times[std::size_t(i)], s, fault, *v});
                    if (!m_raw)
                        *v = std::numeric_limits<float>::quiet_NaN();
                } else if (!m_raw && !std::isnan(*v)) {
                    *v = float(calibration.corrected(*v));
                }
            }
            // Removes this batch's verdicts so the next batch's first reading is at index 0.
            verdicts.erase(verdicts.begin(), verdicts.begin() + batch.size());
        }
        m_passed += batch.size();
        const std::vector<std::optional<float>> &before = m_heldBefore.front();
        if (m_passedBefore.size() < before.size())
            m_passedBefore.resize(before.size());
        for (std::size_t s = 0; s < before.size(); ++s)
            if (before[s])
                m_passedBefore[s] = before[s];
        m_heldBefore.pop_front();
        // Moved out before pop_front, because `batch` refers to the element that the pop destroys.
        const LogBatch ready = std::move(batch);
        m_held.pop_front();
        m_sink(ready);
    }
}

} // namespace kestrin
