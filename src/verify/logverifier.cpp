#include "logverifier.h"

#include "journalaudit.h"
#include "journalkey.h"
#include "localclock.h"
#include "localeformats.h"
#include "logreader.h"
#include "rangehasher.h"
#include "timestampparser.h"

#include <QFile>

#include <limits>
#include <optional>

using namespace Qt::StringLiterals;

namespace kestrin {

namespace {

// Numbers and times as the user reads them; a date is left out where it is
// the one just said.
class VerdictText final
{
public:
    VerdictText(const QLocale &logLocale, const QLocale &userLocale)
        : m_stamps(logLocale)
        , m_locale(userLocale)
        , m_date(LocaleFormats::shortDateFourDigitYear(userLocale))
        , m_time(LocaleFormats::timeWithSeconds(userLocale))
    {
    }

    QString count(qint64 n) const { return m_locale.toString(n); }
    // "1 seal", "2 seals"
    QString count(qint64 n, const QString &one, const QString &many) const
    {
        return count(n) + u' ' + (n == 1 ? one : many);
    }
    // A record's stamp as the log has it.
    QString stamp(const QString &stamp)
    {
        const auto parsed = m_stamps.parse(stamp);
        if (!parsed)
            return stamp;
        return wall(parsed->date, QTime::fromMSecsSinceStartOfDay(parsed->secondsOfDay * 1000));
    }
    // A journal line's time, on the local clock.
    QString moment(const QDateTime &utc)
    {
        const QDateTime local = utc.toLocalTime();
        return wall(local.date(), local.time());
    }
    void forget() { m_said = QDate(); }
    // The time stamp of the log's first line, as the log has it.
    QString firstStamp(const QString &log) const
    {
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray line = file.readLine(LogReader::MaxLineLength);
        qsizetype at = -2;
        for (int i = 0; i <= m_stamps.commasInStamp() && at != -1; ++i)
            at = line.indexOf(", ", at + 2);
        return at < 0 ? QString() : QString::fromLocal8Bit(line.first(at));
    }
    // Seconds on the wall clock; nullopt for a stamp not in the log's form.
    std::optional<qint64> wallSeconds(const QString &stamp) const
    {
        const auto parsed = m_stamps.parse(stamp);
        if (!parsed)
            return std::nullopt;
        return LocalClock::wallSeconds(parsed->date, parsed->secondsOfDay);
    }
    // The stamp's moment on this machine's clock; in a repeated hour the
    // earlier, so that a report never claims more than was sealed.
    std::optional<qint64> utc(const QString &stamp) const
    {
        const auto wall = wallSeconds(stamp);
        if (!wall)
            return std::nullopt;
        LocalClock clock;
        return clock.resolve(*wall, std::numeric_limits<qint64>::min()).utc;
    }

private:
    QString wall(QDate date, QTime time)
    {
        const QString clock = m_locale.toString(time, m_time);
        const bool said = date == m_said;
        m_said = date;
        return said ? clock : m_locale.toString(date, m_date) + u' ' + clock;
    }

    TimeStampParser m_stamps;
    QLocale m_locale;
    QString m_date, m_time;
    QDate m_said;
};

struct Problem
{
    enum Kind { Changed, Beyond, Unsigned, Gap } kind;
    const SealedLine *sealed;
    qint64 gapFrom = 0;
};

// Records that follow the last seal, whole lines only.
qint64 recordsFrom(const QString &path, qint64 from, const QLocale &locale)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= from)
        return 0;
    LogReader reader(locale);
    reader.feedFile(file, from, file.size(), [](LogBatch &, qint64) { return true; });
    return reader.recordsRead();
}

QString lines(const QString &log, qint64 from, qint64 to, const VerdictText &text)
{
    const auto numbers = RangeHasher::linesAt(log, {from, to});
    if (!numbers)
        return {};
    const qint64 first = numbers->front(), last = std::max(first, numbers->back() - 1);
    return u"lines %1–%2"_s.arg(text.count(first), text.count(last));
}

QString problemText(const Problem &p, const QString &log, const QString &journal, const JournalAudit &audit,
                    qint64 fileSize, qint64 sealedBytes, VerdictText &text)
{
    const Seal &seal = p.sealed->seal;
    switch (p.kind) {
    case Problem::Beyond:
        return u"%1: CHANGED. The log ends at byte %2, but %3 bytes were sealed: records were removed from its end."_s
            .arg(log, text.count(fileSize), text.count(sealedBytes));
    case Problem::Gap:
        return u"%1: NOT VERIFIED. Its %2 (bytes %3 to %4) have no seal where %5 should have one: a seal was taken out or moved."_s
            .arg(log, lines(log, p.gapFrom, seal.fromByte, text), text.count(p.gapFrom), text.count(seal.fromByte),
                 journal);
    case Problem::Changed:
    case Problem::Unsigned:
        break;
    }
    // In the order they are said, each date only where it changes.
    text.forget();
    const QString from = text.stamp(seal.first);
    const QString to = text.stamp(seal.last);
    const QString when = text.moment(p.sealed->time);
    const QString records = u"The records from %1 to %2 (%3)"_s.arg(from, to, lines(log, seal.fromByte, seal.toByte, text));
    if (p.kind == Problem::Changed)
        return u"%1: CHANGED. %2 are not what was sealed at %3."_s.arg(log, records, when);
    return u"%1: NOT VERIFIED. %2 were sealed at %3 by line %4 of %5, which is not signed by key %6."_s.arg(
        log, records, when, text.count(p.sealed->line), journal, JournalKey::shortForm(audit.publicKey));
}

