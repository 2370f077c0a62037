/*
 * Applies the fault rule as a stream. push() judges plain readings at once, but holds back runs of
 * 85 and the NaNs among them until a neighbour arrives. judgeHeld() then gives a verdict for
 * everything held. find() runs a fresh rule over a whole series and numbers the verdicts as they
 * come out.
 */
#include "readingfaults.h"

#include <cmath>

namespace kestrin {

namespace {

// An out-of-range neighbour is far from 85 like any other.
bool far(float neighbour)
{
    return std::abs(neighbour - ReadingFaults::PowerOnCelsius) > ReadingFaults::PowerOnMargin;
}

} // namespace

std::vector<ReadingFaults::Found> ReadingFaults::find(std::span<const float> readings)
{
    std::vector<Found> found;
    std::vector<Fault> judged;
    qsizetype index = 0;
    const auto take = [&] {
        // Verdicts come out in log order, so counting them, None included, gives each its index.
        for (const Fault fault : judged) {
            if (fault != Fault::None)
                found.push_back({index, fault});
            ++index;
        }
        judged.clear();
    };
    ReadingFaults rule;
    for (const float reading : readings) {
        rule.push(reading, judged);
        take();
    }
    rule.finish(judged);
    take();
    return found;
}

void ReadingFaults::push(float reading, std::vector<Fault> &judged)
{
    if (std::isnan(reading)) {
        // With nothing held, a missing reading is judged at once; behind held readings it waits,
        // so log order is kept.
        if (m_held.empty())
            judged.push_back(Fault::None);
        else
            m_held.push_back(true);
        return;
    }
    if (reading == PowerOnCelsius) {
        // After a reading near 85 the run is no fault whatever follows: an
        // oven's plateau is not held back.
        if (m_held.empty() && m_hasBefore && !far(m_before))
            judged.push_back(Fault::None);
        else
            m_held.push_back(false);
        return;
    }
    // Example: in 20, 85, 85, 21 both 85s are held until 21 arrives, then both are PowerOn, as 20
    // and 21 are more than 10 from 85.
    judgeHeld(&reading, judged);
    judged.push_back(reading >= MinCelsius && reading <= MaxCelsius ? Fault::None : Fault::OutOfRange);
    m_hasBefore = true;
    // An out-of-range reading serves as a neighbour too.
    m_before = reading;
}

void ReadingFaults::push(const float *readings, qsizetype count, qsizetype stride, std::vector<Fault> &judged)
{
    for (qsizetype i = 0; i < count;) {
        // In range, not 85, nothing held: no fault, and nothing to wait for.
        qsizetype j = i;
        if (m_held.empty()) {
            // A NaN fails every comparison, so it ends a fast stretch and goes through the
            // single-reading push.
            while (j < count && readings[j * stride] >= MinCelsius && readings[j * stride] <= MaxCelsius
                   && readings[j * stride] != PowerOnCelsius)
                ++j;
        }
        if (j == i) {
            push(readings[i * stride], judged);
            ++i;
            continue;
        }
        judged.insert(judged.end(), std::size_t(j - i), Fault::None);
        m_hasBefore = true;
        m_before = readings[(j - 1) * stride];
        i = j;
    }
}

void ReadingFaults::finish(std::vector<Fault> &judged)
{
    judgeHeld(nullptr, judged);
    *this = ReadingFaults();
}

void ReadingFaults::judgeHeld(const float *after, std::vector<Fault> &judged)
{
    if (m_held.empty())
        return;
    // A fault needs at least one neighbour, and every neighbour there is must be far from 85; held
    // NaNs stay None either way.
    const bool fault = (m_hasBefore || after) && (!m_hasBefore || far(m_before)) && (!after || far(*after));
    for (const bool missing : m_held)
        judged.push_back(fault && !missing ? Fault::PowerOn : Fault::None);
    m_held.clear();
}

} // namespace kestrin
