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

// Whether the report's records hold to the seals in the site's journal.
struct ReportVerification
{
    enum class State { NotAsked, Verified, NotVerified };
    State state = State::NotAsked;
    Moment through;            // Verified: the range's last sealed record
    bool restUnsealed = false; // Verified: records of the range after it are not sealed yet
    QString problem;           // NotVerified: why, in a sentence

    // "Sealed and verified through <time>", or "NOT VERIFIED: <reason>";
    // `time` writes the moment. Empty when not asked.
    QString text(const std::function<QString(const Moment &)> &time) const;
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
