/*
 * Turns a log and its journal into a Verdict: lines of report text, a one-line problem and a
 * status. The status is 0 when everything holds, 1 when something is changed or not verified, and
 * 2 when the journal cannot be read or is not this log's. verify audits the journal with
 * JournalAudit and picks the seal chains that belong to this log by hashing their first byte
 * ranges. It then hashes every seal of those chains and sorts the mismatches into Problems. The
 * first problem, a suspected replacement, or an intact summary with the unsealed tail becomes the
 * log's line, followed by journalText's lines about the journal itself. VerdictText formats every
 * count and time, and forget must be called before each sentence whose first time should name its
 * date again.
 */
#include "logverifier.h"

#include "journalaudit.h"
#include "journalkey.h"
#include "localclock.h"
#include "localeformats.h"
#include "logreader.h"
#include "rangehasher.h"
#include "sealedtail.h"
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
    // Stamps are parsed in the log's locale, the one they were written in. Counts, dates and times
    // are shown in the user's locale.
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
        // A stamp the parser cannot read is shown exactly as written.
        const auto parsed = m_stamps.parse(stamp);
        if (!parsed)
            return stamp;
        // The parser gives whole seconds of the day, and QTime counts milliseconds.
        return wall(parsed->date, QTime::fromMSecsSinceStartOfDay(parsed->secondsOfDay * 1000));
    }
    // A journal line's time, on the local clock.
    QString moment(const QDateTime &utc)
    {
        const QDateTime local = utc.toLocalTime();
        return wall(local.date(), local.time());
    }
    // Clears the remembered date, so the next time shown carries its date.
    void forget() { m_said = QDate(); }
    // The time stamp of the log's first line, as the log has it.
    QString firstStamp(const QString &log) const
    {
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray line = file.readLine(LogReader::MaxLineLength);
        // `at` starts at -2 so that the first search begins at 0; each pass finds the next ", "
        // after the previous one. After commasInStamp + 1 passes, `at` is the separator that
        // follows the stamp's own commas; with one comma in the stamp, it is the line's second ",
        // ". A line with too few separators gives -1 and an empty result.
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
    // The date is left out only when it equals the date of the previous call since the last
    // forget. So two times on one day show the date only with the first.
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
    // Changed: the bytes hash differently. Beyond: the range reaches past the log's end. Unsigned:
    // the hash matches but the journal line fails its signature. Gap: bytes before this seal that
    // no seal covers.
    enum Kind { Changed, Beyond, Unsigned, Gap } kind;
    // Points into the JournalAudit's chains, which must outlive the Problem.
    const SealedLine *sealed;
    // Used only by Gap: the previous seal's to_byte, or 0 for a chain's first seal.
    qint64 gapFrom = 0;
};

QString lines(const QString &log, qint64 from, qint64 to, const VerdictText &text)
{
    // When linesAt gives nothing, the phrase is left empty.
    const auto numbers = RangeHasher::linesAt(log, {from, to});
    if (!numbers)
        return {};
    // The last line is one before the number found for the end byte, but never before the first
    // line.
    const qint64 first = numbers->front(), last = std::max(first, numbers->back() - 1);
    return u"lines %1–%2"_s.arg(text.count(first), text.count(last));
}

