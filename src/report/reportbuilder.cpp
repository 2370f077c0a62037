/*
 * Builds a Report from a LogSeries: each sensor's limits and excursions over the whole log, then,
 * for each period from the PeriodSplitter, its coverage, gaps, clock steps, stretches and
 * per-sensor figures. build() drives the work, sensorPeriod() computes one sensor's statistics and
 * chart trace from the records inside a period, and addRunsAndExcursions() attaches the flat runs
 * and the excursions that meet it. Times are UTC seconds throughout; the splitter's offsets turn
 * them into local dates and moments. The records are not assumed to be in time order, so a
 * period's records come from series.within() ranges, and gaps are walked per range with GapCursor.
 */
#include "reportbuilder.h"

#include "logseries.h"
#include "meankinetictemperature.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrin {

namespace {

QDate localDate(const PeriodSplitter &splitter, qint64 utc)
{
    // Adding the offset and reading the sum as UTC gives the local calendar date; e.g. 23:30 UTC
    // at +3600 falls on the next day.
    return QDateTime::fromSecsSinceEpoch(utc + splitter.offsetAt(utc), Qt::UTC).date();
}

qint64 overlap(qint64 from, qint64 to, const Period &p)
{
    // The length of [from, to) inside the period, 0 when they do not meet; e.g. 100..200 against a
    // period of 150..300 gives 50.
    return std::max<qint64>(0, std::min(to, p.endUtc) - std::max(from, p.startUtc));
}

// Percent of the period between the log's first and last record, less the
// gaps and the stretches in `more`, which may overlap them.
double coverage(const LogSeries &series, const Period &p, const QList<LogSeries::Gap> &gaps,
                const QList<LogSeries::Gap> &more)
{
    // Each stretch is clipped to the period, so the cuts never reach outside it.
    std::vector<std::pair<qint64, qint64>> cut;
    for (const QList<LogSeries::Gap> *list : {&gaps, &more})
        for (const LogSeries::Gap &g : *list)
            if (g.to > p.startUtc && g.from < p.endUtc)
                cut.emplace_back(std::max(g.from, p.startUtc), std::min(g.to, p.endUtc));
    // Sorted by start, the cuts can be merged in one pass.
    std::sort(cut.begin(), cut.end());
    qint64 covered = overlap(series.earliest(), series.latest(), p);
    qint64 reached = std::numeric_limits<qint64>::min();
    for (const auto &[from, to] : cut) {
        // `reached` is the furthest end already taken off, so an overlap is not taken off twice;
        // e.g. cuts [10,50) and [30,70) take off 40 and then 20, 60 in all rather than 80.
        const qint64 start = std::max(from, reached);
        if (to > start)
            covered -= overlap(start, to, p);
        reached = std::max(reached, to);
    }
    // Clamped at 0, so the coverage never goes negative.
    return 100.0 * double(std::max<qint64>(0, covered)) / double(p.endUtc - p.startUtc);
}

// Walks the gaps along the records: whether the step into record i is one.
class GapCursor
{
public:
    // A binary search over the sorted gaps finds the first one that does not end before record
    // `from`.
    GapCursor(const LogSeries &series, const QList<LogSeries::Gap> &gaps, qsizetype from)
        : m_times(series.times())
        , m_gaps(gaps)
    {
        if (from < qsizetype(m_times.size()))
            m_next = std::partition_point(gaps.begin(), gaps.end(),
                                          [&](const LogSeries::Gap &g) { return g.to < m_times[from]; })
                - gaps.begin();
    }

    bool before(qsizetype i)
    {
        // The cursor only moves forward, so calls must come in order of rising time, as they do
        // within one range.
        while (m_next < m_gaps.size() && m_gaps[m_next].to < m_times[i])
            ++m_next;
        // Only a gap whose ends are exactly the previous record's time and this one's counts as a
        // step into this record.
        if (i > 0 && m_next < m_gaps.size() && m_gaps[m_next].to == m_times[i]
            && m_gaps[m_next].from == m_times[i - 1]) {
            ++m_next;
            return true;
        }
        return false;
    }

private:
    const std::vector<qint64> &m_times;
    const QList<LogSeries::Gap> &m_gaps;
    qsizetype m_next = 0;
};

} // namespace

ReportBuilder::ReportBuilder(const PeriodSplitter &splitter)
    : m_splitter(splitter)
{
}

