/*
 * Keeps a log's records column by column: times, UTC offsets as runs, and one float column per
 * sensor, with NaN where a record has no value for that sensor. append() adds a batch and keeps,
 * per sensor, running sums and low/high blocks of BlockSize and BigBlockSize records for quick
 * extremes. It also keeps a count of forward time steps by length and a list of backward clock
 * steps. The clock steps split the records into runs, each sorted by time, and searches and
 * drawing (lowerBound, within, nearest, reduce) work run by run. gaps(), flatRuns() and
 * faultRuns() keep their results between calls, scan only what was added since, and start over
 * when the median step changes.
 */
#include "logseries.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrin {

void LogSeries::clear()
{
    *this = LogSeries();
}

// For 1,000,000 records needed this reserves 1,129,096. The added 4096 keeps small columns from
// growing a few records at a time. Nothing happens while the capacity is enough.
template<typename T>
void LogSeries::grow(std::vector<T> &v, std::size_t needed)
{
    // An eighth more at a time: doubling a column of millions of floats
    // would leave half of it empty, and a year's log has eleven of them.
    if (v.capacity() < needed)
        v.reserve(std::max(needed, needed + needed / 8 + 4096));
}

void LogSeries::reserve(qsizetype records)
{
    // Never shrinks, and reserves exactly, unlike grow().
    if (records <= size())
        return;
    m_times.reserve(std::size_t(records));
    for (std::vector<float> &col : m_columns)
        col.reserve(std::size_t(records));
}

int LogSeries::offsetAt(qsizetype i) const
{
    // m_offsets holds the first record index of each run of equal offsets, in index order.
    // upper_bound finds the first run starting after i, and the run before it holds i. With runs
    // (0, 3600) and (500, 7200): i 499 gives 3600, i 500 gives 7200. With no runs the answer is 0.
    const auto it = std::upper_bound(m_offsets.begin(), m_offsets.end(), i,
                                     [](qsizetype index, const auto &run) { return index < run.first; });
    return it == m_offsets.begin() ? 0 : std::prev(it)->second;
}

void LogSeries::addSensors(int sensors)
{
    // New columns get the same room as the existing ones, so they grow in step with them.
    const std::size_t reserved = std::max(m_times.capacity(), m_columns.empty() ? 0 : m_columns[0].capacity());
    for (int s = m_sensors; s < sensors; ++s) {
        // No values before the records that first carry this sensor.
        std::vector<float> col;
        col.reserve(reserved);
        col.assign(m_times.size(), std::numeric_limits<float>::quiet_NaN());
        m_columns.push_back(std::move(col));
        m_blocks.emplace_back();
        m_bigBlocks.emplace_back();
        m_sums.emplace_back();
    }
    m_sensors = sensors;
    // m_runStart holds one entry per sensor, so the flat runs must be rebuilt with the new count.
    m_runMedian = -1; // the flat runs are looked for again, for every sensor
    updateBlocks(0);
}

