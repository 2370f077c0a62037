/*
 * Runs the report and verify actions for a log window. Each action gets the log's path from the
 * Source callbacks when it runs and asks for options or a journal. The slow file work runs on a
 * worker thread through aside() while the window's event loop keeps going. The action then
 * previews, prints or saves the result. print and exportReport both go through options() and then
 * prepare(), which joins the file's digest and seal check to a Report built from the in-memory
 * LogSeries. m_series is held by reference, so the series has to outlive this object. setSite and
 * setJournal feed the state that prepare and verify read.
 */
#include "reportactions.h"

#include "journalkey.h"
#include "localepaper.h"
#include "logseries.h"
#include "logverifier.h"
#include "outputfile.h"
#include "reportbuilder.h"
#include "reportcsvwriter.h"
#include "reportfile.h"
#include "reportoptionsdialog.h"
#include "reportpainter.h"
#include "reportverifier.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QThread>

#include <functional>

namespace kestrin {

namespace {

// Times are UTC seconds and offsetAt gives the record's offset, so their sum read as UTC gives the
// local calendar date; e.g. 23:30 UTC with an offset of +3600 falls on the next day.
QDate localDate(const LogSeries &series, qsizetype i)
{
    return QDateTime::fromSecsSinceEpoch(series.times()[i] + series.offsetAt(i), Qt::UTC).date();
}

// Seconds of reading a year of log: on a thread of its own, while the window
// goes on following the log; a progress dialog when it takes a while.
void aside(QWidget *window, const QString &label, const std::function<void()> &work)
{
    QProgressDialog progress(label, QString(), 0, 0, window);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    QEventLoop wait;
    std::unique_ptr<QThread> worker(QThread::create(work));
    // finished is emitted on the worker and reaches this thread as a queued call, so even a worker
    // that ends before exec() starts still quits the loop.
    QObject::connect(worker.get(), &QThread::finished, &wait, &QEventLoop::quit);
    worker->start();
    wait.exec();
    // Waiting for the thread to fully end before the unique_ptr destroys it; since aside returns
    // only then, the caller's locals captured by reference in work stay valid throughout.
    worker->wait();
}

} // namespace

// The window is the QObject parent, so this object goes with the window and can be found among its
// children.
ReportActions::ReportActions(const LogSeries &series, const QLocale &locale, Source source, QWidget *window)
    : QObject(window)
    , m_series(series)
    , m_locale(locale)
    , m_source(std::move(source))
    , m_window(window)
{
}

void ReportActions::addTo(QMenu *menu)
{
    QAction *print = menu->addAction(tr("&Print Report..."), this, &ReportActions::print);
    print->setShortcut(QKeySequence::Print);
    menu->addAction(tr("&Export Report..."), this, &ReportActions::exportReport);
    menu->addAction(tr("&Verify..."), this, &ReportActions::verify);
}

// A journal already known and present is returned without asking. Otherwise a file dialog opens at
// the known path or the log's folder; cancelling returns empty and keeps m_journal, while a choice
// is kept for the next call.
QString ReportActions::journal()
{
    if (!m_journal.isEmpty() && QFileInfo::exists(m_journal))
        return m_journal;
    const QString start = m_journal.isEmpty() ? QFileInfo(m_source.path()).absolutePath() : m_journal;
    const QString chosen = QFileDialog::getOpenFileName(
        m_window, tr("The Journal of %1").arg(QFileInfo(m_source.path()).fileName()), start,
        tr("Journals (*.journal);;All files (*)"));
    if (!chosen.isEmpty())
        m_journal = chosen;
    return chosen;
}

void ReportActions::verify()
{
    // Empty when the window has no log open, and then nothing happens.
    const QString path = m_source.path();
    if (path.isEmpty())
        return;
    const QString journal = this->journal();
    if (journal.isEmpty())
        return;
    Verdict verdict;
    aside(m_window, tr("Checking %1 against its seals...").arg(QFileInfo(path).fileName()),
          [&] { verdict = LogVerifier::verify(path, journal, m_against, m_locale, QLocale::system()); });
    // The message depends on status and the key: status 0 with a pinned key is the only
    // Information case, unpinned is a warning, 1 means changed, and any other value means
    // unreadable or not this log's journal.
    const bool pinned = !verdict.keyFrom.isEmpty();
    QMessageBox box(verdict.status == 0 && pinned ? QMessageBox::Information : QMessageBox::Warning, tr("Verify"),
                    verdict.status == 0 && pinned ? tr("The log is what was sealed, signed by the key %1.")
                                                        .arg(JournalKey::shortForm(verdict.key))
                    : verdict.status == 0 ? tr("The log matches its seals, but they are signed by an unpinned key, %1: "
                                               "nothing shows it is the site's.")
                                                .arg(JournalKey::shortForm(verdict.key))
                    : verdict.status == 1 ? tr("The log or its journal was changed, or cannot be shown to be intact.")
                                          : tr("The log or its journal cannot be read, or the journal is not this log's."),
                    QMessageBox::Close, m_window);
    box.setInformativeText(verdict.lines.join(u'\n'));
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
}

std::unique_ptr<ReportOptionsDialog> ReportActions::options()
{
    // Without records there is no date range, so the dialog is refused. The first and last
    // records' local dates bound the range it offers.
    if (m_series.size() == 0) {
        QMessageBox::information(m_window, tr("Report"), tr("The log has no records to report yet."));
        return nullptr;
    }
    return std::make_unique<ReportOptionsDialog>(localDate(m_series, 0), localDate(m_series, m_series.size() - 1),
                                                 m_locale, m_window);
}

std::optional<Report> ReportActions::prepare(const ReportOptionsDialog &options)
{
    // The log read twice aside: for its SHA-256, and against its seals (the
    // same check as --verify). The window's records are read only here.
    const QString path = m_source.path();
    // prepare uses m_journal as it stands and never asks through journal(), so printing or
    // exporting does not stop for a missing journal.
    ReportFile::Digest digest;
    ReportVerifier::Outcome sealed;
    aside(m_window, tr("Working out the SHA-256 of %1 and checking its seals...").arg(QFileInfo(path).fileName()), [&] {
        digest = ReportFile::digest(path);
        sealed = ReportVerifier::verifyLog(path, m_journal, m_against, m_locale);
    });
    if (digest.sha256.isEmpty()) {
        QMessageBox::warning(m_window, tr("Report"), tr("%1 cannot be read for its SHA-256.").arg(QDir::toNativeSeparators(path)));
        return std::nullopt;
    }

    // Periods follow the system time zone, and weeks start on the locale's first day of the week.
    const PeriodSplitter splitter(QTimeZone::systemTimeZone(), m_locale.firstDayOfWeek());
    // The build runs on the GUI thread, so only a wait cursor shows it is busy.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Report report = ReportBuilder(splitter).build(m_series, m_site, options.period(), options.from(), options.to(),
                                                  m_series.faults());
    QApplication::restoreOverrideCursor();
    report.source.fileName = QFileInfo(path).fileName();
    report.source.sha256 = digest.sha256;
    report.source.bytes = digest.bytes;
    // Taken from the window at this moment, so it counts the lines skipped so far.
    report.source.linesSkipped = m_source.linesSkipped();
    report.source.made = QDateTime::currentDateTime();
    // With no periods there is no range to verify, and the verification is left unset.
    if (!report.periods.isEmpty())
        report.source.verification = ReportVerifier::forRange(sealed, m_series, report.periods.front().period.startUtc,
                                                              report.periods.back().period.endUtc, splitter);
    return report;
}

