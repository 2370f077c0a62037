// kestrin-logview: the window, or with --csv / --png a command-line tool
// that needs no display.

#include "alarmwatch.h"
#include "controlpath.h"
#include "csvwriter.h"
#include "logchartview.h"
#include "logreader.h"
#include "logseries.h"
#include "logviewwindow.h"
#include "outputfile.h"
#include "readingcorrector.h"
#include "reportactions.h"
#include "reportcommand.h"
#include "sitelocator.h"
#include "sitereader.h"
#include "verifycommand.h"

#include <QApplication>
#include <QBuffer>
#include <QCommandLineParser>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QProcessEnvironment>
#include <QPainter>
#include <QPalette>
#include <QRegularExpression>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Appended to the --help description with QString::fromLatin1, so any character added here must
// exist in Latin-1 or it comes out wrong in the help text.
const char *const timeNote =
    "Time stamps in a log carry no time zone: they are read as local time on\n"
    "this machine (set TZ to read a log written elsewhere). In the hour that\n"
    "repeats when summer time ends, a time is first taken as summer time and,\n"
    "once that would put a record before the one above it, as standard time,\n"
    "so the records keep their order. A time in the hour skipped in spring is\n"
    "taken with the offset from before the change.\n";

// qPrintable's temporary lives until the end of the full expression, so the pointer handed to
// fputs stays valid; the newline is added here, so callers pass text without one.
void printErr(const QString &text)
{
    std::fputs(qPrintable(text + u'\n'), stderr);
}

// Notices of Qt's own that tell of nothing wrong on the command line: at
// start Qt looks in $XDG_RUNTIME_DIR for a Flatpak sandbox and says when it
// is not set, as under cron, though nothing here uses that folder; the
// offscreen platform says it cannot pass size hints to a window manager it
// does not have. Cron mails a run's standard error, which must hold only
// what matters: these alone are dropped, every other message passes.
QtMessageHandler qtHandler = nullptr;

// Installed only for --png and --report, which run a QApplication on the offscreen platform; it
// forwards to the handler that was in place before it, kept in qtHandler.
void withoutIdleNotices(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Only warnings are dropped: the XDG text is matched by its prefix because the folder it falls
    // back to follows it, while the size-hint text must match exactly.
    if (type == QtWarningMsg
        && (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to "))
            || message == QLatin1String("This plugin does not support propagateSizeHints()")))
        return;
    // Everything else goes to the previous handler, so Qt's own formatting and destination are
    // kept.
    qtHandler(type, context, message);
}

// Looks at the raw argv before any QCoreApplication exists, because the application class and the
// platform plugin must be chosen before construction; only exact matches count and argv[0] is
// skipped.
bool wants(int argc, char **argv, const char *option)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], option) == 0)
            return true;
    return false;
}

// The site file named by --site, or found where the XDG rules say; none is
// fine, a bad one is an error.
struct Site
{
    // Empty both when no site file was found and when the one found could not be read; error tells
    // the two apart.
    std::optional<kestrin::SiteFile> file;
    // Non-empty only for a site file that exists but is bad; callers treat that as fatal.
    QString error;
};

// Three outcomes: no path found gives an empty Site with no error, a SiteError gives only its
// text, and a good read gives the file with an empty error.
Site readSite(const QString &named)
{
    const auto path = kestrin::SiteLocator::find(named, QProcessEnvironment::systemEnvironment());
    if (!path)
        return {};
    // The result is a variant of SiteFile or SiteError, so the error is checked first and std::get
    // below cannot throw.
    auto result = kestrin::SiteReader::read(*path);
    if (const auto *error = std::get_if<kestrin::SiteError>(&result))
        return {std::nullopt, error->text()};
    return {std::get<kestrin::SiteFile>(std::move(result)), QString()};
}

// Per sensor of the site, its label where it has a name ("1 Freezer 2"),
// or its name alone for a CSV header; empty where it has none.
QStringList siteNames(const std::optional<kestrin::SiteFile> &site, bool labels)
{
    // One entry per sensor, in the site file's order, so index i lines up with the i-th reading;
    // without a site the list is empty.
    QStringList names;
    if (site)
        for (const kestrin::SiteFile::Sensor &s : site->sensors)
            names << (s.name.isEmpty() ? QString() : labels ? site->label(s.number) : s.name);
    return names;
}