Report ReportBuilder::build(const LogSeries &series, const std::optional<SiteFile> &site, PeriodKind kind,
                            std::optional<QDate> from, std::optional<QDate> to,
                            const std::vector<ReadingCorrector::Fault> &faults) const
{
    Report report;
    report.site = site;
    // The site's own minimum coverage replaces the default of 95.
    if (site)
        report.minCoveragePercent = site->report.minCoveragePercent;
    report.zone = QString::fromUtf8(m_splitter.zone().id());
    report.sensors = series.sensors();
    const QList<LogSeries::Gap> gaps = series.gaps();
    const QList<LogSeries::FlatRun> flatRuns = series.flatRuns();
    std::vector<QList<LogSeries::Gap>> missing; // where a sensor has no values
    for (int s = 0; s < report.sensors; ++s) {
        missing.push_back(series.withoutValues(s));
        Limits limits;
        if (const SiteFile::Sensor *known = site ? site->sensor(s + 1) : nullptr)
            limits = {known->low, known->high};
        report.limits.push_back(limits);
        // Excursions are found over the whole log before the split, so one that crosses a period
        // boundary stays one excursion.
        report.excursions.push_back(ExcursionFinder::find(series, s, limits, gaps));
    }
    // With no records the report keeps only sensors, limits and empty excursion lists, and no
    // period.
    if (series.size() == 0)
        return report;
    // Where the clock was put back the log's last record need not be its
    // latest.
    report.firstRecord = {series.earliest(), m_splitter.offsetAt(series.earliest())};
    report.lastRecord = {series.latest(), m_splitter.offsetAt(series.latest())};
    // The range cut to the log's own days: the work follows the records, not
    // the dates typed. Nothing left: no period.
    const QDate first = std::max(from.value_or(QDate()), localDate(m_splitter, series.earliest()));
    // Without `to`, 9999-12-31 leaves the log's last local day as the end.
    const QDate last = std::min(to.value_or(QDate(9999, 12, 31)), localDate(m_splitter, series.latest()));
    // E.g. a requested range that ends before the log's first day yields no period.
    if (first > last)
        return report;
    // Per sensor the times of its faults, sorted: the clock may have gone back.
    std::vector<std::vector<qint64>> faultTimes(std::size_t(report.sensors));
    for (const ReadingCorrector::Fault &fault : faults)
        if (fault.sensor < report.sensors)
            faultTimes[std::size_t(fault.sensor)].push_back(series.times()[std::size_t(fault.record)]);
    for (std::vector<qint64> &at : faultTimes)
        std::sort(at.begin(), at.end());
    for (const Period &p : m_splitter.split(kind, first, last)) {
        ReportPeriod rp;
        rp.period = p;
        rp.startOffset = m_splitter.offsetAt(p.startUtc);
        // Half-open, as the periods are: a moment at `endUtc` belongs to the next period.
        auto meets = [&](qint64 utc) { return utc >= p.startUtc && utc < p.endUtc; };
        for (const LogSeries::ClockStep &step : series.clockSteps())
            if (meets(step.from) || meets(step.to))
                rp.clockSteps.append(step);
        for (const LogSeries::Stretch &stretch : series.stretches())
            if (meets(stretch.utc))
                rp.stretches.append(stretch);
        if (series.size() > 0) {
            qint64 covered = overlap(series.earliest(), series.latest(), p);
            for (const LogSeries::Gap &g : gaps) {
                if (g.to > p.startUtc && g.from < p.endUtc) {
                    rp.gaps.append(g);
                    // E.g. a one-day period fully inside the log with one two-hour gap has 22 of
                    // 24 hours covered, 91.7%.
                    covered -= overlap(g.from, g.to, p);
                }
            }
            rp.coveragePercent = 100.0 * double(covered) / double(p.endUtc - p.startUtc);
        }
        // A Day period is its own only day, so it is not split again.
        const QList<Period> days = kind == PeriodKind::Day ? QList<Period>{p}
                                                           : m_splitter.split(PeriodKind::Day, p.first, p.last);
        for (int s = 0; s < report.sensors; ++s) {
            SensorPeriod sp = sensorPeriod(series, report, s, rp, flatRuns, gaps);
            // With no stretches lacking this sensor, the period's coverage applies unchanged;
            // otherwise it is computed again with both lists merged.
            sp.coveragePercent = missing[s].isEmpty() ? rp.coveragePercent : coverage(series, p, gaps, missing[s]);
            const std::vector<qint64> &at = faultTimes[std::size_t(s)];
            // The count of fault times in [startUtc, endUtc).
            sp.faults = std::lower_bound(at.begin(), at.end(), p.endUtc) - std::lower_bound(at.begin(), at.end(), p.startUtc);
            // sensorPeriod() counted only the readings it used, so the faults are added to make
            // `records` include them.
            sp.records += sp.faults;
            for (const Period &d : days) {
                // For a Day period the sensor's coverage is that of its only day.
                const double percent = kind == PeriodKind::Day ? sp.coveragePercent : coverage(series, d, gaps, missing[s]);
                if (percent < report.minCoveragePercent)
                    sp.lowCoverageDays.append({d.first, percent});
            }
            rp.sensors.push_back(std::move(sp));
        }
        report.periods.append(std::move(rp));
    }
    return report;
}

