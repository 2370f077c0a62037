/*
 * Shows one log at a time in a chart, a per-sensor figures table and a notices list. openLog
 * starts a LogFollower on m_thread; its queued signals pass only while their load number is
 * current. Batches go through the ReadingCorrector, whose callback appends them to m_series. Once
 * the reader catches up, keep() saves the series to the SeriesCache on a std::thread, and batches
 * arriving meanwhile wait in m_waiting until kept() replays them. closeLog() must run before any
 * new opening, because its load increment is what silences the old reader.
 */
#include "logviewwindow.h"

#include "alarmspanel.h"
#include "alarmwatch.h"
#include "linelegend.h"
#include "logchartview.h"
#include "logfollower.h"
#include "reportactions.h"
#include "numberformat.h"
#include "localeformats.h"
#include "reporttext.h"

#include <algorithm>

#include <QApplication>
#include <QDateTime>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace kestrin {

namespace {

// MaxSkippedShown caps both the skipped lines kept in m_skipped and the fault lines listed in the
// notices.
constexpr int MaxRecent = 8;
constexpr int MaxSkippedShown = 1000;
// A log shorter than this is read again faster than its summary is kept.
constexpr qint64 KeepFromBytes = 1 << 20;

// QSettings key holding the recent-file list, newest first.
const QString recentKey = QStringLiteral("RecentFiles");

// What a log's summary depends on besides the log and the time zone: how
// its lines are read and its readings corrected.
QByteArray readingSettings(const QLocale &locale, const std::vector<Calibration> &calibrations, bool raw)
{
    // Each calibration adds " |" even when it has no offset and no points, so later sensors keep
    // their place in the key. Numbers use 'g' with 17 digits, which round-trips a double, so two
    // corrections that differ only slightly never share a cache entry.
    QByteArray out = locale.name().toUtf8() + (raw ? " raw" : " corrected");
    for (const Calibration &c : calibrations) {
        out += " |";
        if (const auto offset = c.offsetApplied())
            out += " offset " + QByteArray::number(*offset, 'g', 17);
        for (const Calibration::Point &p : c.pointList())
            out += ' ' + QByteArray::number(p.reference, 'g', 17) + ':' + QByteArray::number(p.reading, 'g', 17);
    }
    return out;
}

} // namespace

