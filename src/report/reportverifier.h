#pragma once

#include "report.h"

#include <QByteArray>
#include <QLocale>
#include <QString>

namespace kestrin {

class LogSeries;
class PeriodSplitter;

// Holds the log to the seals in the site's journal, as --verify does, and
// says it for the report's range: how far its records are sealed and
// verified, or why they are not.
class ReportVerifier final
{
public:
    // `journal` empty: no site names it. `key`: 32 raw bytes, or empty for
    // the key of the journal's first started event. The range's records are
    // those of `series` in [fromUtc, toUtc).
    static ReportVerification check(const QString &log, const QString &journal, const QByteArray &key,
                                    const QLocale &logLocale, const LogSeries &series, qint64 fromUtc, qint64 toUtc,
                                    const PeriodSplitter &splitter);
};

} // namespace kestrin