std::optional<QString> ReportActions::overwrites(const QString &path) const
{
    return OutputFile(path).overwritesLogOrJournal(m_source.path(), m_journal);
}

QPageSize ReportActions::paper() const
{
    // The environment's paper (LC_PAPER) unless the log's locale was chosen.
    return LocalePaper::forLocale(m_locale == QLocale::system() ? QString() : m_locale.name(), m_locale);
}

void ReportActions::print()
{
    const auto dialog = options();
    if (!dialog || dialog->exec() != QDialog::Accepted)
        return;
    const auto report = prepare(*dialog);
    if (!report)
        return;
    // Margins of 15 mm on each side, on the paper chosen by paper().
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(paper());
    printer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    // The print dialog offers the document's name for a PDF file.
    printer.setDocName(QFileInfo(report->source.fileName).completeBaseName() + QStringLiteral("-report"));
    QPrintPreviewDialog preview(&printer, m_window);
    preview.setWindowTitle(tr("Print Report"));
    // The lambda captures report and preview by reference; it only runs inside preview.exec(),
    // while both are alive.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [&](QPrinter *target) {
        // "Print to File" names its file in the print dialog. The file is
        // opened only when painting begins, so a refusal leaves it whole.
        if (target->outputFormat() == QPrinter::PdfFormat && !target->outputFileName().isEmpty()) {
            // Returning without painting after the file name is cleared means nothing is written
            // over the log or journal.
            if (const auto error = overwrites(target->outputFileName())) {
                target->setOutputFileName(QString());
                QMessageBox::warning(&preview, tr("Print Report"), tr("Cannot print the report:\n%1").arg(*error));
                return;
            }
        }
        ReportPainter(*report, m_locale).paint(*target);
    });
    preview.exec();
}

void ReportActions::exportReport()
{
    const auto dialog = options();
    if (!dialog || dialog->exec() != QDialog::Accepted)
        return;
    const QString pdfFilter = tr("PDF for people (*.pdf)"), csvFilter = tr("CSV for machines (*.csv)");
    QString filter = pdfFilter;
    const QString base = QFileInfo(m_source.path()).completeBaseName();
    QString path = QFileDialog::getSaveFileName(m_window, tr("Export Report"),
                                                QFileInfo(m_source.path()).absoluteDir().filePath(base + QStringLiteral("-report.pdf")),
                                                pdfFilter + QStringLiteral(";;") + csvFilter, &filter);
    if (path.isEmpty())
        return;
    // Checked before prepare(), so a refused path costs no hashing or seal check.
    if (const auto error = overwrites(path)) {
        QMessageBox::warning(m_window, tr("Export Report"), tr("Cannot write the report:\n%1").arg(*error));
        return;
    }
    // Either the CSV filter or a .csv ending picks CSV; e.g. "week.CSV" saved under the PDF filter
    // is still written as CSV.
    const bool csv = filter == csvFilter || path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive);
    const auto report = prepare(*dialog);
    if (!report)
        return;
    // The whole document is built in memory and handed to save() in one call, whose error is
    // shown.
    const QByteArray bytes = csv ? ReportCsvWriter::write(*report) : ReportFile::pdf(*report, m_locale, paper());
    if (const auto error = ReportFile::save(path, bytes))
        QMessageBox::warning(m_window, tr("Export Report"), tr("Cannot write the report:\n%1").arg(*error));
}

} // namespace kestrin