// m_series is declared before m_chart, so it is constructed by the time the chart takes a
// reference to it.
LogViewWindow::LogViewWindow(const QLocale &locale, QWidget *parent)
    : QMainWindow(parent)
    , m_locale(locale)
    , m_chart(new LogChartView(m_series, locale))
    , m_hover(new QLabel)
    , m_figures(new QTableWidget(0, 6))
    , m_notices(new QListWidget)
    , m_progress(new QProgressBar)
{
    setWindowTitle(tr("Kestrin-3 Log Viewer"));
    setAcceptDrops(true);
    resize(1200, 800);

    QMenu *file = menuBar()->addMenu(tr("&File"));
    file->addAction(tr("&Open..."), QKeySequence::Open, this, &LogViewWindow::chooseLog);
    m_recent = file->addMenu(tr("Open &Recent"));
    file->addSeparator();
    // Both lambdas are read when a report is made, so they give the current path and the described
    // plus undescribed skip count, not the values at construction.
    const ReportActions::Source source{[this] { return m_path; },
                                       [this] { return qint64(m_skipped.size()) + m_moreSkipped; }};
    (new ReportActions(m_series, m_locale, source, this))->addTo(file);
    file->addSeparator();
    file->addAction(tr("E&xit"), QKeySequence::Quit, this, &QWidget::close);
    // Kept so that addAlarms can add its entry to this menu later.
    QMenu *view = m_view = menuBar()->addMenu(tr("&View"));
    QAction *reset = view->addAction(tr("&Reset View"), this, [this] { m_chart->resetView(); });
    reset->setShortcut(Qt::Key_Home);
    // Home on the chart only: in the table it goes to the first cell.
    reset->setShortcutContext(Qt::WidgetShortcut);
    // A WidgetShortcut only fires while the widget holding the action has the focus, so the action
    // must be added to the chart itself.
    m_chart->addAction(reset);
    QToolBar *tools = addToolBar(tr("View"));
    tools->setObjectName(QStringLiteral("viewTools"));
    tools->addAction(reset);
    // Needs m_recent, which is created just above.
    rebuildRecent();

    m_hover->setTextInteractionFlags(Qt::TextSelectableByMouse);
    resetHover();
    connect(m_chart, &LogChartView::hovered, m_hover, &QLabel::setText);

    // The chart's own legend cannot take the focus; this one can.
    m_chart->chart()->legend()->hide();
    auto *legend = new LineLegend(m_chart);
    m_figures->setAccessibleName(tr("Figures by sensor"));
    m_notices->setAccessibleName(tr("Notices"));
    m_figures->setHorizontalHeaderLabels(
        {tr("Sensor"), tr("Minimum"), tr("Maximum"), tr("Mean"), tr("Last"), tr("Records")});
    m_figures->verticalHeader()->setVisible(false);
    m_figures->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table; the arrows go from cell to cell.
    m_figures->setTabKeyNavigation(false);
    m_figures->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // A site's sensor names are read whole.
    m_figures->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_figures->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);

    auto *top = new QWidget;
    auto *topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    auto *chartRow = new QHBoxLayout;
    chartRow->addWidget(m_chart, 1);
    chartRow->addWidget(legend);
    topLayout->addLayout(chartRow, 1);
    topLayout->addWidget(m_hover);
    auto *bottom = new QSplitter(Qt::Horizontal);
    bottom->addWidget(m_figures);
    bottom->addWidget(m_notices);
    bottom->setStretchFactor(0, 3);
    bottom->setStretchFactor(1, 2);
    auto *split = new QSplitter(Qt::Vertical);
    split->addWidget(top);
    split->addWidget(bottom);
    // Room for the table's eleven rows below the chart.
    split->setSizes({470, fontMetrics().height() * 15 + 40});
    setCentralWidget(split);
    // Chart, its legend (which puts itself after the chart), table, notices.
    setTabOrder(m_chart, m_figures);
    setTabOrder(m_figures, m_notices);

    m_progress->setMaximumWidth(240);
    m_progress->hide();
    statusBar()->addPermanentWidget(m_progress);
    m_thread.setObjectName(QStringLiteral("log reader"));
    // The reader thread runs for the window's whole life; each LogFollower is moved onto it in
    // openLog.
    m_thread.start();
    // Until setCorrection is called the cache key describes uncorrected-off, no-calibration
    // reading. No corrector exists yet; openLog creates one.
    m_cache = std::make_shared<const SeriesCache>(SeriesCache::defaultFolder(), readingSettings(m_locale, {}, false));
}

LogViewWindow::~LogViewWindow()
{
    // closeLog stops the reader and joins any keeper thread before the reader thread is quit and
    // waited for.
    closeLog();
    m_thread.quit();
    m_thread.wait();
}

void LogViewWindow::setSensorNames(const QStringList &labels, int siteSensors)
{
    m_siteSensors = siteSensors;
    m_chart->setSensorNames(labels);
    // Clearing the signature forces refreshNotices to rebuild, since the calibration notice names
    // sensors and the counts alone would not change.
    m_noticeSignature.clear();
    refreshFigures();
    refreshNotices();
}

void LogViewWindow::addAlarms(AlarmWatch &watch, bool open)
{
    auto *panel = new AlarmsPanel(watch, m_locale);
    auto *dock = new QDockWidget(tr("Alarms"), this);
    dock->setObjectName(QStringLiteral("alarms"));
    dock->setAccessibleName(tr("Alarms"));
    dock->setWidget(panel);
    dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    addDockWidget(Qt::BottomDockWidgetArea, dock);
    // Opened by hand (or by --alarms) it stays, and says why it has no list;
    // else it comes and goes with the bridge.
    auto reveal = [dock, panel] {
        dock->setProperty("kept", true);
        dock->show();
        dock->raise();
        panel->takeFocus();
    };
    QAction *show = m_view->addAction(tr("&Alarms"), this, reveal);
    show->setShortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_A);
    dock->hide();
    if (open)
        QTimer::singleShot(0, panel, reveal);
    // Running shows the dock; any other state hides it unless the user opened it with reveal.
    connect(&watch, &AlarmWatch::changed, dock, [dock, &watch] {
        if (watch.state() == AlarmWatch::State::Running)
            dock->show();
        else if (!dock->property("kept").toBool())
            dock->hide();
    });
}

