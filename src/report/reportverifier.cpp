/*
 * Checks a log against the seals in its site's journal and turns the result into counts for one
 * report range. verifyLog gives either LogVerifier's verdict for the whole log or a reason why
 * there is none. forRange reads that outcome against the series' record times, and check runs the
 * two in that order.
 */
#include "reportverifier.h"

#include "journalkey.h"
#include "logseries.h"
#include "periodsplitter.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace kestrin {

ReportVerifier::Outcome ReportVerifier::verifyLog(const QString &log, const QString &journal,
                                                  const VerifyAgainst &against, const QLocale &logLocale)
{
    // An empty path means no site file named the site, so there is no journal to check against.
    if (journal.isEmpty())
        return u"no site file names the site, so its journal is not known"_s;
    if (!QFileInfo::exists(journal))
        return u"no journal at %1"_s.arg(journal);
    return LogVerifier::verify(log, journal, against, logLocale, QLocale::system());
}

ReportVerification ReportVerifier::forRange(const Outcome &outcome, const LogSeries &series, qint64 from, qint64 to,
                                            const PeriodSplitter &splitter)
{
    ReportVerification v;
    v.state = ReportVerification::State::NotVerified;
    // A reason in place of a verdict leaves the state NotVerified, with the reason in both problem
    // fields.
    if (const QString *why = std::get_if<QString>(&outcome)) {
        v.problem = *why;
        v.journalProblem = *why;
        return v;
    }
    const Verdict &verdict = std::get<Verdict>(outcome);
    v.journalProblem = verdict.journalProblem;
    if (!verdict.key.isEmpty())
        v.key = JournalKey::shortForm(verdict.key);
    v.keyFrom = verdict.keyFrom;
    // A nonzero status ends the check with the verdict's problem, and the counts stay zero.
    if (verdict.status != 0) {
        v.problem = verdict.problem;
        return v;
    }
    // By place: the first sealedRecords records of the log are inside seals.
    const std::vector<qint64> &times = series.times();
    // Clamped so that a verdict counting more records than the series holds cannot index past it.
    const qsizetype sealed = std::min<qsizetype>(verdict.sealedRecords, qsizetype(times.size()));
    // This is the time of the last sealed record, or 0 when no record is sealed.
    const qint64 lastSealed = sealed > 0 ? times[std::size_t(sealed - 1)] : 0;
    for (qsizetype i = 0; i < qsizetype(times.size()); ++i) {
        const qint64 t = times[std::size_t(i)];
        if (t < from || t >= to)
            continue;
        if (i < sealed) {
            ++v.sealed;
        } else {
            ++v.unsealed;
            // An unsealed record timed before the last sealed one is counted as back-dated. With
            // sealed times up to 1000, an unsealed record at 900 counts.
            v.backDated += sealed > 0 && t < lastSealed ? 1 : 0;
        }
    }
    // A range with no sealed record stays NotVerified, whatever the verdict said.
    if (v.sealed == 0) {
        v.problem = v.unsealed == 1 ? u"the one record of this range is not sealed yet"_s
                                    : u"none of the %1 records of this range is sealed yet"_s.arg(v.unsealed);
        return v;
    }
    // An empty keyFrom marks the key as not pinned, so the state is Unpinned rather than Verified.
    v.state = verdict.keyFrom.isEmpty() ? ReportVerification::State::Unpinned : ReportVerification::State::Verified;
    const qint64 sealedAt = verdict.lastSealAt.toSecsSinceEpoch();
    // The seal time carries the offset the splitter gives for that instant, so it can be shown as
    // wall time.
    v.lastSeal = {sealedAt, splitter.offsetAt(sealedAt)};
    return v;
}

} // namespace kestrin
