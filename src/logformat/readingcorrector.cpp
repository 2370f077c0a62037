#include "readingcorrector.h"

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

void ReadingCorrector::push(const LogBatch &batch)
{
    const int width = batch.readingsPerRecord;
    if (int(m_rules.size()) < width) {
        m_rules.resize(std::size_t(width));
        m_verdicts.resize(std::size_t(width));
    }
    for (int s = 0; s < width; ++s) {
        const float *v = batch.values.data() + s;
        for (qsizetype i = 0; i < batch.size(); ++i, v += width)
            m_rules[std::size_t(s)].push(*v, m_verdicts[std::size_t(s)]);
    }
    m_held.push_back(batch);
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
            float *v = batch.values.data() + s;
            for (qsizetype i = 0; i < batch.size(); ++i, v += width) {
                const ReadingFaults::Fault fault = verdicts[std::size_t(i)];
                if (fault != ReadingFaults::Fault::None) {
                    m_faults.push_back({m_passed + i, i < qsizetype(batch.lines.size()) ? batch.lines[std::size_t(i)] : 0,
                                        batch.times[std::size_t(i)], s, fault, *v});
                    if (!m_raw)
                        *v = std::numeric_limits<float>::quiet_NaN();
                } else if (!m_raw && !std::isnan(*v)) {
                    *v = float(calibration.corrected(*v));
                }
            }
            verdicts.erase(verdicts.begin(), verdicts.begin() + batch.size());
        }
        m_passed += batch.size();
        const LogBatch ready = std::move(batch);
        m_held.pop_front();
        m_sink(ready);
    }
}

} // namespace kestrin