// Per sensor from 0, the site's calibration.
std::vector<kestrin::Calibration> calibrations(const std::optional<kestrin::SiteFile> &site)
{
    // Index i is the i-th sensor of the site file, matching siteNames; an empty vector when there
    // is no site file.
    std::vector<kestrin::Calibration> out;
    if (site)
        for (const kestrin::SiteFile::Sensor &s : site->sensors)
            out.push_back(s.calibration);
    return out;
}

// Returns 0 on success and 2 on any failure. The output is checked against the log and journal,
// then opened, written, and finally committed or discarded.
int exportCsv(const QString &log, const QString &journal, const QString &outPath, const QLocale &locale,
              const QStringList &names, int siteSensors, const std::vector<kestrin::Calibration> &corrections, bool raw)
{
    kestrin::OutputFile out(outPath);
    // Checked before open() so that an existing log or journal is never touched, not even
    // truncated.
    auto error = out.overwritesLogOrJournal(log, journal);
    if (!error)
        error = out.open();
    if (!error) {
        // The first callback reports each skipped line of the log. The second gets the readings
        // per record, so a mismatch with the site file is warned about while the export goes on.
        error = kestrin::CsvWriter::exportLog(log, locale, out.device(), [&](const kestrin::LogProblem &p) {
            printErr(QStringLiteral("%1: line %2 skipped: %3").arg(log).arg(p.line).arg(p.reason));
        }, out.name(), names, [&](int readings) {
            // siteSensors is 0 without a site file, which turns the check off; e.g. a site naming
            // 4 sensors against records of 3 readings prints one warning and still writes the CSV.
            if (siteSensors > 0 && readings != siteSensors)
                printErr(QStringLiteral("kestrin-logview: the site file names %1 sensors, but the records of %2 "
                                        "have %3 readings").arg(siteSensors).arg(log).arg(readings));
        }, corrections, raw);
        // On an export error the partly written output is discarded rather than committed;
        // commit() can fail as well, and its error is reported the same way.
        if (error)
            out.discard();
        else
            error = out.commit();
    }
    if (error) {
        printErr(QStringLiteral("kestrin-logview: %1").arg(*error));
        return 2;
    }
    return 0;
}

