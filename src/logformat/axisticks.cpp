/*
 * Picks tick positions and labels for a chart's value axis and its time axis. values() tries steps
 * of 1, 2 and 5 times powers of ten from 0.1 upward and keeps the first whose rounded-out range
 * fits maxTicks. times() takes the first entry of timeSteps that fits the span and lists local
 * wall times aligned to it. It turns each into a UTC moment through LocalClock, skipping wall
 * times that fall in a gap and adding a second tick for repeated ones. It then labels each tick in
 * the locale's formats.
 */
#include "axisticks.h"

#include "localclock.h"
#include "localeformats.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrin {

namespace {

constexpr qint64 Minute = 60, Hour = 3600, Day = 86400;

enum class Unit { Seconds, Days, Weeks, Months, Years };
struct Step
{
    Unit unit;
    qint64 count;   // of seconds, days, weeks, months or years
    qint64 nominal; // seconds
};

const Step timeSteps[] = {
    {Unit::Seconds, 1, 1},
    {Unit::Seconds, 2, 2},
    {Unit::Seconds, 5, 5},
    {Unit::Seconds, 10, 10},
    {Unit::Seconds, 15, 15},
    {Unit::Seconds, 30, 30},
    {Unit::Seconds, Minute, Minute},
    {Unit::Seconds, 2 * Minute, 2 * Minute},
    {Unit::Seconds, 5 * Minute, 5 * Minute},
    {Unit::Seconds, 10 * Minute, 10 * Minute},
    {Unit::Seconds, 15 * Minute, 15 * Minute},
    {Unit::Seconds, 30 * Minute, 30 * Minute},
    {Unit::Seconds, Hour, Hour},
    {Unit::Seconds, 2 * Hour, 2 * Hour},
    {Unit::Seconds, 3 * Hour, 3 * Hour},
    {Unit::Seconds, 6 * Hour, 6 * Hour},
    {Unit::Seconds, 12 * Hour, 12 * Hour},
    {Unit::Days, 1, Day},
    {Unit::Days, 2, 2 * Day},
    {Unit::Weeks, 1, 7 * Day},
    {Unit::Weeks, 2, 14 * Day},
    {Unit::Months, 1, 30 * Day},
    {Unit::Months, 3, 91 * Day},
    {Unit::Months, 6, 182 * Day},
    {Unit::Years, 1, 365 * Day},
};

constexpr qint64 UnixEpochJulianDay = 2440588;

QDate dateOfWall(qint64 wall)
{
    // floor rather than truncation puts a wall time before 1970 on the right day. For example, -1
    // gives day -1, which is 31 December 1969.
    return QDate::fromJulianDay(qint64(std::floor(double(wall) / Day)) + UnixEpochJulianDay);
}

qint64 wallOf(const QDate &date)
{
    return (date.toJulianDay() - UnixEpochJulianDay) * Day;
}

} // namespace

AxisTicks::ValueScale AxisTicks::values(double lo, double hi, int maxTicks)
{
    // An empty, reversed or NaN range is widened by half a unit each way so a step can fit. For
    // example, 20 to 20 becomes 19.5 to 20.5.
    if (!(hi > lo)) {
        lo -= 0.5;
        hi += 0.5;
    }
    maxTicks = std::max(1, maxTicks);
    ValueScale scale;
    for (int exponent = -1; exponent < 8; ++exponent) {
        for (double mantissa : {1.0, 2.0, 5.0}) {
            const double step = mantissa * std::pow(10.0, exponent);
            // The 1e-9 keeps a bound that is already a multiple of the step from moving out a
            // whole step through rounding. For lo 3, hi 47 and maxTicks 5, every step up to 5
            // needs more than 5 steps. Step 10 gives 0 to 50 in 5 steps, with 0 decimals.
            const double from = std::floor(lo / step + 1e-9) * step;
            const double to = std::ceil(hi / step - 1e-9) * step;
            if ((to - from) / step <= maxTicks + 1e-9) {
                scale.from = from;
                scale.to = to;
                scale.step = step;
                scale.decimals = exponent < 0 ? -exponent : 0;
                return scale;
            }
        }
    }
    // No step up to 5e7 fits, so the whole range is one step.
    scale.from = lo;
    scale.to = hi;
    scale.step = hi - lo;
    return scale;
}