SensorPeriod ReportBuilder::sensorPeriod(const LogSeries &series, const Report &report, int sensor,
                                         const ReportPeriod &rp, const QList<LogSeries::FlatRun> &flatRuns,
                                         const QList<LogSeries::Gap> &gaps) const
{
    SensorPeriod out;
    const Period &p = rp.period;
    const std::vector<qint64> &times = series.times();
    const std::vector<float> &column = series.column(sensor);
    // The records are not taken to be in time order: where the clock was put
    // back, each run between steps gives its own records of the period.
    const std::vector<LogSeries::Range> ranges = series.within(p.startUtc, p.endUtc);
    qsizetype lowest = -1, highest = -1;
    double sum = 0;
    MeanKineticTemperature mkt;
    for (const auto &[begin, end] : ranges) {
        for (qsizetype i = begin; i < end; ++i) {
            const float v = column[i];
            if (std::isnan(v))
                continue;
            // Strict comparisons keep the first record with the extreme value, as minimumAt and
            // maximumAt promise.
            if (lowest < 0 || v < column[lowest])
                lowest = i;
            if (highest < 0 || v > column[highest])
                highest = i;
            sum += v;
            mkt.add(v);
            ++out.records;
        }
    }
    // With no readings minimum, maximum and mean stay 0 and there is no trace, but flat runs and
    // excursions are still attached.
    if (out.records == 0) {
        addRunsAndExcursions(out, report, sensor, p, flatRuns);
        return out;
    }
    out.minimum = column[lowest];
    out.maximum = column[highest];
    out.minimumAt = {times[lowest], series.offsetAt(lowest)};
    out.maximumAt = {times[highest], series.offsetAt(highest)};
    out.mean = sum / double(out.records);
    out.mkt = mkt.celsius();

    // Per chart column its lowest and highest record, in time order; a gap,
    // a clock step or records without this sensor break the line.
    const double length = double(p.endUtc - p.startUtc);
    QList<QPointF> line;
    qsizetype lo = -1, hi = -1;
    int col = -1;
    // Emits the column's lowest and highest record in record order, which within a range is time
    // order; one point when a single record is both.
    auto flush = [&] {
        if (lo < 0)
            return;
        line.append(QPointF(double(times[std::min(lo, hi)] - p.startUtc), column[std::min(lo, hi)]));
        if (lo != hi)
            line.append(QPointF(double(times[std::max(lo, hi)] - p.startUtc), column[std::max(lo, hi)]));
        lo = hi = -1;
    };
    // Ends the current polyline; resetting `col` makes the next record start a fresh column even
    // if its number is unchanged.
    auto breakLine = [&] {
        flush();
        if (!line.isEmpty())
            out.trace.append(line);
        line.clear();
        col = -1;
    };
    for (const auto &[begin, end] : ranges) {
        // Ranges are split by clock steps, so each one starts a new polyline.
        breakLine();
        GapCursor gap(series, gaps, begin);
        for (qsizetype i = begin; i < end; ++i) {
            // A gap into the range's first record needs no break: the range start has already
            // broken the line.
            if (gap.before(i) && i > begin)
                breakLine();
            if (std::isnan(column[i])) {
                breakLine();
                continue;
            }
            // The column is the record's fraction of the period scaled to TraceColumns; e.g. a
            // record halfway through the period lands in column TraceColumns / 2.
            const int c = int(double(times[i] - p.startUtc) * TraceColumns / length);
            // A new column: the previous column's points are emitted first.
            if (c != col) {
                flush();
                col = c;
            }
            if (lo < 0 || column[i] < column[lo])
                lo = i;
            if (hi < 0 || column[i] > column[hi])
                hi = i;
        }
    }
    // Emits the last column and the last polyline.
    breakLine();
    addRunsAndExcursions(out, report, sensor, p, flatRuns);
    return out;
}

void ReportBuilder::addRunsAndExcursions(SensorPeriod &out, const Report &report, int sensor, const Period &p,
                                         const QList<LogSeries::FlatRun> &flatRuns) const
{
    // A run counts when it touches the period: it may end exactly at the period's start.
    for (const LogSeries::FlatRun &run : flatRuns)
        if (run.sensor == sensor && run.from < p.endUtc && run.to >= p.startUtc)
            out.flatRuns.append(run);

    if (report.limits[sensor].any()) {
        const QList<Excursion> &all = report.excursions[sensor];
        // A binary search skips the excursions that ended before the period starts.
        qsizetype k = std::partition_point(all.begin(), all.end(), [&](const Excursion &e) { return e.end < p.startUtc; })
            - all.begin();
        // Stops at the first excursion that starts at or after the period's end.
        for (; k < all.size() && all[k].start < p.endUtc; ++k) {
            const Excursion &e = all[k];
            // An excursion that started before the period and ended exactly at its start meets it
            // only at a point and is left out.
            if (e.end <= p.startUtc && e.start < p.startUtc)
                continue;
            // E.g. an excursion from 10:50 to 11:20 and a period starting at 11:00 give 20
            // minutes.
            const double minutes = double(overlap(e.start, e.end, p)) / 60.0;
            out.excursionIndexes.append(k);
            out.excursionMinutes.append(minutes);
            out.minutesOutOfRange += minutes;
        }
        // The count matches the indexes listed, even when some of them add 0 minutes.
        out.excursions = int(out.excursionIndexes.size());
    }
}

} // namespace kestrin
