#pragma once

#include "logseries.h"

namespace kestrin {

// The keyboard's cursor: on one record of the series, or on none. It starts
// at the record nearest to the middle of what is shown, then goes record by
// record, or a tenth of the view at a time, and stops at either end.
class ChartCursor final
{
public:
    explicit ChartCursor(const LogSeries &series);

    // -1: none.
    qsizetype record() const { return m_at; }
    bool isOn() const { return m_at >= 0 && m_at < m_series.size(); }
    // The time of its record; only while isOn().
    double msecs() const;
    void clear() { m_at = -1; }
    // A log read again from its start may be shorter.
    void dropIfGone();
    // False when there is nothing to move over: no record, or no view.
    bool move(int step, bool byTenth, double fromMsecs, double toMsecs);

private:
    const LogSeries &m_series;
    qsizetype m_at = -1;
};

} // namespace kestrin