void LogViewWindow::setCorrection(std::vector<Calibration> calibrations, bool raw)
{
    m_calibrations = std::move(calibrations);
    m_raw = raw;
    // A new cache whose key includes the calibrations, so a summary saved under other corrections
    // is never restored for these. A log already being read keeps the cache it was given.
    m_cache = std::make_shared<const SeriesCache>(SeriesCache::defaultFolder(), readingSettings(m_locale, m_calibrations, m_raw));
    startCorrector();
}

void LogViewWindow::startCorrector()
{
    // The corrector may hold records back and pass them on later, so the series and the resume
    // position are updated only in this callback, not where batches are pushed.
    m_corrector = std::make_unique<ReadingCorrector>(m_calibrations, m_raw, [this](const LogBatch &batch) {
        m_series.append(batch);
        m_series.addFaults(m_corrector->faults());
        // Where reading could go on from after these records, if anywhere.
        m_passedTo = batch.endsAt;
        // A batch without endsAt leaves both the position and the fault rule's state as they were,
        // so the cache never records a place reading cannot resume from.
        if (m_passedTo)
            m_passedBefore = m_corrector->passedBefore();
    });
}

void LogViewWindow::restore(const std::shared_ptr<SeriesCache::Kept> &kept)
{
    // The kept series replaces whatever was there; the fresh corrector is resumed with its record
    // count, faults and the saved fault-rule state, so later batches are judged as if the log had
    // been read from the start.
    m_series = std::move(kept->series);
    startCorrector();
    m_corrector->resume(m_series.size(), m_series.faults(), kept->before);
    m_skipped = std::move(kept->problems);
    m_moreSkipped = kept->position.undescribed;
    m_passedTo = kept->position;
    m_passedBefore = kept->before;
    // Remembered so keep() can tell how much has been read since.
    m_restoredTo = kept->position.offset;
    Q_EMIT restored(m_series.size());
}

void LogViewWindow::keep()
{
    // Worth it for a log that takes a while to read, and again once much
    // was added to what was kept.
    if (!m_cache || !m_passedTo || m_passedTo->offset < KeepFromBytes
        || (m_restoredTo >= 0 && m_passedTo->offset - m_restoredTo < m_restoredTo / 16))
        return;
    // Any earlier save is stopped and joined first, so only one keeper thread exists at a time.
    stopKeeping();
    // Only the problems the reader had described by the saved position go with it; min guards
    // against that count exceeding the capped m_skipped.
    const std::vector<LogProblem> problems(m_skipped.begin(),
                                           m_skipped.begin() + qsizetype(std::min<qint64>(m_skipped.size(), m_passedTo->problems)));
    m_keeping = true;
    m_stopKeeping = false;
    const quint64 load = m_load;
    // beginSaving runs here on the GUI thread, before the thread starts; the thread then only
    // calls save. The cache is held by its own shared_ptr, so replacing m_cache meanwhile does not
    // free it. m_stopKeeping lets stopKeeping cut the save short.
    m_keeper = std::thread([this, cache = m_cache, saving = m_cache->beginSaving(m_path, m_series, *m_passedTo, m_passedBefore, problems), load] {
        cache->save(saving, m_stopKeeping);
        // Back on the GUI thread; a save that finishes after another log was opened does not call
        // kept.
        QMetaObject::invokeMethod(this, [this, load] {
            if (load == m_load)
                kept();
        }, Qt::QueuedConnection);
    });
}

