#pragma once

#include "bridgesettings.h"
#include "logreader.h"
#include "readingcorrector.h"
#include "remotewriter.h"

#include <QFile>
#include <QObject>
#include <QProcessEnvironment>
#include <QTimer>

#include <deque>
#include <memory>
#include <optional>

namespace kestrin {

class AlarmLife;
class BridgeStatus;
class Clock;
class MessageLog;

// Takes the log to a remote-write receiver, on the main thread. The log is
// its own buffer: it is read here, a line at a time from where the receiver's
// last accepted batch ended, so that every record's end in the file is known
// and the position file names a record boundary. Reading goes on only while
// the writer has room, and again on roomAgain(): a long backlog is sent in
// full batches, a few lines per turn of the event loop, never all at once.
//
// A rotated log is followed as tail -F does: a file renamed away is kept open
// and read to its end, then the one the log went on in (RotatedLogs); at a
// start the saved position is looked for under the log's rotated names too.
// Records that can no longer be read (a truncated log, a rotated file gone)
// are told on standard error, in the journal and in the metrics.
//
// The samples are the readings corrected by each sensor's calibration; a
// reading that is no measurement (ReadingFaults) is sent as none. A power-on
// 85 is judged by the reading after it, so the records from it on wait for
// that one, up to MaxHoldSeconds of the records' time; then what waits is
// judged by the reading before, as at the log's end (a sensor stuck at 85
// holds the other sensors' samples back no longer).
class RemoteWriteFeed final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RemoteWriteFeed)

public:
    RemoteWriteFeed(RemoteWriter::Settings settings, const BridgeSettings &bridge, const QString &logPath,
                    const QLocale &locale, BridgeStatus &status, Clock &clock, MessageLog &log,
                    QObject *parent = nullptr);

    // $XDG_STATE_HOME/Kestrin-3/<site>.remote
    static QString statePath(const QString &site, const QProcessEnvironment &environment);
    static constexpr qint64 MaxHoldSeconds = 600;
    // A batch the receiver refuses is journaled there as well.
    void journalTo(AlarmLife *life) { m_life = life; }

public Q_SLOTS:
    // The log may have been rotated, replaced or truncated: checks which
    // file is at its path.
    void look();
    // The log may have grown.
    void pump();

private:
    // The first look: which file holds the saved position now.
    void start();
    // Reads the file at `path` from `offset` on, with a new reader; a file
    // that is not at the log's path (`detached`) is read to its end, then
    // what came after it.
    bool open(const QString &path, qint64 offset, bool detached);
    // Gives the reader the records before `offset`: a record of the repeated
    // hour is told from its twin by the records before it.
    void prime(qint64 offset);
    void addLine(QByteArrayView line, qint64 end);
    // The records the corrector passes on, in log order.
    void send(const LogBatch &batch);
    void report();

    // The file read is at the log's path, truncated (copytruncate): the
    // rest from its copy, else told as lost; then the log from its start.
    void truncated();
    // The file read is finished: on to the one the log went on in.
    void next();
    // A file no longer at the log's path, read to its end: next().
    void finishIfDone();
    qint64 readEnd() const { return m_bufferStart + m_buffer.size(); }
    // The records past `afterMs` (0: not known), up to the first record of
    // `nextPath`, can no longer be read: `known` of them had been.
    void lost(const QString &reason, qint64 afterMs, const RemoteWritePosition::Unsent &known,
              const QString &nextPath);

    BridgeSettings m_bridge;
    QString m_logPath;
    QLocale m_locale;
    BridgeStatus &m_status;
    Clock &m_clock;
    MessageLog &m_log;
    AlarmLife *m_life = nullptr;
    RemoteWriter m_writer;
    QTimer m_ticker;
    QFile m_file;                          // being read; not always the log's path
    std::optional<LogIdentity> m_identity; // of m_file
    qint64 m_modifiedNs = 0;               // m_file's last write, as last read
    bool m_detached = false;               // m_file is no longer at the log's path
    qint64 m_sizeAtTick = -1;              // m_file's, while detached
    qint64 m_seenSize = 0;                 // the most of m_file known to be there
    qint64 m_lastReadMs = 0;               // the last record given to the writer
    bool m_unnamed = false;                // no position saved yet
    qint64 m_gaps = 0;                     // stretches lost
    qint64 m_lostSamples = 0;              // in them, as far as known
    std::unique_ptr<LogReader> m_reader;
    std::unique_ptr<ReadingCorrector> m_corrector;
    struct Held
    {
        qint64 end = 0; // in the file
        qint64 utc = 0;
    };
    std::deque<Held> m_held; // the records the corrector holds
    qint64 m_primed = 0;       // records before the position, judged as neighbours and not sent
    QByteArray m_buffer;      // the file's bytes from m_bufferStart on
    qint64 m_bufferStart = 0;
    qsizetype m_used = 0;     // of m_buffer, given to the reader
    std::vector<float> m_values;
    QString m_unreadable;     // said once until the log is readable again
    bool m_failing = false;   // said once until a batch goes through again
    QString m_saveError;
    qint64 m_acceptedSamples = 0;
    qint64 m_rejectedSamples = 0;
    std::optional<qint64> m_lastSuccessUtc;
};

} // namespace kestrin