void LogSeries::append(const LogBatch &batch)
{
    if (batch.size() == 0)
        return;
    const qsizetype oldSize = size();
    // A stretch at the very first record has nothing before it to mark.
    if (batch.stretch && oldSize > 0)
        m_stretches.append({oldSize, batch.times.front(), *batch.stretch});
    // Sensors are only ever added. A batch with fewer readings fills the rest of the columns with
    // NaN below.
    if (batch.readingsPerRecord > m_sensors)
        addSensors(batch.readingsPerRecord);
    const std::size_t newSize = std::size_t(oldSize + batch.size());
    grow(m_times, newSize);
    m_times.insert(m_times.end(), batch.times.begin(), batch.times.end());
    // Offsets are kept as runs: an entry only where the offset differs from the one before.
    for (qsizetype i = 0; i < batch.size(); ++i)
        if (m_offsets.empty() || m_offsets.back().second != batch.offsets[i])
            m_offsets.emplace_back(oldSize + i, batch.offsets[i]);
    if (oldSize == 0)
        m_earliest = m_latest = m_times.front();
    const int width = batch.readingsPerRecord;
    for (int s = 0; s < m_sensors; ++s) {
        std::vector<float> &col = m_columns[s];
        grow(col, newSize);
        if (s >= width) {
            col.resize(newSize, std::numeric_limits<float>::quiet_NaN());
            continue;
        }
        Sums &sums = m_sums[s];
        // The readings are stored record after record: with width 3, sensor 1 takes values 1, 4, 7
        // and so on.
        const float *v = batch.values.data() + s;
        for (qsizetype i = 0; i < batch.size(); ++i, v += width) {
            col.push_back(*v);
            // NaN records stay in the column but count for none of the sums.
            if (std::isnan(*v)) // no value: a fault left out
                continue;
            if (sums.count++ == 0)
                sums.minimum = sums.maximum = *v;
            sums.minimum = std::min(sums.minimum, *v);
            sums.maximum = std::max(sums.maximum, *v);
            sums.sum += *v;
            sums.last = *v;
        }
    }
    // Only blocks from the one holding oldSize onward are built again.
    updateBlocks(oldSize);
    // The step into the first new record is measured from the last old record. A backward step
    // marks a clock step and is left out of the step counts; a step of 0 is counted.
    for (qsizetype i = std::max<qsizetype>(1, oldSize); i < size(); ++i) {
        const qint64 step = m_times[i] - m_times[i - 1];
        if (step < 0)
            m_clockSteps.append({i, m_times[i - 1], m_times[i]});
        else
            ++m_steps[step];
    }
    for (qsizetype i = oldSize; i < size(); ++i) {
        m_earliest = std::min(m_earliest, m_times[i]);
        m_latest = std::max(m_latest, m_times[i]);
    }
}

void LogSeries::addFaults(const std::vector<ReadingCorrector::Fault> &all)
{
    // `all` is the whole list so far and must begin with the faults already held; only the part
    // past them is added.
    m_faults.insert(m_faults.end(), all.begin() + qsizetype(m_faults.size()), all.end());
}

void LogSeries::updateBlocks(qsizetype from)
{
    const qsizetype blocks = (size() + BlockSize - 1) / BlockSize;
    const qsizetype bigBlocks = (size() + BigBlockSize - 1) / BigBlockSize;
    // A NaN (no value) is taken only where nothing else is.
    auto merge = [](Block &m, const Block &b) {
        // A NaN low or high gives way to any value, while a NaN in b never wins, because
        // comparisons with NaN are false.
        if (b.low < m.low || std::isnan(m.low)) {
            m.low = b.low;
            m.lowAt = b.lowAt;
        }
        if (b.high > m.high || std::isnan(m.high)) {
            m.high = b.high;
            m.highAt = b.highAt;
        }
    };
    for (int s = 0; s < m_sensors; ++s) {
        const std::vector<float> &col = m_columns[std::size_t(s)];
        std::vector<Block> &b = m_blocks[std::size_t(s)];
        // Blocks for records not yet present are added here; the last one may be partial.
        b.resize(std::size_t(blocks));
        for (qsizetype k = from / BlockSize; k < blocks; ++k) {
            const qsizetype begin = k * BlockSize, end = std::min(size(), begin + BlockSize);
            Block m{col[std::size_t(begin)], col[std::size_t(begin)], quint32(begin), quint32(begin)};
            for (qsizetype i = begin + 1; i < end; ++i)
                merge(m, {col[std::size_t(i)], col[std::size_t(i)], quint32(i), quint32(i)});
            b[std::size_t(k)] = m;
        }
        std::vector<Block> &big = m_bigBlocks[std::size_t(s)];
        big.resize(std::size_t(bigBlocks));
        constexpr qsizetype per = BigBlockSize / BlockSize;
        for (qsizetype k = from / BigBlockSize; k < bigBlocks; ++k) {
            // Big block k takes over blocks k*per up to per of them, so the blocks must be updated
            // before the big blocks.
            const qsizetype begin = k * per, end = std::min(blocks, begin + per);
            Block m = b[std::size_t(begin)];
            for (qsizetype j = begin + 1; j < end; ++j)
                merge(m, b[std::size_t(j)]);
            big[std::size_t(k)] = m;
        }
    }
}