QString problemText(const Problem &p, const QString &log, const QString &journal, const JournalAudit &audit,
                    qint64 fileSize, qint64 sealedBytes, VerdictText &text)
{
    const Seal &seal = p.sealed->seal;
    switch (p.kind) {
    // Beyond reports the furthest byte sealed across all checked chains, not this seal's own
    // range.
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
    // Reached only for Unsigned: the bytes match what was sealed, but the journal line that sealed
    // them is not signed.
    return u"%1: NOT VERIFIED. %2 were sealed at %3 by line %4 of %5, which is not signed by key %6."_s.arg(
        log, records, when, text.count(p.sealed->line), journal, JournalKey::shortForm(audit.publicKey));
}

// "key 3f9a…c21e, pinned in lab-a.ini", "an unpinned key 3f9a…c21e".
QString keyName(const QByteArray &key, const VerifyAgainst &against)
{
    const QString fingerprint = JournalKey::shortForm(key);
    return against.keyFrom.isEmpty() ? u"an unpinned key %1"_s.arg(fingerprint)
                                     : u"key %1, %2"_s.arg(fingerprint, against.keyFrom);
}

QStringList journalText(const JournalAudit &audit, const QString &journal, const VerifyAgainst &against,
                        const VerdictText &text)
{
    QStringList out;
    // Each failing check adds its own line: first the prev-hash chain, then the seals, then the
    // key or the signatures. Any of these lines suppresses the success line.
    if (!audit.chain.intact()) {
        QString line = u"%1: CHANGED at line %2: %3."_s.arg(journal, text.count(audit.chain.firstBadLine),
                                                             audit.chain.problem);
        // badLines includes the first bad line, so 2 bad lines read "1 other line".
        if (audit.chain.badLines > 1)
            line += audit.chain.badLines == 2 ? u" 1 other line does not hold either."_s
                                              : u" %1 other lines do not hold either."_s.arg(text.count(audit.chain.badLines - 1));
        out << line;
    }
    if (audit.badSeals > 0)
        out << u"%1: CHANGED at line %2: %3."_s.arg(journal, text.count(audit.firstBadSeal), audit.badSealProblem);
    if (audit.publicKey.isEmpty()) {
        out << u"%1: no started event names a public key, and none is pinned in the site file or given with --key: "
               "its signatures cannot be checked."_s.arg(journal);
    } else if (audit.unsignedLines > 0) {
        QString line = u"%1: line %2 is not signed by %3."_s.arg(journal, text.count(audit.firstUnsigned),
                                                                 keyName(audit.publicKey, against));
        if (audit.unsignedLines > 1)
            line += audit.unsignedLines == 2 ? u" 1 other line is not either."_s
                                             : u" %1 other lines are not either."_s.arg(text.count(audit.unsignedLines - 1));
        out << line;
    }
    if (!out.isEmpty())
        return out;
    out << u"%1: %2, chain intact, signed by %3."_s.arg(
        journal, text.count(audit.chain.lines, u"event"_s, u"events"_s), keyName(audit.publicKey, against));
    // keyLine is above 0 only when the key came from the journal's own started event rather than
    // from --key or the site file. So the full hex is shown, for comparison with a key kept apart
    // from the journal.
    if (audit.keyLine > 0)
        out << u"%1: nothing shows that key is the site's: its started event at line %2 names it, %3. Compare it with "
               "the key the site filed, and pin that one in the site file (journal_public_key in [bridge]) or give "
               "it with --key."_s.arg(journal, text.count(audit.keyLine), QString::fromLatin1(audit.publicKey.toHex()));
    return out;
}

// A log that replaced another begins after it; one that begins inside the
// time the other was sealed through is that log changed at its start, which
// a follower takes for a replacement. Empty when it holds.
QString notReplaced(const SealChain *replaced, const QList<const SealChain *> &checked, const QString &log,
                    const QString &journal, VerdictText &text)
{
    // Only a chain closed by a log-replaced or log-truncated event can have been replaced; with
    // none, there is nothing to compare.
    if (!replaced || replaced->endedAtLine == 0)
        return {};
    // With no chain of its own, the log's beginning is read from its first line.
    const QString begins = checked.isEmpty() ? text.firstStamp(log) : checked.first()->seals.first().seal.first;
    const QString ended = replaced->seals.last().seal.last;
    const auto newFirst = text.wallSeconds(begins), oldLast = text.wallSeconds(ended);
    // A stamp that does not parse passes, and so does a beginning after the old log's last sealed
    // record. Equal seconds count as overlap: if the old log was sealed through 10:00:05 and the
    // new one begins at 10:00:05, it is reported.
    if (!newFirst || !oldLast || *newFirst > *oldLast)
        return {};
    // Each of the three times is shown right after a forget, so each one carries its date.
    text.forget();
    const QString from = text.stamp(begins);
    text.forget();
    const QString at = text.moment(replaced->endedAt);
    text.forget();
    const QString before = replaced->truncated ? u"what it held before it was truncated"_s : u"the log it replaced"_s;
    return u"%1: NOT VERIFIED. It begins with a record of %2, but %3 at %4 (line %5 of %6) was sealed through %7: "
           "it may be that log changed at its start."_s.arg(log, from, before, at, text.count(replaced->endedAtLine),
                                                             journal, text.stamp(ended));
}

// The journal is another site's, or seals none of the log's bytes.
Verdict notThisLog(const QString &log, const QString &journal, const JournalAudit &audit, const VerifyAgainst &against)
{
    Verdict verdict;
    // Status 2, as for a journal that cannot be read.
    verdict.status = 2;
    const QString site = audit.site.isEmpty() ? u"unnamed"_s : audit.site;
    verdict.problem = u"%1 is not this log's journal: site %2"_s.arg(journal, site);
    // When a site file names another site, the site names explain the mismatch; otherwise the
    // seals are the evidence.
    if (!against.site.isEmpty() && audit.site != against.site)
        verdict.lines << u"%1: not this log's journal: site %2, but %3 is of site %4."_s.arg(
            journal, site, against.siteFile, against.site);
    else
        verdict.lines << u"%1: not this log's journal: site %2, and none of its seals is of the bytes of %3."_s.arg(
            journal, site, log);
    return verdict;
}

// What follows the last seal, said after the log's verdict; `any`: whether
// anything of the log is sealed.
QString tailText(const SealedTail &tail, bool any, const QString &lastStamp, const QLocale &logLocale, VerdictText &text)
{
    // Nothing follows the last seal; the caller then adds the full stop itself.
    if (tail.bytes == 0)
        return {};
    // With nothing sealed, the phrase follows the log's bare name: "log: none of its 120 bytes is
    // sealed yet". With seals, it follows the intact summary after a semicolon.
    QString line = !any ? u": none of its %1 is sealed yet"_s.arg(text.count(tail.bytes, u"byte"_s, u"bytes"_s))
        : tail.bytes == 1 ? u"; 1 byte written since is not sealed yet"_s
                          : u"; %1 bytes written since are not sealed yet"_s.arg(text.count(tail.bytes));
    QStringList what;
    if (tail.records > 0)
        what << text.count(tail.records, u"record"_s, u"records"_s);
    if (tail.unreadable > 0)
        what << (tail.unreadable == 1 ? u"1 line that is no record in the locale %1"_s.arg(logLocale.name())
                                      : u"%1 lines that are no record in the locale %2"_s.arg(text.count(tail.unreadable),
                                                                                             logLocale.name()));
    // Bytes without a single complete line: only a partial last line was written.
    if (tail.bytes > 0 && tail.lines == 0)
        what << u"no whole line"_s;
    if (!what.isEmpty())
        line += u": "_s + what.join(u", "_s);
    line += u'.';
    if (tail.unreadable > 0)
        line += u" A log written under another locale is read with --locale."_s;
    // Records stamped before the last sealed record's stamp are counted as back-dated by
    // SealedTail; here they are named by their first line.
    if (tail.backDated > 0) {
        text.forget();
        line += u" %1 from line %2 %3 stamped before the last sealed record, %4: out of order, back-dated until "
                "someone says otherwise."_s.arg(tail.backDated == 1 ? u"The record"_s : text.count(tail.backDated) + u" records"_s,
                                                text.count(tail.firstBackDatedLine),
                                                tail.backDated == 1 ? u"is"_s : u"are"_s, text.stamp(lastStamp));
    }
    return line;
}

} // namespace