void LogViewWindow::kept()
{
    // The keeper has finished by now; joining releases the thread.
    if (m_keeper.joinable())
        m_keeper.join();
    m_keeping = false;
    // The next keep() measures growth from the offset just saved.
    m_restoredTo = m_passedTo ? m_passedTo->offset : m_restoredTo;
    // Taken out before replaying: with m_keeping now false, take hands each waiting batch to the
    // corrector in arrival order.
    const std::vector<LogBatchPtr> waiting = std::exchange(m_waiting, {});
    for (const LogBatchPtr &batch : waiting)
        take(batch);
}

void LogViewWindow::stopKeeping()
{
    // Batches held while saving are dropped here; every caller also clears or replaces the series
    // state they belonged to.
    m_stopKeeping = true;
    if (m_keeper.joinable())
        m_keeper.join();
    m_keeping = false;
    m_waiting.clear();
}

void LogViewWindow::closeLog()
{
    // The reader may be in the middle of a large file: it is told to stop
    // and left to end on its own thread, and whatever it already sent is
    // dropped by its load number, never merged into the next log.
    ++m_load;
    stopKeeping();
    if (m_follower) {
        // Disconnected first so nothing more reaches this window; the stop request is made
        // directly, then stop is queued to run on the reader's own thread before the follower is
        // deleted there.
        m_follower->disconnect(this);
        m_follower->requestStop();
        QMetaObject::invokeMethod(m_follower, &LogFollower::stop);
        m_follower->deleteLater();
        m_follower = nullptr;
    }
}

void LogViewWindow::openLog(const QString &path)
{
    closeLog();
    m_path = path;
    m_series.clear();
    startCorrector();
    m_skipped.clear();
    m_moreSkipped = 0;
    m_noticeSignature.clear();
    m_error.clear();
    m_loaded = false;
    m_passedTo.reset();
    // -1: nothing has been restored or saved for this opening yet.
    m_restoredTo = -1;
    m_chart->setLogName(QFileInfo(path).fileName());
    // Clears the previous log's lines and range from the chart at once.
    m_chart->dataChanged(false);
    resetHover();
    refreshFigures();
    refreshNotices();
    setWindowTitle(tr("%1 - Kestrin-3 Log Viewer").arg(QFileInfo(path).fileName()));
    statusBar()->showMessage(tr("Reading %1").arg(path));
    m_progress->setRange(0, 1000);
    m_progress->setValue(0);
    m_progress->show();
    addRecent(QFileInfo(path).absoluteFilePath());

    const quint64 load = m_load;
    auto current = [this, load] { return load == m_load; };
    // Created without a parent, which moveToThread requires.
    m_follower = new LogFollower(path, m_locale);
    m_follower->setCache(m_cache);
    m_follower->moveToThread(&m_thread);
    connect(m_follower, &LogFollower::restored, this, [this, current](const std::shared_ptr<SeriesCache::Kept> &kept) {
        if (current())
            restore(kept);
    });
    connect(m_follower, &LogFollower::batchRead, this, [this, current](const LogBatchPtr &batch) {
        if (current())
            take(batch);
    });
    connect(m_follower, &LogFollower::progress, this, [this, current](qint64 done, qint64 total) {
        // The bar counts thousandths of the file; a zero total shows it full.
        if (current())
            m_progress->setValue(total > 0 ? int(done * 1000 / total) : 1000);
    });
    connect(m_follower, &LogFollower::caughtUp, this, [this, current](qint64 records) {
        if (current())
            caughtUp(records);
    });
    connect(m_follower, &LogFollower::restarted, this, [this, current] {
        if (current())
            restarted();
    });
    connect(m_follower, &LogFollower::moreSkipped, this, [this, current](qint64 count) {
        if (current())
            m_moreSkipped = count;
    });
    connect(m_follower, &LogFollower::failed, this, [this, current](const QString &reason) {
        if (current())
            failed(reason);
    });
    // Queued, so start runs on the reader thread.
    QMetaObject::invokeMethod(m_follower, &LogFollower::start);
}

