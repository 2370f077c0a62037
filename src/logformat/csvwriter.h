#pragma once

#include "calibration.h"
#include "logbatch.h"

#include <QByteArray>
#include <QIODevice>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace kestrin {

// RFC 4180 text for records: "time,sensor1,...", then one row per record
// with the time in ISO 8601 with its UTC offset and every reading with "."
// in the shortest form that reads back as the logged value.
class CsvWriter final
{
public:
    // "time,sensor1,...", or where `names` has a name for a sensor, the name
    // in double quotes (inner quotes doubled, a leading ' where a
    // spreadsheet would take it for a formula): "time,""Freezer 2"",sensor2".
    static QByteArray header(int readings, const QStringList &names = {});
    // Appends one row per record of `batch`, with empty fields up to
    // `columns` readings where its records have fewer.
    static void appendRows(const LogBatch &batch, QByteArray &out, int columns = 0);
    // "2026-12-08T10:45:41+01:00"
    static void appendTime(qint64 utc, int offset, QByteArray &out);
    static void appendReading(float value, QByteArray &out);

    // Writes the CSV of a whole log to `out`; lines that are no record go to
    // `skipped` (none when the file holds no record at all: the error says
    // it). Returns the error that stopped it, if any; a failed write says
    // "OUTNAME: reason". `width` hears how many readings the widest records
    // have, once the first one is read; where a log changes its count of
    // readings, the header has a column for each sensor of the widest
    // records, and a record without a sensor has that field empty. The
    // readings are corrected by `calibrations` (per sensor from 0) and a
    // fault's field is empty; with `raw` every reading is as logged.
    static std::optional<QString> exportLog(const QString &path, const QLocale &locale, QIODevice &out,
                                            const std::function<void(const LogProblem &)> &skipped,
                                            const QString &outName = QStringLiteral("output"),
                                            const QStringList &names = {},
                                            const std::function<void(int readings)> &width = {},
                                            const std::vector<Calibration> &calibrations = {}, bool raw = false);
};

} // namespace kestrin