Verdict LogVerifier::verify(const QString &log, const QString &journal, const VerifyAgainst &against,
                            const QLocale &logLocale, const QLocale &userLocale)
{
    Verdict verdict;
    QFile journalFile(journal);
    // When the journal cannot be opened the status is 2, and the problem is the line without
    // "kestrin-logview: ", which is 17 characters.
    if (!journalFile.open(QIODevice::ReadOnly)) {
        verdict.lines << u"kestrin-logview: %1: %2"_s.arg(journal, journalFile.errorString());
        verdict.problem = verdict.lines.first().mid(17);
        verdict.status = 2;
        return verdict;
    }
    const JournalAudit audit = JournalAudit::read(journalFile.readAll(), against.key);
    VerdictText text(logLocale, userLocale);
    // A journal with no event at all gives status 1, and the journal itself is named as the
    // problem.
    if (audit.chain.lines == 0) {
        verdict.problem = u"%1 holds no event"_s.arg(journal);
        verdict.journalProblem = verdict.problem;
        verdict.lines << u"%1: NOT VERIFIED. %2."_s.arg(log, verdict.problem);
        verdict.status = 1;
        return verdict;
    }
    // A site in the site file that differs from the journal's first line ends the check at once.
    if (!against.site.isEmpty() && audit.site != against.site)
        return notThisLog(log, journal, audit, against);

    // Which chains are this log's: those whose first seal matches its bytes;
    // when none does, the last unless a replacement ended it.
    std::vector<RangeHasher::Range> firsts;
    // Every chain has at least one seal, because read opens a chain only together with the seal it
    // then appends, so first() is valid.
    for (const SealChain &chain : audit.chains)
        firsts.emplace_back(chain.seals.first().seal.fromByte, chain.seals.first().seal.toByte);
    // One range per chain, in chain order, so sha256[c] belongs to chains[c].
    RangeHasher::Hashes hashes = RangeHasher::hash(log, firsts);
    if (hashes.error) {
        verdict.lines << u"kestrin-logview: %1"_s.arg(*hashes.error);
        verdict.problem = *hashes.error;
        verdict.status = 2;
        return verdict;
    }
    QList<const SealChain *> checked;
    const SealChain *replaced = nullptr; // the last chain of another log before this log's
    // Every chain whose first seal matches the log's bytes is kept, in journal order.
    for (qsizetype c = 0; c < audit.chains.size(); ++c)
        if (hashes.sha256[std::size_t(c)] == audit.chains[c].seals.first().seal.sha256)
            checked << &audit.chains[c];
    const bool firstMatched = !checked.isEmpty();
    // When no chain matches, the last chain is taken as this log's only if no replacement or
    // truncation ended it; otherwise checked stays empty.
    if (checked.isEmpty() && !audit.chains.isEmpty() && audit.chains.last().endedAtLine == 0)
        checked << &audit.chains.last();
    // replaced becomes the chain just before the first checked one or, with none checked, the
    // journal's last chain.
    for (const SealChain &chain : audit.chains) {
        if (!checked.isEmpty() && &chain == checked.first())
            break;
        replaced = &chain;
    }
    std::vector<RangeHasher::Range> ranges;
    for (const SealChain *chain : checked)
        for (const SealedLine &sealed : chain->seals)
            ranges.emplace_back(sealed.seal.fromByte, sealed.seal.toByte);
    // Each seal of the checked chains is hashed in the same nested order the next loop walks, with
    // r as the index.
    hashes = RangeHasher::hash(log, ranges);

    QList<Problem> problems;
    qint64 records = 0, late = 0, sealedBytes = 0, matched = 0, within = 0;
    std::size_t r = 0;
    for (const SealChain *chain : checked) {
        // previousEnd restarts at 0 for each chain, so a chain opened by a seal that did not begin
        // at byte 0 reports a Gap from byte 0.
        qint64 previousEnd = 0;
        for (const SealedLine &sealed : chain->seals) {
            const QByteArray &sha = hashes.sha256[r++];
            if (sealed.seal.fromByte > previousEnd)
                problems << Problem{Problem::Gap, &sealed, previousEnd};
            // A seal gets at most one of Beyond, Changed or Unsigned; a Gap can come with any of
            // them.
            if (sha.isEmpty())
                problems << Problem{Problem::Beyond, &sealed};
            else if (sha != sealed.seal.sha256)
                problems << Problem{Problem::Changed, &sealed};
            else if (!sealed.signedByKey)
                problems << Problem{Problem::Unsigned, &sealed};
            // matched counts the seals whose bytes hash as sealed; within counts the seals whose
            // range the log holds at all.
            matched += !sha.isEmpty() && sha == sealed.seal.sha256 ? 1 : 0;
            within += sha.isEmpty() ? 0 : 1;
            previousEnd = sealed.seal.toByte;
            // The furthest to_byte of any checked seal, quoted by the Beyond message.
            sealedBytes = std::max(sealedBytes, previousEnd);
            records += sealed.seal.records;
            late += sealed.seal.late ? 1 : 0;
        }
    }
    // Not one seal of the journal is of this log's bytes: another log's
    // journal, unless the site file says it is the site's own.
    if (!firstMatched && matched == 0 && within > 0 && against.site.isEmpty())
        return notThisLog(log, journal, audit, against);

    verdict.key = audit.publicKey;
    verdict.keyFrom = against.keyFrom;
    // A replacement is looked for only when every seal held. When one is suspected, it takes the
    // place of the intact summary and sets status 1.
    const QString passedOff = problems.isEmpty() ? notReplaced(replaced, checked, log, journal, text) : QString();
    if (!passedOff.isEmpty()) {
        verdict.lines << passedOff;
        verdict.status = 1;
    } else if (!problems.isEmpty()) {
        // Only the first problem is described; the others are only counted.
        QString line = problemText(problems.first(), log, journal, audit, hashes.fileSize, sealedBytes, text);
        if (problems.size() > 1)
            line += problems.size() == 2 ? u" 1 other seal does not hold either."_s
                                         : u" %1 other seals do not hold either."_s.arg(text.count(problems.size() - 1));
        verdict.lines << line;
    } else if (checked.isEmpty() && !replaced) {
        // No chain matched and no chain came before, so there is nothing to report as intact:
        // status 1.
        verdict.lines << u"%1: NOT VERIFIED. %2 holds no seal of it."_s.arg(log, journal);
        verdict.status = 1;
    } else {
        // own is null when checked is empty but an earlier chain exists, that is, when every chain
        // was ended and none matched. The whole log is then the unsealed tail from byte 0.
        const SealChain *own = checked.isEmpty() ? nullptr : checked.last();
        const qint64 after = own ? own->seals.last().seal.toByte : 0;
        const SealedTail tail = SealedTail::read(log, after, logLocale);
        QString line;
        if (!own) {
            line = tail.bytes == 0 ? u"%1: it is empty"_s.arg(log) : log;
        } else {
            const Seal &last = own->seals.last().seal;
            // sealedRecords counts only the last chain's records, while the line's record count
            // covers every checked chain.
            for (const SealedLine &sealed : own->seals)
                verdict.sealedRecords += sealed.seal.records;
            verdict.lastSealAt = own->seals.last().time;
            line = u"%1: intact. %2 sealed through %3 in %4"_s.arg(
                log, text.count(records, u"record"_s, u"records"_s), text.stamp(last.last),
                text.count(ranges.size(), u"seal"_s, u"seals"_s));
            if (late > 0)
                line += u", %1 of them late"_s.arg(text.count(late));
        }
        line += tail.bytes == 0 ? u"."_s
                                : tailText(tail, own != nullptr, own ? own->seals.last().seal.last : QString(), logLocale, text);
        // The log's own chain was ended by a journal event: the seals after it belong to the new
        // writing, yet this log's seals still held.
        if (own && own->endedAtLine > 0) {
            text.forget();
            line += u" It was %1 at %2 (line %3 of %4): the seals after that are of %5."_s.arg(
                own->truncated ? u"truncated"_s : u"replaced"_s, text.moment(own->endedAt),
                text.count(own->endedAtLine), journal, own->truncated ? u"what it was written anew with"_s
                                                                      : u"another log"_s);
        }
        if (replaced && replaced->endedAtLine > 0) {
            text.forget();
            line += (replaced->truncated
                         ? u" It was truncated at %1 (line %2 of %3); the %4 of what it held before were checked as a "
                           "chain only."_s
                         : u" It replaced a log at %1 (line %2 of %3), whose %4 were checked as a chain only."_s)
                        .arg(text.moment(replaced->endedAt), text.count(replaced->endedAtLine), journal,
                             text.count(replaced->seals.size(), u"seal"_s, u"seals"_s));
        }
        verdict.lines << line;
    }
    // The journal's lines always follow the log's line, whatever the log's verdict.
    const QStringList journalLines = journalText(audit, journal, against, text);
    verdict.lines << journalLines;
    // journalProblem is the first journal line without the journal's name, the ": " after it and
    // the final full stop. When the journal holds but no key was pinned, it names the unpinned key
    // instead.
    if (!audit.holds())
        verdict.journalProblem = journalLines.first().mid(journal.size() + 2).chopped(1);
    else if (against.keyFrom.isEmpty())
        verdict.journalProblem = u"signed by %1"_s.arg(keyName(audit.publicKey, against));
    // A status already set to 1 stays 1; status 0 needs no problems and a journal that holds.
    verdict.status = verdict.status == 0 && problems.isEmpty() && audit.holds() ? 0 : 1;
    if (verdict.status != 0) {
        // The first thing that does not hold: the log's line, or the journal's.
        const bool logHolds = verdict.lines.first().startsWith(log + u": intact."_s)
            || verdict.lines.first().startsWith(log + u": none of its"_s)
            || verdict.lines.first().startsWith(log + u": it is empty"_s);
        verdict.problem = logHolds ? journalLines.first() : verdict.lines.first();
        // Said of the log whose report it ends: "CHANGED. The records ...".
        for (const QString &lead : {QString(log + u": "_s), u"NOT VERIFIED. "_s})
            if (verdict.problem.startsWith(lead))
                verdict.problem.remove(0, lead.size());
        if (verdict.problem.endsWith(u'.'))
            verdict.problem.chop(1);
        // A verdict that does not hold claims no sealed records.
        verdict.sealedRecords = 0;
    }
    return verdict;
}

// Reports on a journal alone. The user's locale stands in for the log's, since journalText parses
// no stamps.
QStringList LogVerifier::journalLines(const JournalAudit &audit, const QString &journal, const VerifyAgainst &against,
                                     const QLocale &userLocale)
{
    if (audit.chain.lines == 0)
        return {u"%1 holds no event."_s.arg(journal)};
    return journalText(audit, journal, against, VerdictText(userLocale, userLocale));
}

} // namespace kestrin
