#include "reportverifier.h"

#include "logseries.h"
#include "periodsplitter.h"

#include <QFileInfo>

#include <limits>

using namespace Qt::StringLiterals;

namespace kestrin {

ReportVerifier::Outcome ReportVerifier::verifyLog(const QString &log, const QString &journal, const QByteArray &key,
                                                  const QLocale &logLocale)
{
    if (journal.isEmpty())
        return u"no site file names the site, so its journal is not known"_s;
    if (!QFileInfo::exists(journal))
        return u"no journal at %1"_s.arg(journal);
    return LogVerifier::verify(log, journal, key, logLocale, QLocale::system());
}

ReportVerification ReportVerifier::forRange(const Outcome &outcome, const QString &log, const LogSeries &series,
                                            qint64 from, qint64 to, const PeriodSplitter &splitter)
{
    ReportVerification v;
    v.state = ReportVerification::State::NotVerified;
    if (const QString *why = std::get_if<QString>(&outcome)) {
        v.problem = *why;
        return v;
    }
    const Verdict &verdict = std::get<Verdict>(outcome);
    if (verdict.status != 0) {
        // Said once: "NOT VERIFIED: records.txt: CHANGED. ..." or
        // "NOT VERIFIED: The records from ...", not "NOT VERIFIED" twice.
        v.problem = verdict.lines.value(0);
        for (const QString &lead : {u"kestrin-logview: "_s, QString(log + u": NOT VERIFIED. "_s)})
            if (v.problem.startsWith(lead))
                v.problem.remove(0, lead.size());
        return v;
    }
    // Every record of the range, not only the last: the clock may have gone back.
    const qint64 sealed = verdict.sealedThroughUtc.value_or(std::numeric_limits<qint64>::min());
    bool anySealed = false;
    qint64 through = 0;
    for (const qint64 t : series.times()) {
        if (t < from || t >= to)
            continue;
        if (t <= sealed) {
            if (!anySealed || t > through)
                through = t;
            anySealed = true;
        } else {
            v.restUnsealed = true;
        }
    }
    if (!anySealed) {
        v.problem = u"none of these records is sealed yet"_s;
        return v;
    }
    v.state = ReportVerification::State::Verified;
    v.through = {through, splitter.offsetAt(through)};
    return v;
}

} // namespace kestrin