// Needs begin < end within the column. Records are taken singly up to a block edge, then blocks up
// to a big-block edge, then big blocks, then blocks, then single records again. Ties keep the
// earlier record, since only a strictly lower or higher value replaces the one held.
void LogSeries::extremes(int sensor, qsizetype begin, qsizetype end, qsizetype &low, qsizetype &high) const
{
    const std::vector<float> &col = m_columns[std::size_t(sensor)];
    float lowValue = col[std::size_t(begin)], highValue = lowValue;
    low = high = begin;
    auto take = [&](float lo, qsizetype loAt, float hi, qsizetype hiAt) {
        if (lo < lowValue || std::isnan(lowValue)) {
            lowValue = lo;
            low = loAt;
        }
        if (hi > highValue || std::isnan(highValue)) {
            highValue = hi;
            high = hiAt;
        }
    };
    auto single = [&](qsizetype i) { take(col[std::size_t(i)], i, col[std::size_t(i)], i); };
    auto block = [&](const Block &b) { take(b.low, b.lowAt, b.high, b.highAt); };
    const std::vector<Block> &blocks = m_blocks[std::size_t(sensor)];
    const std::vector<Block> &big = m_bigBlocks[std::size_t(sensor)];
    qsizetype i = begin;
    for (; i < end && i % BlockSize != 0; ++i)
        single(i);
    for (; i + BlockSize <= end && i % BigBlockSize != 0; i += BlockSize)
        block(blocks[std::size_t(i / BlockSize)]);
    for (; i + BigBlockSize <= end; i += BigBlockSize)
        block(big[std::size_t(i / BigBlockSize)]);
    for (; i + BlockSize <= end; i += BlockSize)
        block(blocks[std::size_t(i / BlockSize)]);
    for (; i < end; ++i)
        single(i);
}

std::pair<float, float> LogSeries::range(int sensor, qsizetype begin, qsizetype end) const
{
    begin = std::max<qsizetype>(0, begin);
    end = std::min(size(), end);
    // A sensor out of range or an empty range gives (0, 0). A range of NaN only gives NaN.
    if (sensor < 0 || sensor >= m_sensors || begin >= end)
        return {0.0f, 0.0f};
    qsizetype lo = begin, hi = begin;
    extremes(sensor, begin, end, lo, hi);
    return {m_columns[sensor][lo], m_columns[sensor][hi]};
}

LogSeries::SensorFigures LogSeries::figures(int sensor) const
{
    SensorFigures f;
    if (sensor < 0 || sensor >= m_sensors)
        return f;
    const Sums &sums = m_sums[sensor];
    // A sensor without a single value keeps the default figures.
    if (sums.count == 0)
        return f;
    f.minimum = sums.minimum;
    f.maximum = sums.maximum;
    f.mean = sums.sum / double(sums.count);
    f.last = sums.last;
    f.records = sums.count;
    return f;
}

qint64 LogSeries::medianPass() const
{
    if (m_times.size() < 2)
        return 0;
    // Backward clock steps are not in the step counts, so they are taken out of the total. With 11
    // records and no clock step, middle is 5, and the length at which more than 5 steps have been
    // counted is the median.
    const qint64 middle = (qint64(m_times.size()) - 1 - qint64(m_clockSteps.size())) / 2;
    qint64 seen = 0;
    for (const auto &[length, count] : m_steps) {
        seen += count;
        if (seen > middle)
            return length;
    }
    return 0;
}

QList<LogSeries::Gap> LogSeries::gaps() const
{
    const qint64 median = medianPass();
    if (median <= 0)
        return {};
    // A year of records is scanned once; while the median stays, only the
    // records added since.
    if (median != m_gapMedian) {
        m_gaps.clear();
        m_gapMedian = median;
        m_gapsScanned = 1;
    }
    // A backward step is negative and so never a gap.
    const qint64 longest = GapFactor * median;
    for (qsizetype i = std::max<qsizetype>(1, m_gapsScanned); i < size(); ++i)
        if (m_times[i] - m_times[i - 1] > longest)
            m_gaps.append({m_times[i - 1], m_times[i]});
    m_gapsScanned = size();
    return m_gaps;
}

