#pragma once

#include "logverifier.h"
#include "report.h"

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <variant>

namespace kestrin {

class LogSeries;
class PeriodSplitter;

// Holds the log to the seals in the site's journal, as --verify does, and
// says it for the report's range: how far its records are sealed and
// verified, or why they are not.
class ReportVerifier final
{
public:
    // The whole log's verdict, or why there is none: no journal known or
    // there. Reads files only, so it may run beside a window that goes on
    // taking records. `key`: 32 raw bytes, or empty for the key of the
    // journal's first started event.
    using Outcome = std::variant<Verdict, QString>;
    static Outcome verifyLog(const QString &log, const QString &journal, const QByteArray &key,
                             const QLocale &logLocale);
    // What that says of the records of `series` in [fromUtc, toUtc).
    static ReportVerification forRange(const Outcome &outcome, const QString &log, const LogSeries &series,
                                       qint64 fromUtc, qint64 toUtc, const PeriodSplitter &splitter);
    static ReportVerification check(const QString &log, const QString &journal, const QByteArray &key,
                                    const QLocale &logLocale, const LogSeries &series, qint64 fromUtc, qint64 toUtc,
                                    const PeriodSplitter &splitter)
    {
        return forRange(verifyLog(log, journal, key, logLocale), log, series, fromUtc, toUtc, splitter);
    }
};

} // namespace kestrin
