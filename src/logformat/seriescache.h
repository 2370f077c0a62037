#pragma once

#include "logbatch.h"
#include "logseries.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class QFile;

namespace kestrin {

// What the viewer made of a log, kept in a file of its own so that opening
// the log again costs reading that file and the bytes added since: the
// records as the chart draws them with their min/max pyramid, the notices,
// and where reading stood. One file per log, named by the log's device and
// inode, in a folder of the user's cache ($XDG_CACHE_HOME/Kestrin-3).
//
// What is kept is used only when it is this log as it was read, read the
// same way:
// - the same settings (locale, calibrations, --raw: `settings`), and the
//   time zone with the same offsets over the log's time;
// - the same device and inode, at least as many bytes as were read, and the
//   same bytes where they are compared: all of a log up to 8 MiB; of a
//   larger one its first and last MiB read and 256 blocks of 4 KiB between
//   (a change elsewhere in a larger log goes unseen);
// - the kept file whole: a checksum over all of it.
// Else it is not used, and the log is read whole. A file that cannot be
// written costs the next opening its speed, nothing else.
class SeriesCache final
{
public:
    struct Kept
    {
        LogPosition position; // reading goes on from here
        LogSeries series;
        std::vector<std::optional<float>> before; // ReadingCorrector::passedBefore() there
        std::vector<LogProblem> problems;          // the lines described as no record, up to there
    };

    SeriesCache(QString folder, QByteArray settings);
    // $XDG_CACHE_HOME/Kestrin-3 (~/.cache/Kestrin-3 without it).
    static QString defaultFolder();

    // What is kept of the log open in `log`, when it may be used.
    std::unique_ptr<Kept> load(QFile &log) const;

    // Keeping what was read of the log at `path`: its records `series` up
    // to `position` (whose device and inode the log must still have).
    // Begun where the series changes, it copies all but the records, which
    // must stay as they are until save() is done, on any thread.
    struct Saving
    {
        QString path;
        LogPosition position;
        QByteArray head; // everything but the records, as written
        const LogSeries *series = nullptr;
    };
    Saving beginSaving(const QString &path, const LogSeries &series, const LogPosition &position,
                       const std::vector<std::optional<float>> &before, const std::vector<LogProblem> &problems) const;
    // False where nothing was kept: the file could not be written, the log
    // is another file now, or `cancel` was set meanwhile.
    bool save(const Saving &saving, const std::atomic<bool> &cancel) const;

    // The file that keeps the log of this device and inode.
    QString fileFor(quint64 device, quint64 inode) const;

private:
    QString m_folder;
    QByteArray m_settings;
};

} // namespace kestrin
