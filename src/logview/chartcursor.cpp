/*
 * Keeps the keyboard cursor as an index into the series' records, -1 for none. move() turns the
 * view's millisecond bounds into whole seconds, which is the unit of the series' times. A cursor
 * outside the view restarts at the record nearest the view's middle. Otherwise it steps one
 * record, or a tenth of the view's width, and the result is clamped to the first and last record.
 */
#include "chartcursor.h"

#include <algorithm>
#include <cmath>

namespace kestrin {

ChartCursor::ChartCursor(const LogSeries &series)
    : m_series(series)
{
}

double ChartCursor::msecs() const
{
    return double(m_series.times()[std::size_t(m_at)]) * 1000.0;
}

void ChartCursor::dropIfGone()
{
    if (m_at >= m_series.size())
        m_at = -1;
}

bool ChartCursor::move(int step, bool byTenth, double fromMsecs, double toMsecs)
{
    if (m_series.size() == 0 || toMsecs <= fromMsecs)
        return false;
    const std::vector<qint64> &times = m_series.times();
    // Rounding inward counts only records whose second lies inside the view: a view of 1500 to
    // 4200 ms gives first 2 and last 4.
    const qint64 first = qint64(std::ceil(fromMsecs / 1000.0)), last = qint64(std::floor(toMsecs / 1000.0));
    auto shownNow = [&](qsizetype i) {
        return i >= 0 && times[std::size_t(i)] >= first && times[std::size_t(i)] <= last;
    };
    qsizetype at;
    if (!shownNow(m_at)) {
        // Where the eye would start: the middle of what is shown.
        at = m_series.nearest(qint64(std::llround((fromMsecs + toMsecs) / 2000.0)));
    } else if (byTenth) {
        const double target = double(times[std::size_t(m_at)]) * 1000.0 + step * (toMsecs - fromMsecs) / 10;
        at = m_series.nearest(qint64(std::llround(target / 1000.0)));
        // When a tenth of the view is shorter than the spacing of records, nearest() finds the
        // same record again, and the extra step keeps the key from doing nothing.
        if (at == m_at)
            at += step;
    } else {
        at = m_at + step;
    }
    // The index stays in range because size is at least one here.
    m_at = std::clamp<qsizetype>(at, 0, m_series.size() - 1);
    return true;
}

} // namespace kestrin
