#pragma once

#include "logbatch.h"
#include "readingcorrector.h"

#include <QList>
#include <QPointF>

#include <map>
#include <vector>

namespace kestrin {

// Every record of one log, one column of 4-byte floats per sensor, with what
// the viewer shows about them: per-sensor figures, gaps, flat runs, and a
// drawing-sized reduction of any time range. A min/max pyramid over the
// columns lets a reduction of millions of records look at a few thousand
// blocks.
//
// Records stay in the log's order. Where the clock was put back, the times
// go back (a clock step) and each run between steps is in time order on
// its own. A sensor the records do not carry, as before the logger was
// rebuilt with one more, has NaN there: no value, and no figure made of it.
class LogSeries final
{
public:
    struct SensorFigures
    {
        float minimum = 0, maximum = 0, last = 0;
        double mean = 0;
        qint64 records = 0; // that hold a value of this sensor
    };
    struct Gap
    {
        qint64 from = 0, to = 0; // the records either side, UTC seconds
    };
    // Where the times go back: the record `index` is earlier than the one
    // before it.
    struct ClockStep
    {
        qsizetype index = 0;
        qint64 from = 0, to = 0; // the records either side, UTC seconds
        qint64 back() const { return from - to; }
    };
    // Where the log goes on with another count of readings.
    struct Stretch
    {
        qsizetype index = 0;
        qint64 utc = 0;
        LogStretch change;
    };
    // Records [begin, end) in time order.
    using Range = std::pair<qsizetype, qsizetype>;
    struct FlatRun
    {
        int sensor = 0;
        qint64 from = 0, to = 0;
        float value = 0;
        bool open = false; // still going on at the newest record
    };

    // A sensor that does not change for this long has likely stopped answering.
    static constexpr qint64 FlatRunSeconds = 3600;
    // A pause longer than this many median pass times is a gap. A gap or a
    // clock step ends a flat run: nobody saw the value between.
    static constexpr int GapFactor = 3;

    void clear();
    // Makes room for this many records in all, so that a large log is
    // read without its columns being moved around as they grow.
    void reserve(qsizetype records);
    // A wider batch adds sensors, with no values before it; a narrower one
    // has none for the sensors it lacks.
    void append(const LogBatch &batch);

    qsizetype size() const { return qsizetype(m_times.size()); }
    int sensors() const { return m_sensors; }
    const std::vector<qint64> &times() const { return m_times; }
    const std::vector<float> &column(int sensor) const { return m_columns[sensor]; }
    // Seconds east of UTC at record i.
    int offsetAt(qsizetype i) const;

    SensorFigures figures(int sensor) const;
    // Minimum and maximum of `sensor` over the records [begin, end).
    std::pair<float, float> range(int sensor, qsizetype begin, qsizetype end) const;
    // Median seconds from one record to the next (0 with fewer than 2).
    qint64 medianPass() const;
    QList<Gap> gaps() const;
    QList<FlatRun> flatRuns() const;
    // Where records have no value of `sensor`: each such stretch from the
    // record before it to the record after it (the log's ends at its ends).
    QList<Gap> withoutValues(int sensor) const;
    const QList<ClockStep> &clockSteps() const { return m_clockSteps; }
    // The readings that are no measurement, NaN in the columns: takes those
    // of `all` (a ReadingCorrector's, from the first) not taken yet.
    void addFaults(const std::vector<ReadingCorrector::Fault> &all);
    const std::vector<ReadingCorrector::Fault> &faults() const { return m_faults; }
    // The faults as stretches of records in a row whose readings of one
    // sensor are all faults, each from its first fault to its last: what the
    // chart marks, one mark for a run of thousands. A gap or a clock step
    // ends a stretch, as it ends a flat run.
    QList<FlatRun> faultRuns() const;
    const QList<Stretch> &stretches() const { return m_stretches; }
    // The earliest and the latest time of any record.
    qint64 earliest() const { return m_earliest; }
    qint64 latest() const { return m_latest; }

