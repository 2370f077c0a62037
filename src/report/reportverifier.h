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
// says it for the report's range: how many of its records are sealed and
// verified, and which are not.
class ReportVerifier final
{
public:
    // The whole log's verdict, or why there is none: no journal known or
    // there. Reads files only, so it may run beside a window that goes on
    // taking records.
    using Outcome = std::variant<Verdict, QString>;
    static Outcome verifyLog(const QString &log, const QString &journal, const VerifyAgainst &against,
                             const QLocale &logLocale);
    // What that says of the records of `series` in [fromUtc, toUtc): the
    // log's first Verdict::sealedRecords records are sealed, by their place.
    static ReportVerification forRange(const Outcome &outcome, const LogSeries &series, qint64 fromUtc, qint64 toUtc,
                                       const PeriodSplitter &splitter);
    static ReportVerification check(const QString &log, const QString &journal, const VerifyAgainst &against,
                                    const QLocale &logLocale, const LogSeries &series, qint64 fromUtc, qint64 toUtc,
                                    const PeriodSplitter &splitter)
    {
        return forRange(verifyLog(log, journal, against, logLocale), series, fromUtc, toUtc, splitter);
    }
};

} // namespace kestrin