// Reads the whole log through the corrector into a LogSeries, lays out a LogChartView off screen,
// renders it into an image and writes the PNG. Returns 0 or 2.
int drawPng(const QString &log, const QString &journal, const QString &outPath, QSize size, const QLocale &locale,
            const QStringList &labels, const std::vector<kestrin::Calibration> &corrections, bool raw)
{
    kestrin::OutputFile file(outPath);
    // Refused before the log is read, so nothing else is done when the output would replace the
    // log or journal.
    if (const auto error = file.overwritesLogOrJournal(log, journal)) {
        printErr(QStringLiteral("kestrin-logview: %1").arg(*error));
        return 2;
    }
    kestrin::LogSeries series;
    // The lambda uses corrector by reference from inside its own initialiser. That works because
    // it only runs from push() or finish(), after construction.
    kestrin::ReadingCorrector corrector(corrections, raw, [&](const kestrin::LogBatch &batch) {
        series.append(batch);
        series.addFaults(corrector.faults());
        for (const kestrin::LogProblem &p : batch.problems)
            printErr(QStringLiteral("%1: line %2 skipped: %3").arg(log).arg(p.line).arg(p.reason));
    });
    // Every batch read is pushed through the corrector, so the series receives corrected readings
    // and the faults the corrector found.
    const auto result = kestrin::LogReader::readFile(log, locale, [&](const kestrin::LogBatch &batch) { corrector.push(batch); });
    // finish() runs before the error check, then a read error still ends with status 2 and no file
    // written.
    corrector.finish();
    if (result.error) {
        printErr(QStringLiteral("kestrin-logview: %1").arg(*result.error));
        return 2;
    }
    kestrin::LogChartView view(series, locale);
    view.setSensorNames(labels);
    // A picture for a report: black on white, whatever the desktop's theme.
    QPalette paper = view.palette();
    paper.setColor(QPalette::Base, Qt::white);
    paper.setColor(QPalette::Text, Qt::black);
    paper.setColor(QPalette::Window, Qt::white);
    paper.setColor(QPalette::WindowText, Qt::black);
    view.setPalette(paper);
    // The view is sized, kept off screen and shown, so it gets the show and resize events a layout
    // needs without a window appearing.
    view.resize(size);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    // The chart lays itself out from the event loop: once for the size,
    // once for the data.
    QCoreApplication::processEvents();
    view.dataChanged(false);
    QCoreApplication::processEvents();
    // Filled white first so any area the render leaves unpainted matches the paper palette.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    view.render(&painter);
    // The painter is ended before the image is encoded, so no painting is still under way on it.
    painter.end();
    // Encoded in memory and written in one go, so every failure of the
    // write, the last flush included, is seen and named.
    QByteArray png;
    // QBuffer appends the encoded bytes to png.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        printErr(QStringLiteral("kestrin-logview: cannot encode the picture"));
        return 2;
    }
    // The file is opened only after encoding succeeded, so a failed encode leaves no output
    // behind.
    auto error = file.open();
    // A short write counts as failure: the file is discarded and the device's error string is
    // given with the file's name.
    if (!error && file.device().write(png) != png.size()) {
        error = QStringLiteral("%1: %2").arg(file.name(), file.device().errorString());
        file.discard();
    } else if (!error) {
        error = file.commit();
    }
    if (error) {
        printErr(QStringLiteral("kestrin-logview: %1").arg(*error));
        return 2;
    }
    return 0;
}

} // namespace

