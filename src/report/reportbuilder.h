#pragma once

#include "periodsplitter.h"
#include "readingcorrector.h"
#include "report.h"

#include <QDate>

#include <optional>

namespace kestrin {

class LogSeries;

// Works out a report's figures from the records of a log: per period and
// sensor the records, the coverage, the minimum and maximum with their
// times, the mean, the mean kinetic temperature, the excursions and the
// flat runs. No figure is made up for a time without records.
class ReportBuilder final
{
public:
    // Chart columns per period: a minimum and a maximum each.
    static constexpr int TraceColumns = 400;

    explicit ReportBuilder(const PeriodSplitter &splitter);

    // The periods of [from, to] cut to the log's first and last local date;
    // without `from` or `to`, those dates. None where the range misses the
    // log's days. `series` holds corrected readings with its `faults`
    // taken out (ReadingCorrector): they count as records and as faults,
    // and in no figure.
    Report build(const LogSeries &series, const std::optional<SiteFile> &site, PeriodKind kind, std::optional<QDate> from,
                 std::optional<QDate> to, const std::vector<ReadingCorrector::Fault> &faults = {}) const;

private:
    SensorPeriod sensorPeriod(const LogSeries &series, const Report &report, int sensor, const ReportPeriod &period,
                              const QList<LogSeries::FlatRun> &flatRuns, const QList<LogSeries::Gap> &gaps) const;
    void addRunsAndExcursions(SensorPeriod &out, const Report &report, int sensor, const Period &p,
                              const QList<LogSeries::FlatRun> &flatRuns) const;

    const PeriodSplitter &m_splitter;
};

} // namespace kestrin
