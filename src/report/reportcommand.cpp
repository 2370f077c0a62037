/*
 * Turns the report options into a ReportRequest and runs the report. The events format only reads
 * the journal, checks it against the key, and writes its events as CSV. The other formats read the
 * log through a ReadingCorrector into a LogSeries and build the Report. Then a thread hashes the
 * log for a PDF and another checks the records against what was sealed, while the main thread adds
 * the journal's alarms. Runs that would give an empty report are refused. The file is written with
 * ReportFile::save, and the exit status is 0, 1 for an unverified journal, or 2.
 */
#include "reportcommand.h"

#include "localepaper.h"
#include "logreader.h"
#include "journalevents.h"
#include "logseries.h"
#include "outputfile.h"
#include "reportbuilder.h"
#include "reportcsvwriter.h"
#include "readingcorrector.h"
#include "reportfile.h"
#include "reportverifier.h"
#include "journalaudit.h"
#include "verifycommand.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <future>
#include <limits>

namespace kestrin {

namespace {

// " from 2026-12-01 to 2026-12-31", " up to 2026-11-30": the range asked for,
// for a message that says it holds nothing.
QString rangeText(const ReportRequest &request)
{
    // With only --from the text reads " from X", with only --to " up to Y", and with neither it is
    // empty.
    QString range;
    if (request.from)
        range = QStringLiteral(" from %1").arg(request.from->toString(Qt::ISODate));
    if (request.to)
        range += (request.from ? QStringLiteral(" to %1") : QStringLiteral(" up to %1"))
                     .arg(request.to->toString(Qt::ISODate));
    return range;
}

void printErr(const QString &text)
{
    std::fputs(qPrintable(text + u'\n'), stderr);
}

std::optional<QDate> isoDate(const QString &text)
{
    // The pattern demands exactly four, two and two digits; the validity check then rejects dates
    // such as 2026-02-30.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QDate date = QDate::fromString(text, Qt::ISODate);
    return date.isValid() ? std::optional(date) : std::nullopt;
}

// Converts to the system's local zone, the zone the event range below is built in.
QString localDay(const QDateTime &utc)
{
    return utc.toLocalTime().date().toString(Qt::ISODate);
}

// The journal's events of the local days asked for, but the log's seals,
// which are --verify's and would be most of the rows. A journal that does
// not verify is said in the file's last line too, and exits 1.
int writeEvents(const ReportRequest &request, const QString &journalPath, const VerifyAgainst &against, bool verify)
{
    const auto read = JournalEvents::read(journalPath);
    if (const QString *error = std::get_if<QString>(&read)) {
        printErr(QStringLiteral("kestrin-logview: %1").arg(*error));
        return 2;
    }
    const JournalEvents &journal = std::get<JournalEvents>(read);
    QFile file(journalPath);
    // A journal file that cannot be opened is audited as empty bytes, which then fails the `lines
    // > 0` test below.
    const JournalAudit audit = JournalAudit::read(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(), against.key);
    const QStringList said = LogVerifier::journalLines(audit, journalPath, against, QLocale::system());
    // An audit that holds over no lines is not counted as verified.
    const bool holds = audit.holds() && audit.chain.lines > 0;
    if (!holds)
        for (const QString &line : said)
            printErr(QStringLiteral("kestrin-logview: %1").arg(line));
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // `from` is local midnight of the first day, and `to` is midnight after the last, exclusive:
    // --to 2026-12-31 keeps events before 2027-01-01 00:00 local.
    const QDateTime from = request.from ? QDateTime(*request.from, QTime(0, 0), zone) : QDateTime();
    const QDateTime to = request.to ? QDateTime(request.to->addDays(1), QTime(0, 0), zone) : QDateTime();
    QList<JournalEvent> events;
    for (const JournalEvent &e : journal.events)
        if (e.event != u"sealed" && (!from.isValid() || e.utc >= from) && (!to.isValid() || e.utc < to))
            events.append(e);
    // A range in the journal's time with no event is a quiet one; a range
    // beside it is a wrong date, or a bridge that did not run.
    if (events.isEmpty() && !journal.events.isEmpty()
        && ((to.isValid() && to <= journal.events.first().utc) || (from.isValid() && from > journal.events.last().utc))) {
        const QString range = rangeText(request);
        printErr(QStringLiteral("kestrin-logview: no events%1: the journal's events are from %2 to %3")
                     .arg(range, localDay(journal.events.first().utc), localDay(journal.events.last().utc)));
        return 2;
    }
    QByteArray bytes = ReportCsvWriter::events(events);
    // The verdict is appended whenever the journal fails, even without --verify, so the CSV never
    // passes silently as checked.
    if (!holds || verify)
        bytes += ReportCsvWriter::verdictLine((holds ? QStringLiteral("verified: ") : QStringLiteral("NOT VERIFIED: "))
                                              + said.first());
    if (const auto error = ReportFile::save(request.output, bytes)) {
        printErr(QStringLiteral("kestrin-logview: %1").arg(*error));
        return 2;
    }
    // The file is written either way; exit 1 only reports that the journal did not verify.
    return holds ? 0 : 1;
}

} // namespace

QString journalFor(const QCommandLineParser &parser, const std::optional<SiteFile> &site)
{
    return JournalEvents::locate(parser.value(QStringLiteral("journal")), site, QStringLiteral(KESTRIN_PACKAGE_SITE),
                                 QProcessEnvironment::systemEnvironment());
}

void addReportOptions(QCommandLineParser &parser)
{
    parser.addOptions({
        {QStringLiteral("report"),
         QStringLiteral("Write a report of LOG: per sensor and period the minimum and maximum with their times, the mean, "
                        "the mean kinetic temperature and the excursions, and in a PDF the alarms and what was done; FORMAT is "
                        "csv or pdf, or events for the journal's events as CSV."),
         QStringLiteral("FORMAT")},
        {QStringLiteral("period"), QStringLiteral("The report's periods: day (default), week or month."),
         QStringLiteral("PERIOD"), QStringLiteral("day")},
        {QStringLiteral("from"), QStringLiteral("The report's first day, e.g. 2026-12-01 (default: the log's first)."),
         QStringLiteral("DATE")},
        {QStringLiteral("to"), QStringLiteral("The report's last day, included (default: the log's last)."),
         QStringLiteral("DATE")},
    });
}

bool wantsReport(int argc, char **argv)
{
    // The raw arguments are scanned before any parser exists; only the exact "--report" or a
    // "--report=" prefix count.
    for (int i = 1; i < argc; ++i)
        if (QByteArrayView(argv[i]) == "--report" || QByteArrayView(argv[i]).startsWith("--report="))
            return true;
    return false;
}

std::variant<ReportRequest, QString> ReportRequest::fromOptions(const QCommandLineParser &parser)
{
    ReportRequest request;
    const QString format = parser.value(QStringLiteral("report"));
    if (format == u"csv")
        request.format = Format::Csv;
    else if (format == u"pdf")
        request.format = Format::Pdf;
    else if (format == u"events")
        request.format = Format::Events;
    else
        return QStringLiteral("unknown report format \"%1\": csv, pdf or events").arg(format);
    const auto period = PeriodSplitter::kindFromName(parser.value(QStringLiteral("period")));
    if (!period)
        return QStringLiteral("unknown period \"%1\": day, week or month").arg(parser.value(QStringLiteral("period")));
    request.period = *period;
    // Both dates share one parse, and the assignment picks the member by the option's name.
    for (const QString &name : {QStringLiteral("from"), QStringLiteral("to")}) {
        if (!parser.isSet(name))
            continue;
        const auto date = isoDate(parser.value(name));
        if (!date)
            return QStringLiteral("--%1 %2 is no date: give one as 2026-12-01").arg(name, parser.value(name));
        (name == u"from" ? request.from : request.to) = date;
    }
    // Equal dates pass, giving a one-day range.
    if (request.from && request.to && *request.from > *request.to)
        return QStringLiteral("--from %1 is after --to %2")
            .arg(request.from->toString(Qt::ISODate), request.to->toString(Qt::ISODate));
    const QStringList logs = parser.positionalArguments();
    if (logs.size() != 1)
        return QStringLiteral("give one LOG");
    request.log = logs.first();
    request.output = parser.value(QStringLiteral("output"));
    return request;
}

int runReport(const QCommandLineParser &parser, const QLocale &locale, const QString &localeName,
              const std::optional<SiteFile> &site)
{
    const auto parsed = ReportRequest::fromOptions(parser);
    if (const QString *error = std::get_if<QString>(&parsed)) {
        printErr(QStringLiteral("kestrin-logview: %1\nTry kestrin-logview --help.").arg(*error));
        return 2;
    }
    const ReportRequest &request = std::get<ReportRequest>(parsed);
    const QString journal = journalFor(parser, site);
    const auto against = verifyAgainst(parser, site, QStringLiteral(KESTRIN_PACKAGE_SITE));
    if (const QString *error = std::get_if<QString>(&against)) {
        printErr(QStringLiteral("kestrin-logview: %1").arg(*error));
        return 2;
    }
    // Checked before anything is read, so a wrong -o never replaces the log or the journal.
    if (const auto error = OutputFile(request.output).overwritesLogOrJournal(request.log, journal)) {
        printErr(QStringLiteral("kestrin-logview: %1").arg(*error));
        return 2;
    }
    // The events format ends here and never reads the log.
    if (request.format == ReportRequest::Format::Events) {
        if (journal.isEmpty()) {
            printErr(QStringLiteral("kestrin-logview: no site file names the site, so its journal is not known: give "
                                    "--journal FILE or --site FILE"));
            return 2;
        }
        return writeEvents(request, journal, std::get<VerifyAgainst>(against), wantsVerify(parser));
    }

    // The hash is worked out beside the reading, on a core of its own.
    std::future<ReportFile::Digest> digest;
    // Only a PDF starts the hash; for CSV the future stays invalid, and only the PDF branch calls
    // get().
    if (request.format == ReportRequest::Format::Pdf)
        digest = std::async(std::launch::async, &ReportFile::digest, request.log);
    LogSeries series;
    // A log of another locale would otherwise flood a cron mail.
    constexpr qint64 ProblemsShown = 20;
    qint64 problems = 0;
    // Figures of corrected readings, the faults left out.
    std::vector<Calibration> calibrations;
    if (site)
        for (const SiteFile::Sensor &s : site->sensors)
            calibrations.push_back(s.calibration);
    // Each corrected batch goes into the series. Only the first 20 problems are printed, and the
    // rest are counted: 25 problems give 20 lines and then "5 more lines skipped".
    ReadingCorrector corrector(calibrations, false, [&](const LogBatch &batch) {
        series.append(batch);
        for (const LogProblem &p : batch.problems)
            if (++problems <= ProblemsShown)
                printErr(QStringLiteral("%1: line %2 skipped: %3").arg(request.log).arg(p.line).arg(p.reason));
    });
    const auto read = LogReader::readFile(request.log, locale, [&](const LogBatch &batch) { corrector.push(batch); });
    // finish runs before the series and faults() are used by the build below.
    corrector.finish();
    if (problems > ProblemsShown)
        printErr(QStringLiteral("%1: %2 more lines skipped").arg(request.log).arg(problems - ProblemsShown));
    // A read error is checked only after the corrector has finished, and it exits 2 with nothing
    // written.
    if (read.error) {
        printErr(QStringLiteral("kestrin-logview: %1").arg(*read.error));
        return 2;
    }

    // Periods are cut in the system's zone, with weeks starting on the locale's first day.
    const PeriodSplitter splitter(QTimeZone::systemTimeZone(), locale.firstDayOfWeek());
    Report report = ReportBuilder(splitter).build(series, site, request.period, request.from, request.to,
                                                                  corrector.faults());
    // Every page of a PDF says whether its records are what was sealed; a CSV
    // only when asked, since machines read it.
    std::future<ReportVerification> verification;
    if (request.format == ReportRequest::Format::Pdf || wantsVerify(parser)) {
        // With no periods the check covers all time; otherwise it runs from the first period's
        // start to the last period's end.
        qint64 from = std::numeric_limits<qint64>::min(), to = std::numeric_limits<qint64>::max();
        if (!report.periods.isEmpty()) {
            from = report.periods.front().period.startUtc;
            to = report.periods.back().period.endUtc;
        }
        // The thread reads `series` and `splitter` by reference. The future is declared after
        // both, so on an early return its destructor waits for the thread before they are
        // destroyed.
        verification = std::async(std::launch::async, &ReportVerifier::check, request.log, journal,
                                  std::get<VerifyAgainst>(against), locale, std::cref(series), from, to,
                                  std::cref(splitter));
    }
    report.source.fileName = QFileInfo(request.log).fileName();
    // Lines read that gave no record count as skipped.
    report.source.linesSkipped = read.lines - read.records;
    report.source.made = QDateTime::currentDateTime();
    bool alarmsRead = false;
    // Alarms are read only for a PDF, and only when a journal is known.
    if (!journal.isEmpty() && request.format == ReportRequest::Format::Pdf) {
        const auto events = JournalEvents::read(journal);
        if (const QString *error = std::get_if<QString>(&events)) {
            report.alarms.asked = true;
            report.alarms.journal = journal;
            report.alarms.problem = *error;
            // A site without the bridge has no journal where it would be.
            if (parser.isSet(QStringLiteral("journal")) || !site->bridge.journal.isEmpty())
                printErr(QStringLiteral("kestrin-logview: %1").arg(*error));
        } else {
            report.alarms = AlarmHistory::from(std::get<JournalEvents>(events));
            alarmsRead = true;
        }
    }
    // A sensor count that disagrees is only a warning, and the report is still written.
    if (report.siteDisagrees())
        printErr(QStringLiteral("kestrin-logview: the site file %1 names %2 sensors, the log has %3")
                     .arg(site->fileName)
                     .arg(site->sensorCount())
                     .arg(report.sensors));
    // A cron job with a wrong date would otherwise file an empty report.
    const bool anyRecord = std::any_of(report.periods.begin(), report.periods.end(), [](const ReportPeriod &rp) {
        return !rp.sensors.empty() && rp.sensors.front().records > 0;
    });
    if (!anyRecord) {
        // Adding the record's own offset to its UTC time and reading the sum as UTC gives the
        // local date it was recorded on.
        const auto day = [](const Moment &m) {
            return QDateTime::fromSecsSinceEpoch(m.utc + m.offset, Qt::UTC).date().toString(Qt::ISODate);
        };
        const QString range = rangeText(request);
        printErr(QStringLiteral("kestrin-logview: no records%1: the log's records are from %2 to %3")
                     .arg(range, day(report.firstRecord), day(report.lastRecord)));
        return 2;
    }
    // Empty periods are named on stderr, but the report still includes them.
    for (const ReportPeriod &rp : report.periods)
        if (rp.sensors.empty() || rp.sensors.front().records == 0)
            printErr(QStringLiteral("kestrin-logview: no records from %1 to %2")
                         .arg(rp.period.first.toString(Qt::ISODate), rp.period.last.toString(Qt::ISODate)));

    if (verification.valid()) {
        report.source.verification = verification.get();
        // The alarms and actions are only as good as the journal they come from.
        if (alarmsRead)
            report.alarms.unverified = report.source.verification.journalProblem;
    }
    QByteArray bytes;
    if (request.format == ReportRequest::Format::Csv) {
        bytes = ReportCsvWriter::write(report);
    } else {
        // get() waits for the hashing thread; an empty SHA-256 means the log could not be read a
        // second time, and the run exits 2.
        const ReportFile::Digest d = digest.get();
        if (d.sha256.isEmpty()) {
            printErr(QStringLiteral("kestrin-logview: %1: cannot read it again for its SHA-256").arg(request.log));
            return 2;
        }
        report.source.sha256 = d.sha256;
        report.source.bytes = d.bytes;
        bytes = ReportFile::pdf(report, locale, LocalePaper::forLocale(localeName, locale));
    }
    if (const auto error = ReportFile::save(request.output, bytes)) {
        printErr(QStringLiteral("kestrin-logview: %1").arg(*error));
        return 2;
    }
    return 0;
}

} // namespace kestrin