QList<LogSeries::FlatRun> LogSeries::flatRuns() const
{
    // Like the gaps, found again only when the median pass changes.
    const qint64 median = medianPass();
    if (median != m_runMedian) {
        m_finishedRuns.clear();
        // Index of the first record of each sensor's current run of equal values.
        m_runStart.assign(std::size_t(m_sensors), 0);
        m_runMedian = median;
        m_runsScanned = 1;
    }
    const qint64 longest = median > 0 ? GapFactor * median : std::numeric_limits<qint64>::max();
    for (qsizetype i = std::max<qsizetype>(1, m_runsScanned); i < size(); ++i) {
        const qint64 step = m_times[i] - m_times[i - 1];
        // A clock step or a gap ends every run, even where the value stays the same.
        const bool broken = step < 0 || step > longest;
        for (int s = 0; s < m_sensors; ++s) {
            const std::vector<float> &col = m_columns[s];
            qsizetype &start = m_runStart[s];
            // NaN never equals NaN, so records without a value never extend a run.
            if (col[i] == col[start] && !broken)
                continue;
            if (m_times[i - 1] - m_times[start] >= FlatRunSeconds)
                m_finishedRuns.append({s, m_times[start], m_times[i - 1], col[start]});
            start = i;
        }
    }
    m_runsScanned = std::max<qsizetype>(1, size());
    QList<FlatRun> result = m_finishedRuns;
    // Runs still open at the last record are given with their flag set but not kept, since they
    // may still grow.
    for (int s = 0; s < m_sensors; ++s) {
        const qsizetype start = m_runStart[s];
        if (!m_times.empty() && !std::isnan(m_columns[s][start]) && m_times.back() - m_times[start] >= FlatRunSeconds)
            result.append({s, m_times[start], m_times.back(), m_columns[s][start], true});
    }
    return result;
}

QList<LogSeries::FlatRun> LogSeries::faultRuns() const
{
    const qint64 median = medianPass();
    if (median != m_faultMedian) {
        m_finishedFaultRuns.clear();
        m_openFaultRuns.clear();
        m_faultsScanned = 0;
        m_faultMedian = median;
    }
    const qint64 longest = median > 0 ? GapFactor * median : std::numeric_limits<qint64>::max();
    // The faults come sensor by sensor within each batch, each sensor's in
    // the order of its records.
    for (; m_faultsScanned < m_faults.size(); ++m_faultsScanned) {
        const ReadingCorrector::Fault &f = m_faults[m_faultsScanned];
        if (std::size_t(f.sensor) >= m_openFaultRuns.size())
            m_openFaultRuns.resize(std::size_t(f.sensor) + 1);
        FaultRun &open = m_openFaultRuns[std::size_t(f.sensor)];
        // A fault extends its sensor's open run when it is on the next record, not earlier in
        // time, and no further than the gap limit from the run's end.
        if (open.last >= 0 && f.record == open.last + 1 && f.utc >= open.run.to && f.utc - open.run.to <= longest) {
            open.last = f.record;
            open.run.to = f.utc;
            continue;
        }
        if (open.last >= 0)
            m_finishedFaultRuns.append(open.run);
        open = {f.record, {f.sensor, f.utc, f.utc, f.logged}};
    }
    QList<FlatRun> result = m_finishedFaultRuns;
    for (const FaultRun &open : m_openFaultRuns)
        if (open.last >= 0)
            result.append(open.run);
    return result;
}

QList<LogSeries::Gap> LogSeries::withoutValues(int sensor) const
{
    QList<Gap> out;
    // When every record has a value there is nothing to look for.
    if (sensor < 0 || sensor >= m_sensors || m_sums[sensor].count == size())
        return out;
    const std::vector<float> &col = m_columns[sensor];
    for (qsizetype i = 0; i < size();) {
        if (!std::isnan(col[i])) {
            ++i;
            continue;
        }
        const qsizetype begin = i;
        while (i < size() && std::isnan(col[i]))
            ++i;
        // A span reaches from the record before the NaN records to the one after, clamped at the
        // ends of the column. min and max keep it ordered even across a clock step.
        const qint64 a = m_times[std::size_t(begin > 0 ? begin - 1 : begin)];
        const qint64 b = m_times[std::size_t(i < size() ? i : i - 1)];
        out.append({std::min(a, b), std::max(a, b)});
    }
    return out;
}