void LogViewWindow::take(const LogBatchPtr &batch)
{
    // A save reads m_series, so while it runs the series must stay as it is; batches queue and
    // kept() replays them.
    if (m_keeping) {
        m_waiting.push_back(batch);
        return;
    }
    // Room for the whole file at once, judged from the first piece: a
    // year's log is then read without its columns moving.
    if (m_series.size() == 0 && batch->size() > 0 && batch->fileOffset > 0 && batch->fileSize > batch->fileOffset)
        m_series.reserve(qsizetype(double(batch->size()) * double(batch->fileSize) / double(batch->fileOffset) * 1.01) + 1024);
    // A run of 85 °C waits for the reading after it, which says whether it
    // was a power-on answer.
    m_corrector->push(*batch);
    // Beyond MaxSkippedShown the problems are dropped here; the reader's moreSkipped count covers
    // them.
    for (const LogProblem &p : batch->problems) {
        if (m_skipped.size() < MaxSkippedShown)
            m_skipped.push_back(p);
    }
    // While the file loads the chart waits; afterwards each new record shows
    // at once, with several arriving together drawn once.
    if (m_loaded && !m_refreshPending) {
        // The flag makes several batches in one pass of the event loop share a single zero-delay
        // refresh.
        m_refreshPending = true;
        QTimer::singleShot(0, this, [this] {
            m_refreshPending = false;
            refresh();
        });
    }
}

void LogViewWindow::caughtUp(qint64 records)
{
    m_progress->hide();
    m_loaded = true;
    // false: the view is reset to the whole log once it has all been read.
    m_chart->dataChanged(false);
    refreshFigures();
    refreshNotices();
    showCount();
    Q_EMIT chartShown(records);
    // Saving starts only after the first full read.
    keep();
}

void LogViewWindow::restarted()
{
    // Same reset as openLog, but the follower and load number stay, since the same reader goes on
    // reading.
    stopKeeping();
    m_passedTo.reset();
    m_restoredTo = -1;
    m_series.clear();
    startCorrector();
    m_skipped.clear();
    m_moreSkipped = 0;
    m_noticeSignature.clear();
    m_error.clear();
    m_loaded = false;
    // The old log's lines, range, readout and figures go at once, not when
    // the new one has been read.
    m_chart->dataChanged(false);
    resetHover();
    refreshFigures();
    refreshNotices();
    m_progress->setValue(0);
    m_progress->show();
    statusBar()->showMessage(tr("%1 was truncated or replaced; reading it again").arg(m_path));
}

void LogViewWindow::resetHover()
{
    m_hover->setText(tr("Point at the chart, or move its cursor with Left and Right, to see the time and every value."));
}

void LogViewWindow::failed(const QString &reason)
{
    m_error = reason;
    m_progress->hide();
    statusBar()->showMessage(reason);
    refreshNotices();
}

void LogViewWindow::refresh()
{
    // true keeps the user's time range while records are added.
    m_chart->dataChanged(true);
    refreshFigures();
    refreshNotices();
    showCount();
}

void LogViewWindow::showCount()
{
    // The count in the title lets a glance at the task bar say the log grows.
    setWindowTitle((m_corrector && m_corrector->corrects() ? tr("%1 (%2 records, corrected) - Kestrin-3 Log Viewer")
                                                           : tr("%1 (%2 records) - Kestrin-3 Log Viewer"))
                       .arg(QFileInfo(m_path).fileName(), m_locale.toString(qlonglong(m_series.size()))));
    // An error replaces the count only while no record was read.
    if (m_series.size() == 0 && !m_error.isEmpty())
        statusBar()->showMessage(m_error);
    else
        statusBar()->showMessage(tr("%1: %2 records; following the file").arg(m_path).arg(m_series.size()));
}

