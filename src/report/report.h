#pragma once

#include "alarmhistory.h"
#include "excursionfinder.h"
#include "logseries.h"
#include "periodsplitter.h"
#include "sitefile.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kestrin {

struct Moment
{
    qint64 utc = 0;
    int offset = 0; // seconds east of UTC
};

// What one sensor did in one period.
struct SensorPeriod
{
    qint64 records = 0; // that hold a reading of this sensor, faults included
    qint64 faults = 0;  // readings left out of every figure: no measurement
    // The period's coverage, less where the records hold no value of it.
    double coveragePercent = 0;
    float minimum = 0, maximum = 0;
    Moment minimumAt, maximumAt; // the first record with that value
    double mean = 0, mkt = 0;
    // Only for a sensor with limits: the stretches outside that meet the
    // period (indexes into Report::excursions), and the minutes of each that
    // fall inside it.
    int excursions = 0;
    double minutesOutOfRange = 0;
    QList<qsizetype> excursionIndexes;
    QList<double> excursionMinutes;
    QList<LogSeries::FlatRun> flatRuns;
    // The days of the period whose coverage is below the site's minimum,
    // with it.
    QList<std::pair<QDate, double>> lowCoverageDays;
    // The line to draw, seconds from the period's start against °C, one
    // polyline per stretch between gaps, clock steps and records without
    // this sensor, thinned to a minimum and a maximum per chart column.
    QList<QList<QPointF>> trace;
};

struct ReportPeriod
{
    Period period;
    int startOffset = 0;
    double coveragePercent = 0;
    QList<LogSeries::Gap> gaps; // those that meet the period
    QList<LogSeries::ClockStep> clockSteps; // where the times go back, in or into the period
    QList<LogSeries::Stretch> stretches;    // where the count of readings changes
    std::vector<SensorPeriod> sensors;
};

// Whether the report's records hold to the seals in the site's journal. A
// record counts as sealed by its place in the log, inside a seal, whatever
// its time stamp says.
struct ReportVerification
{
    // Verified: against a key pinned in the site file or given; Unpinned:
    // the seals hold, but against the journal's own key.
    enum class State { NotAsked, Verified, Unpinned, NotVerified };
    State state = State::NotAsked;
    qint64 sealed = 0;    // the range's records inside seals
    qint64 unsealed = 0;  // the range's records after the last seal
    qint64 backDated = 0; // of those, stamped before the last sealed record
    Moment lastSeal;      // when the last seal was made
    QString key;          // "3f9a…c21e"
    QString keyFrom;      // "pinned in lab-a.ini"; empty: not pinned
    QString problem;      // NotVerified: why, in a sentence
    // Why the journal, and so the alarms and actions taken from it, cannot
    // be trusted; empty when it holds, signed by a pinned key.
    QString journalProblem;

    // The verdict in one sentence, or empty when not asked: "Sealed and
    // verified: all 1,440 records of this range; key 3f9a…c21e, pinned in
    // lab-a.ini", with "NOT SEALED: ..." for the records after the last
    // seal, or "NOT VERIFIED: <reason>". `time` writes a moment, `count` a
    // number.
    QString text(const std::function<QString(const Moment &)> &time, const std::function<QString(qint64)> &count) const;
    // Whether all the range's records are sealed and verified.
    bool whole() const { return state == State::Verified && unsealed == 0; }
};

// Where the records came from, so that a report can be tied to them.
struct ReportSource
{
    QString fileName;
    QByteArray sha256; // hex
    qint64 bytes = 0;  // how much of the file the hash covers
    qint64 linesSkipped = 0;
    QDateTime made;
    ReportVerification verification;
};

struct Report
{
    std::optional<SiteFile> site; // none without a site file
    ReportSource source;
    QString zone; // the time zone the times are in
    int sensors = 0;
    std::vector<Limits> limits;
    std::vector<QList<Excursion>> excursions;
    QList<ReportPeriod> periods;
    double minCoveragePercent = 95; // a day below it is named
    Moment firstRecord, lastRecord; // of the whole log
    AlarmHistory alarms; // from the site's journal

    // The site file names a different number of sensors than the log has.
    bool siteDisagrees() const { return site && site->sensorCount() != sensors; }
    // The site's id, empty without a site file.
    QString siteName() const { return site ? site->siteId() : QString(); }
    QString sensorName(int sensor) const;
    // "3 Freezer 2", or "Sensor 3" without a name.
    QString sensorLabel(int sensor) const;
    QString sensorRom(int sensor) const;
    // The site file's entry of a sensor; nullptr without one.
    const SiteFile::Sensor *siteSensor(int sensor) const;
};

} // namespace kestrin
