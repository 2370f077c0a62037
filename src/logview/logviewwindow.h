#pragma once

#include "logbatch.h"
#include "logseries.h"
#include "readingcorrector.h"
#include "seriescache.h"

#include <QLocale>
#include <QMainWindow>
#include <QThread>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class QLabel;
class QListWidget;
class QMenu;
class QProgressBar;
class QTableWidget;

namespace kestrin {

class AlarmWatch;
class LogChartView;
class LogFollower;

// The viewer's window: the chart, the per-sensor table, a list of what the
// user should notice (gaps, flat runs, lines that are no record). The log is
// read and followed on a thread of its own; the window only takes the
// records it is handed.
class LogViewWindow final : public QMainWindow
{
    Q_OBJECT

public:
    explicit LogViewWindow(const QLocale &locale, QWidget *parent = nullptr);
    ~LogViewWindow() override;

    void openLog(const QString &path);
    // The site file's labels by sensor ("1 Freezer 2"; empty where a sensor
    // has no name) and how many sensors it has (0: no site file).
    void setSensorNames(const QStringList &labels, int siteSensors);
    // The site's calibrations by sensor; with `raw` the readings as logged.
    // For the logs opened from now on.
    void setCorrection(std::vector<Calibration> calibrations, bool raw);
    LogChartView *chartView() const { return m_chart; }
    // The Alarms panel: shown while the site's bridge answers, or from the
    // start with the focus (`open`, kestrin-logview --alarms); View > Alarms
    // shows it and takes the keyboard there.
    void addAlarms(AlarmWatch &watch, bool open);
    const LogSeries &series() const { return m_series; }

Q_SIGNALS:
    // Everything the file held when it was opened is on the chart.
    void chartShown(qint64 records);
    // The first `records` came from what was kept of the log when it was
    // read before (SeriesCache), not from the log.
    void restored(qint64 records);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void closeLog();
    void take(const kestrin::LogBatchPtr &batch);
    void caughtUp(qint64 records);
    void restarted();
    void failed(const QString &reason);
    void refresh();
    void resetHover();
    void showCount();
    void refreshFigures();
    void refreshNotices();
    void startCorrector();
    void restore(const std::shared_ptr<kestrin::SeriesCache::Kept> &kept);
    // Keeps what was read in the cache, on a thread of its own; the records
    // that arrive meanwhile wait for it (the series stays as it is).
    void keep();
    void kept();
    void stopKeeping();
    void addRecent(const QString &path);
    void rebuildRecent();
    void chooseLog();

    QLocale m_locale;
    LogSeries m_series;
    LogChartView *m_chart;
    QLabel *m_hover;
    QTableWidget *m_figures;
    QListWidget *m_notices;
    QProgressBar *m_progress;
    QMenu *m_recent;
    QMenu *m_view;
    QThread m_thread;
    LogFollower *m_follower = nullptr;
    QString m_path;
    std::vector<LogProblem> m_skipped; // described, as the reader describes them
    qint64 m_moreSkipped = 0;
    QList<qint64> m_noticeSignature;
    QString m_error;
    bool m_loaded = false;
    bool m_refreshPending = false;
    int m_siteSensors = 0;
    std::vector<Calibration> m_calibrations;
    bool m_raw = false;
    std::unique_ptr<ReadingCorrector> m_corrector;
    quint64 m_load = 0; // which opening of a log the reader's signals belong to
    std::shared_ptr<const SeriesCache> m_cache;
    // Where the reader stood after the last records passed on to the series,
    // and the fault rule's state then: what the cache keeps.
    std::optional<LogPosition> m_passedTo;
    std::vector<std::optional<float>> m_passedBefore;
    qint64 m_restoredTo = -1; // the offset reading went on from after the cache
    std::thread m_keeper;
    std::atomic<bool> m_stopKeeping{false};
    bool m_keeping = false;
    std::vector<LogBatchPtr> m_waiting;
};

} // namespace kestrin