QStringList journalText(const JournalAudit &audit, const QString &journal, const VerdictText &text)
{
    QStringList out;
    if (!audit.chain.intact()) {
        QString line = u"%1: CHANGED at line %2: %3."_s.arg(journal, text.count(audit.chain.firstBadLine),
                                                             audit.chain.problem);
        if (audit.chain.badLines > 1)
            line += audit.chain.badLines == 2 ? u" 1 other line does not hold either."_s
                                              : u" %1 other lines do not hold either."_s.arg(text.count(audit.chain.badLines - 1));
        out << line;
    }
    if (audit.badSeals > 0)
        out << u"%1: CHANGED at line %2: %3."_s.arg(journal, text.count(audit.firstBadSeal), audit.badSealProblem);
    const QString key = JournalKey::shortForm(audit.publicKey);
    if (audit.publicKey.isEmpty()) {
        out << u"%1: no started event names a public key, and no --key was given: its signatures cannot be checked."_s
                   .arg(journal);
    } else if (audit.unsignedLines > 0) {
        QString line = u"%1: line %2 is not signed by key %3."_s.arg(journal, text.count(audit.firstUnsigned), key);
        if (audit.unsignedLines > 1)
            line += audit.unsignedLines == 2 ? u" 1 other line is not either."_s
                                             : u" %1 other lines are not either."_s.arg(text.count(audit.unsignedLines - 1));
        out << line;
    }
    if (!out.isEmpty())
        return out;
    out << u"%1: %2, chain intact, signed by key %3."_s.arg(journal, text.count(audit.chain.lines, u"event"_s,
                                                                                  u"events"_s), key);
    if (audit.keyLine > 0)
        out << u"%1: the key is the one its started event at line %2 names, %3; give --key with the key the site "
               "filed to hold the journal to that."_s.arg(journal, text.count(audit.keyLine),
                                                           QString::fromLatin1(audit.publicKey.toHex()));
    return out;
}

// A log that replaced another begins after it; one that begins inside the
// time the other was sealed through is that log changed at its start, which
// a follower takes for a replacement. Empty when it holds.
QString notReplaced(const SealChain *replaced, const QList<const SealChain *> &checked, const QString &log,
                    const QString &journal, VerdictText &text)
{
    if (!replaced || replaced->endedAtLine == 0)
        return {};
    const QString begins = checked.isEmpty() ? text.firstStamp(log) : checked.first()->seals.first().seal.first;
    const QString ended = replaced->seals.last().seal.last;
    const auto newFirst = text.wallSeconds(begins), oldLast = text.wallSeconds(ended);
    if (!newFirst || !oldLast || *newFirst > *oldLast)
        return {};
    text.forget();
    const QString from = text.stamp(begins);
    text.forget();
    const QString at = text.moment(replaced->endedAt);
    text.forget();
    return u"%1: NOT VERIFIED. It begins with a record of %2, but the log it replaced at %3 (line %4 of %5) was "
           "sealed through %6: it may be that log changed at its start."_s.arg(log, from, at,
                                                                              text.count(replaced->endedAtLine),
                                                                              journal, text.stamp(ended));
}

} // namespace