// The order matters. The mode is taken from raw argv first, then the application is built, then
// the options are parsed and the locale, the LOG count and the site file are checked. Refusals
// follow, and then exactly one path runs: report, verify, CSV, PNG or the window.
int main(int argc, char *argv[])
{
    const bool png = wants(argc, argv, "--png");
    const bool report = kestrin::wantsReport(argc, argv);
    // Help and version are headless too, so they work without any display.
    const bool headless = png || report || wants(argc, argv, "--csv") || wants(argc, argv, "--verify")
        || wants(argc, argv, "--help") || wants(argc, argv, "-h") || wants(argc, argv, "--version") || wants(argc, argv, "-v");
    // Pictures are drawn without a display, for reports and scheduled jobs.
    if (png || report)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> app;
    // CSV, verify, help and version need no widgets, so a QCoreApplication with no GUI platform is
    // enough. PNG and report need QApplication for painting, and their filter is installed before
    // construction so the notices Qt gives at start-up are caught too.
    if (headless && !png && !report) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else if (headless) {
        qtHandler = qInstallMessageHandler(withoutIdleNotices);
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QApplication>(argc, argv);
    }
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrin-3"));
    QCoreApplication::setApplicationName(QStringLiteral("kestrin-logview"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTRIN_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows a Kestrin-3 log as a chart, follows it while the logger writes,\n"
                       "exports it as CSV, draws it into a PNG, and makes the daily, weekly or\n"
                       "monthly report of it (minimum, maximum, excursions, MKT) as CSV or PDF.\n\n")
        + QString::fromLatin1(timeNote));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption csv(QStringLiteral("csv"),
                                 QStringLiteral("Write LOG as CSV (ISO 8601 times with UTC offset, \".\" decimals)."));
    const QCommandLineOption out(QStringList{QStringLiteral("o"), QStringLiteral("output")},
                                 QStringLiteral("Write the CSV or the report to FILE instead of standard output."), QStringLiteral("FILE"));
    const QCommandLineOption pngOption(QStringLiteral("png"), QStringLiteral("Draw the chart of LOG into the PNG file OUT."),
                                       QStringLiteral("OUT"));
    const QCommandLineOption size(QStringLiteral("size"), QStringLiteral("Size of the PNG (default 1200x700)."),
                                  QStringLiteral("WxH"), QStringLiteral("1200x700"));
    const QCommandLineOption locale(QStringLiteral("locale"),
                                    QStringLiteral("The locale the log was written under (default: this one's), e.g. de_DE."),
                                    QStringLiteral("NAME"));
    const QCommandLineOption siteOption(
        QStringLiteral("site"),
        QStringLiteral("The site file that names the sensors (default: $XDG_CONFIG_HOME/Kestrin-3/site.ini, then\n"
                       "Kestrin-3/site.ini in each of $XDG_CONFIG_DIRS, /etc/xdg)."),
        QStringLiteral("FILE"));
    const QCommandLineOption names(QStringLiteral("names"),
                                   QStringLiteral("Head the CSV's columns with the site file's sensor names."));
    const QCommandLineOption alarms(QStringLiteral("alarms"),
                                    QStringLiteral("Open the window with the Alarms panel shown and focused: the open alarms of the\n"
                                                   "site's running bridge, to acknowledge."));
    const QCommandLineOption raw(QStringLiteral("raw"),
                                 QStringLiteral("Show the readings as logged: no calibration of the site file applied,\n"
                                                "and in the CSV the readings taken for faults (85 °C at power-on,\n"
                                                "beyond -55..125 °C) as they are, not left empty."));
    parser.addOptions({csv, out, pngOption, size, locale, siteOption, names, alarms, raw});
    kestrin::addReportOptions(parser);
    kestrin::addVerifyOptions(parser);
    parser.addPositionalArgument(QStringLiteral("LOG"), QStringLiteral("The log file."), QStringLiteral("[LOG]"));

    // parse() rather than process(): errors come back here and end with status 2 and a hint, and
    // help and version are handled below instead of Qt exiting on its own.
    if (!parser.parse(QCoreApplication::arguments())) {
        printErr(QStringLiteral("kestrin-logview: %1\nTry kestrin-logview --help.").arg(parser.errorText()));
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        // Help goes to standard output with status 0, as a requested listing and not an error.
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("kestrin-logview %s\n", KESTRIN_VERSION);
        return 0;
    }
    // QLocale falls back to the C locale for a name it does not know, so a C result from a name
    // not starting with 'C' means unknown; e.g. "xx_YY" is refused while "C" and "de_DE" pass.
    QLocale readLocale = QLocale::system();
    if (parser.isSet(locale)) {
        readLocale = QLocale(parser.value(locale));
        if (readLocale == QLocale::c() && !parser.value(locale).startsWith(u'C')) {
            printErr(QStringLiteral("kestrin-logview: unknown locale %1").arg(parser.value(locale)));
            return 2;
        }
    }
    const QStringList logs = parser.positionalArguments();
    // More than one LOG is always an error, and --csv and --png need exactly one. The window takes
    // none or one.
    if (logs.size() > 1 || ((parser.isSet(csv) || png) && logs.size() != 1)) {
        printErr(QStringLiteral("kestrin-logview: give one LOG\nTry kestrin-logview --help."));
        return 2;
    }
    // Without --site the value is empty and SiteLocator does the search; a bad site file stops
    // every mode, the window included.
    const Site site = readSite(parser.value(siteOption));
    if (!site.error.isEmpty()) {
        printErr(site.error);
        // Someone who started the window from a menu sees no standard error.
        if (!headless)
            QMessageBox::critical(nullptr, QStringLiteral("Kestrin-3 Log Viewer"), site.error);
        return 2;
    }
    // An option that would change nothing is said, not ignored.
    const auto refuse = [](const QString &why) {
        printErr(QStringLiteral("kestrin-logview: %1\nTry kestrin-logview --help.").arg(why));
        return 2;
    };
    if (report && parser.isSet(raw))
        return refuse(QStringLiteral("--raw is not for --report: a report's figures are always of the corrected "
                                     "readings, without the faults"));
    // --key passes with --csv or --png only when --report or --verify is also given, and those run
    // first below.
    if ((parser.isSet(csv) || png) && !report && !kestrin::wantsVerify(parser) && parser.isSet(QStringLiteral("key")))
        return refuse(QStringLiteral("--key is for --verify and the reports, not for --csv or --png"));
    // Checked for every mode, the window included; past this point the variant holds
    // VerifyAgainst, so the std::get calls below cannot throw.
    const auto against = kestrin::verifyAgainst(parser, site.file, QStringLiteral(KESTRIN_PACKAGE_SITE));
    if (const QString *error = std::get_if<QString>(&against)) {
        printErr(QStringLiteral("kestrin-logview: %1").arg(*error));
        return 2;
    }
    // A report verifies itself: --verify with --report adds the verdict to a CSV.
    if (report)
        return kestrin::runReport(parser, readLocale, parser.value(locale), site.file);
    if (kestrin::wantsVerify(parser))
        return kestrin::runVerify(parser, readLocale, kestrin::journalFor(parser, site.file),
                                  std::get<kestrin::VerifyAgainst>(against));
    // 0 without a site file, which disables the sensor-count warnings in the CSV export and in the
    // window.
    const int siteSensors = site.file ? site.file->sensorCount() : 0;
    // The site's journal, which no output may replace either.
    const QString journal = kestrin::journalFor(parser, site.file);
    // The CSV header takes the bare names, and only with --names; the picture and the window take
    // labels.
    if (parser.isSet(csv))
        return exportCsv(logs.first(), journal, parser.value(out), readLocale,
                         parser.isSet(names) ? siteNames(site.file, false) : QStringList(), siteSensors,
                         calibrations(site.file), parser.isSet(raw));
    if (png) {
        // Each side takes 2 to 5 digits; e.g. "1200x700" gives QSize(1200, 700), while "1200X700"
        // or "1200x7" is refused.
        static const QRegularExpression wxh(QStringLiteral("^(\\d{2,5})x(\\d{2,5})$"));
        const auto m = wxh.match(parser.value(size));
        if (!m.hasMatch()) {
            printErr(QStringLiteral("kestrin-logview: --size wants WxH, e.g. 1200x700"));
            return 2;
        }
        return drawPng(logs.first(), journal, parser.value(pngOption), QSize(m.captured(1).toInt(), m.captured(2).toInt()),
                       readLocale, siteNames(site.file, true), calibrations(site.file), parser.isSet(raw));
    }

    // Without a site file the window gets empty names and calibrations, so the readings are shown
    // as logged.
    kestrin::LogViewWindow window(readLocale);
    window.setSensorNames(siteNames(site.file, true), siteSensors);
    window.setCorrection(calibrations(site.file), parser.isSet(raw));
    // ReportActions is a QObject child of the window, made with the window as parent, so findChild
    // can reach it; if the window holds none, site and journal are simply not passed on.
    if (auto *reports = window.findChild<kestrin::ReportActions *>()) {
        reports->setSite(site.file);
        reports->setJournal(journal, std::get<kestrin::VerifyAgainst>(against));
    }
    // The bridge of the site, asked the way kestrin-bridge ack asks it.
    const kestrin::SiteFile siteOrBuiltIn = site.file.value_or(kestrin::SiteFile());
    const QString siteId = siteOrBuiltIn.bridgeSiteId(QStringLiteral(KESTRIN_PACKAGE_SITE));
    // The result is either a ControlPath or an error text. The watch is built either way: with the
    // path and an empty error, or with an empty path and the reason.
    const auto control = kestrin::ControlPath::resolve(siteId, siteOrBuiltIn.bridge.control,
                                                       siteOrBuiltIn.bridge.controlGroup);
    const auto *controlPath = std::get_if<kestrin::ControlPath>(&control);
    kestrin::AlarmWatch watch(controlPath ? controlPath->path() : QString(), siteId,
                              controlPath ? QString() : std::get<QString>(control));
    // The alarms are added to the window before the watch starts, and --alarms asks for the panel
    // to be shown and focused.
    window.addAlarms(watch, parser.isSet(alarms));
    watch.start();
    window.show();
    // The log is opened only after the window is shown.
    if (!logs.isEmpty())
        window.openLog(logs.first());
    // window and watch live on main's stack, so both stay valid for the whole event loop.
    return QApplication::exec();
}
