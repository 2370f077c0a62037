/*
 * A Clock backed by the system's wall time, with monotonic time measured by a timer started at
 * construction.
 */
#pragma once

#include "alarmplatform.h"

#include <QElapsedTimer>

namespace kestrin {

class SystemClock final : public Clock
{
public:
    SystemClock();

    qint64 utcSeconds() const override;
    qint64 utcMilliseconds() const override;
    double monotonicSeconds() const override;

private:
    QElapsedTimer m_started;
};

} // namespace kestrin
