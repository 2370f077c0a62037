/*
 * Wall-clock time since the Unix epoch, plus monotonic seconds counted from when the clock was
 * constructed.
 */
#include "systemclock.h"

#include <QDateTime>

namespace kestrin {

SystemClock::SystemClock()
{
    m_started.start();
}

qint64 SystemClock::utcSeconds() const
{
    return QDateTime::currentSecsSinceEpoch();
}

qint64 SystemClock::utcMilliseconds() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

double SystemClock::monotonicSeconds() const
{
    // Nanoseconds converted to seconds as a double, so 1.5e9 ns reads as 1.5.
    return double(m_started.nsecsElapsed()) / 1e9;
}

} // namespace kestrin