    // Index of the record nearest to `utc` (-1 when there is none).
    qsizetype nearest(qint64 utc) const;
    // Index of the first record at or after `utc` (of the records after
    // the last clock step that reaches back that far).
    qsizetype lowerBound(qint64 utc) const;
    // The records with a time in [fromUtc, toUtc): one range per run
    // between clock steps, in the log's order; empty ones left out.
    std::vector<Range> within(qint64 fromUtc, qint64 toUtc) const;

    // The points to draw for `sensor` between two times (msecs since the
    // epoch, as chart axes count) on `columns` pixel columns: every record
    // when they fit, otherwise per column its minimum and maximum in time
    // order, so no peak and no trough is lost. One record beyond each end
    // keeps the line running to the edge. A point with a NaN value breaks
    // the line: a clock step, or records without this sensor.
    QList<QPointF> reduce(int sensor, double fromMsecs, double toMsecs, int columns) const;
    // The same for several sensors at once (those `wanted`; empty lists for
    // the others): the columns' edges are found once for all of them.
    std::vector<QList<QPointF>> reduce(const std::vector<bool> &wanted, double fromMsecs, double toMsecs,
                                       int columns) const;

private:
    // Keeps all of it in a file, and reads it back.
    friend class SeriesCache;

    // Where the minimum and maximum of each block of records lie; a second
    // level holds the same for blocks of blocks.
    static constexpr qsizetype BlockSize = 64;
    static constexpr qsizetype BigBlockSize = BlockSize * 16;
    struct Block
    {
        float low = 0, high = 0;     // the values, so a block is read alone
        quint32 lowAt = 0, highAt = 0; // and where they are
    };
    void updateBlocks(qsizetype from);
    void extremes(int sensor, qsizetype begin, qsizetype end, qsizetype &low, qsizetype &high) const;
    template<typename T>
    static void grow(std::vector<T> &v, std::size_t needed);
    void addSensors(int sensors);
    // The runs between clock steps.
    std::vector<Range> runs() const;
    void reduceRun(const std::vector<bool> &wanted, qsizetype runBegin, qsizetype runEnd, double fromMsecs,
                   double toMsecs, int columns, std::vector<QList<QPointF>> &lines) const;

    int m_sensors = 0;
    std::vector<qint64> m_times;
    std::vector<std::vector<float>> m_columns;
    std::vector<std::vector<Block>> m_blocks, m_bigBlocks;
    // The offset changes twice a year at most: (first record, offset) pairs.
    std::vector<std::pair<qsizetype, qint32>> m_offsets;
    struct Sums
    {
        float minimum = 0, maximum = 0, last = 0;
        double sum = 0;
        qint64 count = 0;
    };
    std::vector<Sums> m_sums;
    QList<ClockStep> m_clockSteps;
    QList<Stretch> m_stretches;
    std::vector<ReadingCorrector::Fault> m_faults;
    qint64 m_earliest = 0, m_latest = 0;
    // Kept up to date as records come, so a followed log costs only its new
    // records: how many steps between records have each length, the gaps
    // found so far for the median they were found with, and for that median
    // each sensor's finished flat runs and where its current run of equal
    // values began.
    std::map<qint64, qint64> m_steps; // length -> how many
    mutable QList<Gap> m_gaps;
    mutable qint64 m_gapMedian = -1;
    mutable qsizetype m_gapsScanned = 0;
    mutable QList<FlatRun> m_finishedRuns;
    mutable std::vector<qsizetype> m_runStart;
    mutable qint64 m_runMedian = -1;
    mutable qsizetype m_runsScanned = 0;
    // The same for the faults' stretches: per sensor the one still open.
    struct FaultRun
    {
        qsizetype last = -1; // its last record; -1: none open
        FlatRun run;
    };
    mutable QList<FlatRun> m_finishedFaultRuns;
    mutable std::vector<FaultRun> m_openFaultRuns;
    mutable std::size_t m_faultsScanned = 0;
    mutable qint64 m_faultMedian = -1;
};

} // namespace kestrin
