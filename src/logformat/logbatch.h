#pragma once

#include <QMetaType>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace kestrin {

// A line that is not a record: where it is and why.
struct LogProblem
{
    qint64 line = 0;
    QString reason;
};

// Where the log goes on with another count of readings per record, as after
// the logger was rebuilt with one more sensor or one less: a new stretch.
struct LogStretch
{
    qint64 line = 0; // of its first record
    int readingsBefore = 0, readings = 0;

    QString describe() const
    {
        return QStringLiteral("line %1: the records have %2 readings from here on, %3 before")
            .arg(line)
            .arg(readings)
            .arg(readingsBefore);
    }
};

// Where a reader of a log stands after a whole line: the byte that starts
// the next one, and what it has counted. A reader set back to it reads the
// rest as it would have read it on from there (LogReader::resume).
struct LogPosition
{
    qint64 offset = 0;
    qint64 lines = 0, records = 0;
    int readings = 0;           // per record, of the latest
    qint64 previousUtc = 0;     // of the latest record
    qint64 problems = 0;        // lines that are no record, described or not
    qint64 undescribed = 0;
    std::optional<LogProblem> firstProblem;
    quint64 device = 0, inode = 0; // of the file read, where known
};

// Records read from one stretch of a log, column by column so that a million
// of them stay small: times[i] and offsets[i] belong to the readings
// values[i * readingsPerRecord ...]. Every record of a batch has the same
// count of readings: where the count changes, a new batch begins, with
// `stretch` set.
struct LogBatch
{
    int readingsPerRecord = 0;
    std::vector<qint64> times;   // seconds since 1970-01-01 UTC
    std::vector<qint32> offsets; // seconds east of UTC at that moment
    std::vector<float> values;
    std::vector<qint64> lines; // of each record in the file, from 1
    std::vector<LogProblem> problems;
    // Set when the first record here starts a new stretch (never for the
    // log's first record).
    std::optional<LogStretch> stretch;
    // How far into the file reading had come with this batch, and the
    // file's size then (0 where unknown).
    qint64 fileOffset = 0, fileSize = 0;
    // Where the reader stood after this batch's last line, on the last batch
    // of each read (none where a line was held back too long to keep).
    std::optional<LogPosition> endsAt;

    qsizetype size() const { return qsizetype(times.size()); }
};

using LogBatchPtr = std::shared_ptr<const LogBatch>;

} // namespace kestrin

Q_DECLARE_METATYPE(kestrin::LogBatchPtr)