Verdict LogVerifier::verify(const QString &log, const QString &journal, const QByteArray &publicKey,
                            const QLocale &logLocale, const QLocale &userLocale)
{
    Verdict verdict;
    QFile journalFile(journal);
    if (!journalFile.open(QIODevice::ReadOnly)) {
        verdict.lines << u"kestrin-logview: %1: %2"_s.arg(journal, journalFile.errorString());
        verdict.status = 2;
        return verdict;
    }
    const JournalAudit audit = JournalAudit::read(journalFile.readAll(), publicKey);
    VerdictText text(logLocale, userLocale);

    // Which chains are this log's: those whose first seal matches its bytes;
    // when none does, the last unless a replacement ended it.
    std::vector<RangeHasher::Range> firsts;
    for (const SealChain &chain : audit.chains)
        firsts.emplace_back(chain.seals.first().seal.fromByte, chain.seals.first().seal.toByte);
    RangeHasher::Hashes hashes = RangeHasher::hash(log, firsts);
    if (hashes.error) {
        verdict.lines << u"kestrin-logview: %1"_s.arg(*hashes.error);
        verdict.status = 2;
        return verdict;
    }
    QList<const SealChain *> checked;
    const SealChain *replaced = nullptr; // the last chain of another log before this log's
    for (qsizetype c = 0; c < audit.chains.size(); ++c)
        if (hashes.sha256[std::size_t(c)] == audit.chains[c].seals.first().seal.sha256)
            checked << &audit.chains[c];
    if (checked.isEmpty() && !audit.chains.isEmpty() && audit.chains.last().endedAtLine == 0)
        checked << &audit.chains.last();
    for (const SealChain &chain : audit.chains) {
        if (!checked.isEmpty() && &chain == checked.first())
            break;
        replaced = &chain;
    }
    std::vector<RangeHasher::Range> ranges;
    for (const SealChain *chain : checked)
        for (const SealedLine &sealed : chain->seals)
            ranges.emplace_back(sealed.seal.fromByte, sealed.seal.toByte);
    hashes = RangeHasher::hash(log, ranges);

    QList<Problem> problems;
    qint64 records = 0, late = 0, sealedBytes = 0;
    std::size_t r = 0;
    for (const SealChain *chain : checked) {
        qint64 previousEnd = 0;
        for (const SealedLine &sealed : chain->seals) {
            const QByteArray &sha = hashes.sha256[r++];
            if (sealed.seal.fromByte > previousEnd)
                problems << Problem{Problem::Gap, &sealed, previousEnd};
            if (sha.isEmpty())
                problems << Problem{Problem::Beyond, &sealed};
            else if (sha != sealed.seal.sha256)
                problems << Problem{Problem::Changed, &sealed};
            else if (!sealed.signedByKey)
                problems << Problem{Problem::Unsigned, &sealed};
            previousEnd = sealed.seal.toByte;
            sealedBytes = std::max(sealedBytes, previousEnd);
            records += sealed.seal.records;
            late += sealed.seal.late ? 1 : 0;
        }
    }

    const QString passedOff = problems.isEmpty() ? notReplaced(replaced, checked, log, journal, text) : QString();
    if (!passedOff.isEmpty()) {
        verdict.lines << passedOff;
        verdict.status = 1;
    } else if (!problems.isEmpty()) {
        QString line = problemText(problems.first(), log, journal, audit, hashes.fileSize, sealedBytes, text);
        if (problems.size() > 1)
            line += problems.size() == 2 ? u" 1 other seal does not hold either."_s
                                         : u" %1 other seals do not hold either."_s.arg(text.count(problems.size() - 1));
        verdict.lines << line;
    } else if (checked.isEmpty() && !replaced) {
        verdict.lines << u"%1: NOT VERIFIED. %2 holds no seal of it."_s.arg(log, journal);
        verdict.status = 1;
    } else {
        const qint64 after = checked.isEmpty() ? 0 : checked.last()->seals.last().seal.toByte;
        const qint64 unsealed = recordsFrom(log, after, logLocale);
        QString line;
        if (checked.isEmpty()) {
            line = unsealed == 1 ? u"%1: its one record is not sealed yet."_s.arg(log)
                                 : u"%1: none of its %2 records is sealed yet."_s.arg(log, text.count(unsealed));
        } else {
            const Seal &last = checked.last()->seals.last().seal;
            verdict.sealedThroughUtc = text.utc(last.last);
            line = u"%1: intact. %2 sealed through %3 in %4"_s.arg(
                log, text.count(records, u"record"_s, u"records"_s), text.stamp(last.last),
                text.count(ranges.size(), u"seal"_s, u"seals"_s));
            if (late > 0)
                line += u", %1 of them late"_s.arg(text.count(late));
            if (unsealed > 0)
                line += unsealed == 1 ? u"; 1 record written since is not sealed yet"_s
                                      : u"; %1 records written since are not sealed yet"_s.arg(text.count(unsealed));
            line += u'.';
        }
        if (!checked.isEmpty() && checked.last()->endedAtLine > 0) {
            text.forget();
            line += u" It was replaced at %1 (line %2 of %3): the seals after that are of another log."_s.arg(
                text.moment(checked.last()->endedAt), text.count(checked.last()->endedAtLine), journal);
        }
        if (replaced && replaced->endedAtLine > 0) {
            text.forget();
            line += u" It replaced a log at %1 (line %2 of %3), whose %4 were checked as a chain only."_s.arg(
                text.moment(replaced->endedAt), text.count(replaced->endedAtLine), journal,
                text.count(replaced->seals.size(), u"seal"_s, u"seals"_s));
        }
        verdict.lines << line;
    }
    verdict.lines << journalText(audit, journal, text);
    verdict.status = verdict.status == 0 && problems.isEmpty() && audit.holds() ? 0 : 1;
    if (verdict.status != 0)
        verdict.sealedThroughUtc.reset();
    return verdict;
}

} // namespace kestrin