AxisTicks::TimeScale AxisTicks::times(double fromMsecs, double toMsecs, int maxTicks, const QLocale &locale,
                                      const QTimeZone &zone)
{
    TimeScale scale;
    if (!(toMsecs > fromMsecs))
        return scale;
    maxTicks = std::max(1, maxTicks);
    const double span = (toMsecs - fromMsecs) / 1000.0;
    // A span too long for any listed step gets the largest one.
    const Step *step = &timeSteps[std::size(timeSteps) - 1];
    for (const Step &s : timeSteps) {
        if (span / double(s.nominal) <= maxTicks) {
            step = &s;
            break;
        }
    }
    scale.stepSeconds = step->nominal;

    LocalClock clock(zone);
    const qint64 from = qint64(std::floor(fromMsecs / 1000.0));
    const qint64 to = qint64(std::ceil(toMsecs / 1000.0));
    const int fromOffset = zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(from, Qt::UTC));
    const int toOffset = zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(to, Qt::UTC));
    const QDate firstDate = dateOfWall(from + fromOffset), lastDate = dateOfWall(to + toOffset);

    // The walls of the ticks, from a round one at or before the start. When
    // the clocks go back inside the range, its walls reach back and forth
    // beyond those of its ends.
    QList<qint64> walls;
    const qint64 wallFrom = from + std::min(fromOffset, toOffset), wallTo = to + std::max(fromOffset, toOffset);
    switch (step->unit) {
    case Unit::Seconds: {
        qint64 w = qint64(std::floor(double(wallFrom) / double(step->count))) * step->count;
        for (; w <= wallTo; w += step->count)
            walls.append(w);
        break;
    }
    case Unit::Days:
    case Unit::Weeks: {
        QDate d = firstDate;
        if (step->unit == Unit::Weeks) {
            // Weeks start on the locale's first day. A Wednesday (3) with Monday first goes back 2
            // days.
            const int back = (d.dayOfWeek() - int(locale.firstDayOfWeek()) + 7) % 7;
            d = d.addDays(-back);
        } else if (step->count > 1) {
            // Two-day steps fall on even Julian days, so ticks line up whatever the range's start.
            d = d.addDays(-(d.toJulianDay() % step->count));
        }
        const qint64 days = step->unit == Unit::Weeks ? 7 * step->count : step->count;
        for (; d <= lastDate.addDays(1); d = d.addDays(days))
            walls.append(wallOf(d));
        break;
    }
    case Unit::Months:
    case Unit::Years: {
        const int months = step->unit == Unit::Years ? 12 * int(step->count) : int(step->count);
        int index = firstDate.year() * 12 + firstDate.month() - 1;
        // Month indexes count from year 0, so 3-month steps land on January, April, July and
        // October, and year steps on January.
        index -= index % months;
        for (;; index += months) {
            const QDate d(index / 12, index % 12 + 1, 1);
            if (d > lastDate.addDays(1))
                break;
            walls.append(wallOf(d));
        }
        break;
    }
    }

    const bool manyYears = firstDate.year() != lastDate.year();
    const QString dayFormat = manyYears ? LocaleFormats::shortDateFourDigitYear(locale) : LocaleFormats::monthAndDay(locale);
    const QString clockFormat = step->nominal < Minute ? LocaleFormats::timeWithSeconds(locale)
                                                       : LocaleFormats::hoursAndMinutes(locale);
    qint64 previous = std::numeric_limits<qint64>::min();
    for (qint64 wall : std::as_const(walls)) {
        const LocalClock::Moment m = clock.resolve(wall, previous);
        // A wall time skipped in spring comes out as the moment after the
        // change: the same tick twice would say nothing.
        if (m.utc <= previous)
            continue;
        previous = m.utc;
        const QDateTime shown = QDateTime::fromSecsSinceEpoch(wall, Qt::UTC);
        // Month and year steps show the month or year. Other ticks at local midnight show the
        // date, and the rest the clock time, with seconds only for steps under a minute.
        QString label;
        if (step->unit == Unit::Months || step->unit == Unit::Years)
            label = locale.toString(shown.date(), step->unit == Unit::Years ? QStringLiteral("yyyy") : QStringLiteral("MMM yyyy"));
        else if (wall % Day == 0)
            label = locale.toString(shown.date(), dayFormat);
        else
            label = locale.toString(shown.time(), clockFormat);
        // A clock time of the hour repeated in autumn: a tick for each of
        // the two moments, each named.
        QList<LocalClock::Moment> moments{m};
        if (step->unit == Unit::Seconds && clock.repeats(wall))
            moments.append(clock.resolve(wall, m.utc + 1));
        for (const LocalClock::Moment &at : std::as_const(moments)) {
            // Walls were listed beyond the range, so moments outside [from, to] are dropped here.
            if (at.utc < from || at.utc > to)
                continue;
            // A zone mark is added only when a wall time occurs twice, to tell the two ticks
            // apart.
            const QString mark = moments.size() > 1 ? u' ' + clock.zoneMark(at.utc, at.offset) : QString();
            scale.ticks.append({double(at.utc) * 1000.0, label + mark});
        }
    }
    // The second moment of a repeated wall time can come after ticks appended later, so the ticks
    // are sorted by time.
    std::sort(scale.ticks.begin(), scale.ticks.end(),
              [](const TimeTick &a, const TimeTick &b) { return a.msecs < b.msecs; });
    const QString dateFormat = LocaleFormats::shortDateFourDigitYear(locale);
    // The title is one date, or the first and last dates when the range spans more than one local
    // date.
    scale.title = firstDate == lastDate ? locale.toString(firstDate, dateFormat)
                                        : locale.toString(firstDate, dateFormat) + QStringLiteral(" \u2013 ")
            + locale.toString(lastDate, dateFormat);
    return scale;
}

} // namespace kestrin