std::vector<LogSeries::Range> LogSeries::runs() const
{
    std::vector<Range> out;
    qsizetype begin = 0;
    // Each clock step starts a new run: steps at 100 and 250 with 400 records give [0, 100), [100,
    // 250) and [250, 400).
    for (const ClockStep &step : m_clockSteps) {
        out.emplace_back(begin, step.index);
        begin = step.index;
    }
    if (begin < size())
        out.emplace_back(begin, size());
    return out;
}

qsizetype LogSeries::lowerBound(qint64 utc) const
{
    // The first run that reaches utc is searched, which relies on each run being sorted.
    for (const auto &[begin, end] : runs())
        if (m_times[std::size_t(end - 1)] >= utc)
            return std::lower_bound(m_times.begin() + begin, m_times.begin() + end, utc) - m_times.begin();
    return size();
}

std::vector<LogSeries::Range> LogSeries::within(qint64 fromUtc, qint64 toUtc) const
{
    std::vector<Range> out;
    for (const auto &[begin, end] : runs()) {
        const auto first = m_times.begin() + begin, last = m_times.begin() + end;
        const qsizetype b = std::lower_bound(first, last, fromUtc) - m_times.begin();
        // Half-open [fromUtc, toUtc) in each run. After a clock step the same times can appear in
        // more than one run.
        const qsizetype e = std::lower_bound(first, last, toUtc) - m_times.begin();
        if (b < e)
            out.emplace_back(b, e);
    }
    return out;
}

qsizetype LogSeries::nearest(qint64 utc) const
{
    // Stays -1 when there are no records.
    qsizetype best = -1;
    auto distance = [&](qsizetype i) { return std::abs(m_times[std::size_t(i)] - utc); };
    for (const auto &[begin, end] : runs()) {
        qsizetype i = std::lower_bound(m_times.begin() + begin, m_times.begin() + end, utc) - m_times.begin();
        if (i == end)
            --i;
        // Within a run a tie goes to the later record; across runs, the strict comparison keeps
        // the earlier run's record on a tie.
        if (i > begin && utc - m_times[i - 1] < m_times[i] - utc)
            --i;
        if (best < 0 || distance(i) < distance(best))
            best = i;
    }
    return best;
}

QList<QPointF> LogSeries::reduce(int sensor, double fromMsecs, double toMsecs, int columns) const
{
    if (sensor < 0 || sensor >= m_sensors)
        return {};
    std::vector<bool> wanted(std::size_t(m_sensors), false);
    wanted[std::size_t(sensor)] = true;
    return std::move(reduce(wanted, fromMsecs, toMsecs, columns)[std::size_t(sensor)]);
}

std::vector<QList<QPointF>> LogSeries::reduce(const std::vector<bool> &wanted, double fromMsecs, double toMsecs,
                                              int columns) const
{
    std::vector<QList<QPointF>> lines(std::size_t(std::max(0, m_sensors)));
    if (m_times.empty() || columns <= 0 || !(toMsecs > fromMsecs))
        return lines;
    // The bounds in milliseconds become whole seconds, rounded outward.
    const qint64 from = qint64(std::floor(fromMsecs / 1000.0));
    const qint64 to = qint64(std::ceil(toMsecs / 1000.0));
    // Each run between clock steps is drawn on its own, with a break
    // between: the line never runs back in time.
    const std::vector<Range> all = runs();
    for (const auto &[begin, end] : all) {
        // A single run is always drawn, even when it lies outside the view.
        if (all.size() > 1 && (m_times[std::size_t(begin)] > to || m_times[std::size_t(end - 1)] < from))
            continue;
        for (int s = 0; s < m_sensors; ++s) {
            QList<QPointF> &points = lines[std::size_t(s)];
            // A NaN point at the x of the last point breaks the line between runs.
            if (!points.isEmpty())
                points.append(QPointF(points.back().x(), std::numeric_limits<double>::quiet_NaN()));
        }
        reduceRun(wanted, begin, end, fromMsecs, toMsecs, columns, lines);
    }
    return lines;
}