void LogViewWindow::refreshFigures()
{
    // Rows follow the sensor count; each cell is a new item on every refresh.
    m_figures->setRowCount(m_series.sensors());
    auto cell = [this](int row, int column, const QString &text) {
        auto *item = new QTableWidgetItem(text);
        item->setTextAlignment(column == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignRight | Qt::AlignVCenter);
        m_figures->setItem(row, column, item);
    };
    for (int s = 0; s < m_series.sensors(); ++s) {
        const LogSeries::SensorFigures f = m_series.figures(s);
        cell(s, 0, m_chart->sensorName(s));
        // Columns 1 to 4 get a dash and the count shows 0.
        if (f.records == 0) { // only in records that do not carry it
            for (int column = 1; column < 5; ++column)
                cell(s, column, QStringLiteral("–"));
            cell(s, 5, m_locale.toString(0));
            continue;
        }
        cell(s, 1, NumberFormat::displayText(f.minimum, m_locale));
        cell(s, 2, NumberFormat::displayText(f.maximum, m_locale));
        // The mean always has three decimals; the other values use NumberFormat.
        cell(s, 3, m_locale.toString(f.mean, 'f', 3));
        cell(s, 4, NumberFormat::displayText(f.last, m_locale));
        cell(s, 5, m_locale.toString(f.records));
    }
}

void LogViewWindow::refreshNotices()
{
    const QString format = LocaleFormats::shortDateFourDigitYear(m_locale) + u' ' + LocaleFormats::timeWithSeconds(m_locale);
    auto when = [&](qint64 utc) { return m_locale.toString(QDateTime::fromSecsSinceEpoch(utc), format); };
    const QList<LogSeries::Gap> gaps = m_series.gaps();
    const QList<LogSeries::FlatRun> runs = m_series.flatRuns();
    // A followed log changes the list only now and then: rebuild it then.
    const qsizetype open = std::count_if(runs.begin(), runs.end(), [](const LogSeries::FlatRun &r) { return r.open; });
    const QList<qint64> signature{gaps.size(),           runs.size(),   open,      qint64(m_skipped.size()),
                                  m_moreSkipped,         m_error.size(), m_loaded, m_series.sensors(),
                                  m_series.clockSteps().size(), m_series.stretches().size(),
                                  qint64(m_series.faults().size())};
    if (signature == m_noticeSignature)
        return;
    m_noticeSignature = signature;
    m_notices->clear();
    // Order: error, sensor-count mismatch, corrections, faults, rebuilds, clock steps, gaps, flat
    // runs, skipped lines.
    if (!m_error.isEmpty())
        m_notices->addItem(m_error);
    // Shown all the same: the names go by number as far as they reach.
    if (m_siteSensors > 0 && m_series.sensors() > 0 && m_series.sensors() != m_siteSensors)
        m_notices->addItem(tr("The site file names %1 sensors, but this log's records have %2 readings: "
                              "the log is not from this site's build, or the site file changed.")
                               .arg(m_siteSensors)
                               .arg(m_series.sensors()));
    if (m_corrector && m_corrector->corrects()) {
        QStringList how;
        // Only sensors whose calibration is not none are listed.
        for (std::size_t s = 0; s < m_calibrations.size(); ++s)
            if (!m_calibrations[s].isNone())
                how << tr("%1: %2").arg(m_chart->sensorName(int(s)), m_calibrations[s].text(m_locale));
        m_notices->addItem(tr("Readings corrected by the site file's calibration (%1); --raw shows them as logged.")
                               .arg(how.join(QStringLiteral("; "))));
    }
    const std::vector<ReadingCorrector::Fault> &faults = m_series.faults();
    // Sensor numbers are shown from 1; at most MaxSkippedShown faults are listed, the rest summed
    // in one line.
    for (std::size_t k = 0; k < faults.size() && k < std::size_t(MaxSkippedShown); ++k) {
        const ReadingCorrector::Fault &f = faults[k];
        const QString value = NumberFormat::displayText(f.logged, m_locale);
        m_notices->addItem(f.kind == ReadingFaults::Fault::PowerOn
                               ? tr("Line %1: sensor %2 read %3 at %4, its power-on value, not a measurement: left out")
                                     .arg(f.line).arg(f.sensor + 1).arg(value, when(f.utc))
                               : tr("Line %1: sensor %2 read %3 at %4, beyond -55 to 125 °C: left out")
                                     .arg(f.line).arg(f.sensor + 1).arg(value, when(f.utc)));
    }
    if (faults.size() > std::size_t(MaxSkippedShown))
        m_notices->addItem(tr("%1 more readings left out as faults.").arg(faults.size() - std::size_t(MaxSkippedShown)));
    for (const LogSeries::Stretch &st : m_series.stretches())
        m_notices->addItem(tr("From %1 (line %2) the records have %3 readings, %4 before: the logger was rebuilt")
                               .arg(when(st.utc))
                               .arg(st.change.line)
                               .arg(st.change.readings)
                               .arg(st.change.readingsBefore));
    for (const LogSeries::ClockStep &c : m_series.clockSteps())
        m_notices->addItem(tr("The clock went back %1: from %2 to %3; these times come twice in the log")
                               .arg(ReportText(m_locale).duration(c.back()), when(c.from), when(c.to)));
    for (const LogSeries::Gap &g : gaps)
        m_notices->addItem(tr("Gap: no records from %1 to %2").arg(when(g.from), when(g.to)));
    for (const LogSeries::FlatRun &r : runs) {
        const QString value = NumberFormat::displayText(r.value, m_locale);
        m_notices->addItem(r.open ? tr("Sensor %1 has stayed at %2 since %3").arg(r.sensor + 1).arg(value, when(r.from))
                                  : tr("Sensor %1 stayed at %2 from %3 to %4")
                                        .arg(r.sensor + 1)
                                        .arg(value, when(r.from), when(r.to)));
    }
    // Already capped at MaxSkippedShown by take; m_moreSkipped counts the lines beyond.
    for (const LogProblem &p : m_skipped)
        m_notices->addItem(tr("Line %1 skipped: %2").arg(p.line).arg(p.reason));
    if (m_moreSkipped > 0)
        m_notices->addItem(tr("%1 more lines skipped; kestrin-logview --csv lists every one.").arg(m_moreSkipped));
    // Only once loading ends, so a log still being read is not called clean.
    if (m_notices->count() == 0 && m_loaded)
        m_notices->addItem(tr("No gaps, no flat runs, no skipped lines."));
}

