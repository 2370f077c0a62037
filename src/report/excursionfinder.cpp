/*
 * Scans one sensor's column of a LogSeries for stretches outside its Limits, walking the records
 * in log order with a single inside/outside state. An open excursion is closed at the previous
 * record by a gap from LogSeries::gaps(), by a time that goes back, or by a record without this
 * sensor. A record back in range closes it at that record, and the log's end closes it at the last
 * record. Its peak is the reading with the largest distance() from the range.
 */
#include "excursionfinder.h"

#include <cmath>

namespace kestrin {

double Limits::distance(float value) const
{
    // The test is made in float, as in outside(), so distance() is 0 exactly where outside() is
    // false; e.g. low 2.0 and value 1.5 give 0.5.
    if (low && value < float(*low))
        return *low - value;
    if (high && value > float(*high))
        return value - *high;
    return 0;
}

QList<Excursion> ExcursionFinder::find(const LogSeries &series, int sensor, const Limits &limits,
                                       const QList<LogSeries::Gap> &gaps)
{
    QList<Excursion> found;
    // With no limits, or a sensor index the series does not have, the result is empty.
    if (!limits.any() || sensor < 0 || sensor >= series.sensors())
        return found;
    const std::vector<qint64> &times = series.times();
    const std::vector<float> &column = series.column(sensor);
    const qsizetype n = series.size();
    qsizetype nextGap = 0;
    bool inside = true;
    Excursion current;
    double furthest = 0;
    auto close = [&](qsizetype at, Excursion::End how) {
        current.end = times[at];
        current.endOffset = series.offsetAt(at);
        current.how = how;
        found.append(current);
        inside = true;
    };
    for (qsizetype i = 0; i < n; ++i) {
        // A gap ends at the record after it.
        bool afterGap = false;
        // Gaps are sorted by time, so nextGap only moves forward: gaps that ended before this
        // record can no longer apply.
        while (nextGap < gaps.size() && gaps[nextGap].to < times[i])
            ++nextGap;
        // A gap counts only when it spans exactly from the previous record's time to this one's.
        if (i > 0 && nextGap < gaps.size() && gaps[nextGap].to == times[i] && gaps[nextGap].from == times[i - 1]) {
            afterGap = true;
            ++nextGap;
        }
        // Nobody knows what happened across a clock step either.
        if (!inside && (afterGap || times[i] < times[i - 1]))
            close(i - 1, Excursion::End::Gap);
        // After a close forced by a gap or a clock step, `inside` is true again, so this record
        // may start a new excursion.
        const float v = column[i];
        if (std::isnan(v)) { // a record without this sensor
            // The record without the sensor ends the excursion at the one before it and is
            // otherwise skipped.
            if (!inside)
                close(i - 1, Excursion::End::Gap);
            continue;
        }
        const bool out = limits.outside(v);
        if (inside && out) {
            inside = false;
            current = Excursion();
            current.start = times[i];
            current.startOffset = series.offsetAt(i);
            current.peak = v;
            furthest = limits.distance(v);
        } else if (!inside && out) {
            const double d = limits.distance(v);
            // A strict comparison keeps the earliest reading of equal distance as the peak.
            if (d > furthest) {
                furthest = d;
                current.peak = v;
            }
        } else if (!inside) {
            // The end is the first record back inside, so seconds() counts the time up to the
            // return.
            close(i, Excursion::End::BackInside);
        }
    }
    // `inside` is false only after some record was outside, so n is at least 1 and n - 1 is a
    // valid index.
    if (!inside)
        close(n - 1, Excursion::End::LogEnd);
    return found;
}

} // namespace kestrin