void LogSeries::reduceRun(const std::vector<bool> &wanted, qsizetype runBegin, qsizetype runEnd, double fromMsecs,
                          double toMsecs, int columns, std::vector<QList<QPointF>> &lines) const
{
    const qint64 from = qint64(std::floor(fromMsecs / 1000.0));
    const qint64 to = qint64(std::ceil(toMsecs / 1000.0));
    const auto first = m_times.begin() + runBegin, last = m_times.begin() + runEnd;
    qsizetype begin = std::lower_bound(first, last, from) - m_times.begin();
    qsizetype end = std::upper_bound(first, last, to) - m_times.begin();
    // One record beyond each side of the view is taken, so the line runs on to the edges.
    if (begin > runBegin)
        --begin;
    if (end < runEnd)
        ++end;
    auto isWanted = [&](int s) { return s < int(wanted.size()) && wanted[std::size_t(s)]; };
    auto point = [&](int s, qsizetype i) { return QPointF(double(m_times[std::size_t(i)]) * 1000.0, m_columns[std::size_t(s)][std::size_t(i)]); };
    // With at most two points per column, every record is drawn as it is.
    if (end - begin <= 2 * qsizetype(columns)) {
        for (int s = 0; s < m_sensors; ++s) {
            if (!isWanted(s))
                continue;
            for (qsizetype i = begin; i < end; ++i)
                lines[std::size_t(s)].append(point(s, i));
        }
        return;
    }

    // The records of each pixel column, found once for every sensor by
    // galloping from the column before: a binary search over millions of
    // times misses the cache at every step.
    const qsizetype stop = end - 1;
    const double width = (toMsecs - fromMsecs) / columns;
    // Where a column holds many blocks, its edges move to the nearest block
    // edge: every record still lands in a column (one a fraction of a pixel
    // off at most), and the column is read from blocks alone.
    const qsizetype perColumn = (stop - begin - 1) / columns;
    const qsizetype snap = perColumn >= 2 * BigBlockSize ? BigBlockSize : perColumn >= 2 * BlockSize ? BlockSize : 1;
    // The first and last records are drawn as points of their own, so the columns cover begin + 1
    // up to stop.
    std::vector<qsizetype> edges{begin + 1};
    edges.reserve(std::size_t(columns) + 2);
    qsizetype i = begin + 1;
    for (int c = 0; c < columns && i < stop; ++c) {
        // The column's end time in seconds, rounded up.
        const qint64 columnEnd = qint64(std::ceil((fromMsecs + (c + 1) * width) / 1000.0));
        qsizetype lo = i, step = 1;
        // The step doubles until it passes the column's end, and the binary search then covers
        // only that last stride.
        while (lo + step < stop && m_times[std::size_t(lo + step)] < columnEnd) {
            lo += step;
            step *= 2;
        }
        qsizetype j = std::lower_bound(m_times.begin() + lo, m_times.begin() + std::min(stop, lo + step), columnEnd)
            - m_times.begin();
        j = std::max(i, j);
        if (snap > 1 && j < stop)
            j = std::clamp((j + snap / 2) / snap * snap, i, stop);
        // A column with no records of its own adds no edge.
        if (j == i)
            continue;
        edges.push_back(j);
        i = j;
    }
    if (i < stop)
        edges.push_back(stop);

    for (int s = 0; s < m_sensors; ++s) {
        if (!isWanted(s))
            continue;
        QList<QPointF> &points = lines[std::size_t(s)];
        points.reserve(points.size() + 2 * qsizetype(edges.size()) + 2);
        points.append(point(s, begin));
        for (std::size_t k = 0; k + 1 < edges.size(); ++k) {
            qsizetype lo = edges[k], hi = edges[k];
            // Each column gives its low and high in record order, so the line keeps going forward
            // in time; a single point when both are the same record.
            extremes(s, edges[k], edges[k + 1], lo, hi);
            points.append(point(s, std::min(lo, hi)));
            if (lo != hi)
                points.append(point(s, std::max(lo, hi)));
        }
        points.append(point(s, stop));
    }
}

} // namespace kestrin