void LogViewWindow::chooseLog()
{
    // Starts in the folder of the current log.
    const QString path = QFileDialog::getOpenFileName(this, tr("Open Log"), QFileInfo(m_path).absolutePath(),
                                                      tr("Logs (*.txt *.log);;All files (*)"));
    if (!path.isEmpty())
        openLog(path);
}

void LogViewWindow::addRecent(const QString &path)
{
    QSettings s;
    QStringList files = s.value(recentKey).toStringList();
    // Example: with eight files listed, opening a new one prepends it and drops the oldest;
    // reopening a listed file moves it to the top.
    files.removeAll(path);
    files.prepend(path);
    while (files.size() > MaxRecent)
        files.removeLast();
    s.setValue(recentKey, files);
    rebuildRecent();
}

void LogViewWindow::rebuildRecent()
{
    m_recent->clear();
    const QStringList files = QSettings().value(recentKey).toStringList();
    // Numbered for their access keys; an "&" in a path is no access key.
    for (int i = 0; i < int(files.size()); ++i) {
        const QString path = files.at(i);
        // A copy, since replace changes the string in place and the action must open the unchanged
        // path.
        QString text = path;
        m_recent->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(text.replace(u'&', QStringLiteral("&&"))), this,
                            [this, path] { openLog(path); });
    }
    // The menu is disabled while there are no recent files.
    m_recent->setEnabled(!files.isEmpty());
}

void LogViewWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // Any URL is accepted on entry; the drop opens only the first, and only if it is a local file.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void LogViewWindow::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty() && urls.first().isLocalFile()) {
        openLog(urls.first().toLocalFile());
        event->acceptProposedAction();
    }
}

} // namespace kestrin
