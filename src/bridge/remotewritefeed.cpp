/*
 * Moves the records of a growing log file to RemoteWriter. pump() reads the file in chunks into
 * m_buffer, and addLine() gives each whole line to the LogReader and remembers every record's end
 * offset in m_held. The ReadingCorrector passes the records on to send(), which hands the writer
 * one value per configured sensor together with the offset where that record ends. A one-second
 * ticker drives look(), which notices a log renamed away, renamed back or truncated, and
 * finishIfDone(), which moves from a finished detached file to the next one through next(). The
 * first tick finds no open file and so runs start(), which resumes at the writer's saved position
 * or reports through lost() what can no longer be read; writer signals feed the counters that
 * report() copies into BridgeStatus.
 */
#include "remotewritefeed.h"

#include "alarmengine.h"
#include "alarmlife.h"
#include "alarmplatform.h"
#include "bridgestatus.h"
#include "rotatedlogs.h"

#include <QDateTime>
#include <QDir>
#include <QTimeZone>
#include <QFileInfo>

#include <cmath>

namespace kestrin {

namespace {

// Each pass of pump() reads at most this many bytes. A line cut off at the chunk's end waits in
// m_buffer until the next read completes it.
constexpr qint64 ChunkBytes = 1 << 20;
// Records enough to reach back past a repeated hour at any pace the logger
// writes: the first of them is then not one of its twins.
constexpr qint64 PrimeBytes = 1 << 20;

// Builds one series per configured sensor, in settings order, named by the sensor's number. send()
// fills m_values in the same order.
std::vector<RemoteWriteSensor> seriesOf(const BridgeSettings &bridge)
{
    std::vector<RemoteWriteSensor> sensors;
    for (const SensorSettings &s : bridge.sensors)
        sensors.push_back({QString::number(s.number), s.rom, s.name});
    return sensors;
}

QString utcText(qint64 ms)
{
    // Milliseconds are dropped by the format: 1500 gives "1970-01-01T00:00:01Z".
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

} // namespace

// Nothing is opened here. pump() returns while m_identity is empty, so the log is first looked for
// by look() at the ticker's first timeout, one second on, unless a slot is called sooner.
RemoteWriteFeed::RemoteWriteFeed(RemoteWriter::Settings settings, const BridgeSettings &bridge, const QString &logPath,
                                 const QLocale &locale, BridgeStatus &status, Clock &clock, MessageLog &log,
                                 QObject *parent)
    : QObject(parent)
    , m_bridge(bridge)
    , m_logPath(logPath)
    , m_locale(locale)
    , m_status(status)
    , m_clock(clock)
    , m_log(log)
    , m_writer(std::move(settings), bridge.site, seriesOf(bridge))
    , m_ticker(this)
{
    // pump() stops when the writer has no room, and this resumes it at the byte where it stopped.
    connect(&m_writer, &RemoteWriter::roomAgain, this, &RemoteWriteFeed::pump);
    connect(&m_writer, &RemoteWriter::accepted, this, [this](const RemoteWriteBatch &batch) {
        // Only the first success after a run of retries is logged. A rejected batch does not clear
        // m_failing, because only an accepted one shows the receiver takes records again.
        if (m_failing)
            m_log.write(QStringLiteral("remote write: the receiver takes the records again"));
        m_failing = false;
        m_acceptedSamples += batch.samples;
        m_lastSuccessUtc = m_clock.utcSeconds();
        report();
    });
    connect(&m_writer, &RemoteWriter::rejected, this, [this](const RemoteWriteBatch &batch, const QString &text) {
        // A refused batch is not sent again. Its samples only count towards status.rejected.
        m_rejectedSamples += batch.samples;
        m_log.write(QStringLiteral("remote write: the receiver refused the %1 samples of %2 .. %3, which are skipped: %4")
                        .arg(batch.samples)
                        .arg(utcText(batch.oldestMs), utcText(batch.newestMs), text));
        // Journaled only once journalTo() has been given an AlarmLife.
        if (m_life)
            m_life->journal(QStringLiteral("remote-write-rejected"),
                            JournalLine()
                                .add(QLatin1StringView("from"), utcText(batch.oldestMs))
                                .add(QLatin1StringView("to"), utcText(batch.newestMs))
                                .add(QLatin1StringView("records"), batch.records)
                                .add(QLatin1StringView("samples"), batch.samples)
                                .add(QLatin1StringView("error"), text));
        report();
    });
    connect(&m_writer, &RemoteWriter::retrying, this, [this](const RemoteWriteOutcome &outcome) {
        // Only the first retry of a failing run is logged, and the accepted handler ends the run.
        if (!m_failing)
            m_log.write(QStringLiteral("remote write: %1; trying again, at longest a minute apart").arg(outcome.text));
        m_failing = true;
    });
    // Said once per reason, not for every batch.
    connect(&m_writer, &RemoteWriter::positionNotSaved, this, [this](const QString &error) {
        // A repeat of the last error is silent. A different error is logged, and it then becomes
        // the one that stays silent.
        if (error != m_saveError)
            m_log.write(QStringLiteral("remote write: the position is not saved: %1").arg(error));
        m_saveError = error;
    });
    // A look every second: a replaced log, and the age of what waits.
    m_ticker.setInterval(1000);
    connect(&m_ticker, &QTimer::timeout, this, [this] {
        // look() runs first because it may detach, switch files or reopen. finishIfDone() then
        // judges the file look() left open.
        look();
        finishIfDone();
        // The size is taken after finishIfDone(), so the next tick compares against this tick's
        // size. A detached file whose size stayed the same for a whole second counts as finished.
        if (m_identity && m_detached)
            m_sizeAtTick = m_file.size();
        report();
    });
    m_ticker.start();
    report();
}

QString RemoteWriteFeed::statePath(const QString &site, const QProcessEnvironment &environment)
{
    // A relative XDG_STATE_HOME is ignored, as the XDG base directory rules require. For example,
    // with it unset and HOME=/home/u, the site "north" gives
    // /home/u/.local/state/Kestrin-3/north.remote; with HOME empty too, the path starts at
    // /.local/state.
    QString state = environment.value(QStringLiteral("XDG_STATE_HOME"));
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = environment.value(QStringLiteral("HOME")) + QStringLiteral("/.local/state");
    return state + QStringLiteral("/Kestrin-3/") + site + QStringLiteral(".remote");
}

void RemoteWriteFeed::look()
{
    // With no file open (the first tick, or a failed open), the whole search for the saved
    // position runs again on each tick.
    if (!m_identity)
        return start();
    QString error;
    const std::optional<RotatedFile> atPath = RotatedLogs::file(m_logPath, &error);
    const bool ours = atPath && atPath->identity.sameFile(*m_identity);
    // While detached, a file missing at the path also keeps it detached. Only a rename back to the
    // path clears the flag.
    if (m_detached) {
        m_detached = !ours; // renamed back
    } else if (!ours) {
        // The open handle still reads the renamed file, so nothing in it is lost. finishIfDone()
        // moves on once it is read to its end.
        m_detached = true;
        m_log.write(QStringLiteral("remote write: %1 was replaced (renamed or removed, as in a rotation): the rest of "
                                   "the old file goes first, from byte %2, then the log at that name from its start")
                        .arg(m_logPath)
                        .arg(readEnd()));
    } else if (atPath->size < readEnd() || !atPath->identity.sameHead(*m_identity)) {
        // The file is smaller than what has been read (read to byte 5000, now 120 bytes), or its
        // first line changed: rewritten in place.
        return truncated();
    } else {
        // Only grows. truncated() compares it with the read end to tell whether unread bytes were
        // lost.
        m_seenSize = std::max(m_seenSize, atPath->size);
    }
    pump();
}

void RemoteWriteFeed::start()
{
    QString error;
    std::optional<RemoteWritePosition> saved = m_writer.saved(&error);
    // An error is not logged while m_unreadable already holds a reported path error, so each tick
    // does not log it again.
    if (!error.isEmpty() && m_unreadable.isEmpty())
        m_log.write(QStringLiteral("remote write: %1").arg(error));
    // A position in a log whose first line was not whole names no record.
    if (saved && saved->log.headSha256.isEmpty())
        saved.reset();
    QString pathError;
    const std::optional<RotatedFile> atPath = RotatedLogs::file(m_logPath, &pathError);
    // An offset equal to the size means everything was read. Reading then waits for growth.
    if (saved && atPath && atPath->identity == saved->log && saved->offset <= atPath->size) {
        open(m_logPath, saved->offset, false);
        m_lastReadMs = saved->lastMs;
        return pump();
    }
    // The saved file is no longer at the log's path: it is looked for among the rotated names by
    // its identity and offset.
    if (saved) {
        const std::vector<RotatedFile> rotated = RotatedLogs::list(m_logPath);
        if (const auto holder = RotatedLogs::holding(rotated, saved->log, saved->offset)) {
            // A failed open clears m_identity, so the next tick's look() calls start() again.
            if (!open(holder->path, saved->offset, true))
                return;
            m_lastReadMs = saved->lastMs;
            m_log.write(QStringLiteral("remote write: %1 was rotated while the bridge was stopped: sending the rest "
                                       "of %2, from byte %3, first")
                            .arg(m_logPath, holder->path)
                            .arg(saved->offset));
            return pump();
        }
        // Without the file's last write, a rotated file may as well be older.
        const auto later = saved->modifiedNs > 0 ? RotatedLogs::next(rotated, saved->log, saved->modifiedNs)
                                                 : std::nullopt;
        // The file that follows the saved one by modification time, or the log itself when none is
        // later.
        const QString nextPath = later ? later->path : m_logPath;
        // m_identity stays empty, so each tick retries until the log appears.
        if (!later && !atPath)
            return report(); // the log is not there yet: nothing is known to be missing until it is
        if (!open(nextPath, 0, later.has_value()))
            return;
        lost(QStringLiteral("the file that held them is gone (rotated away, or truncated while the bridge was "
                            "stopped)"),
             saved->lastMs, saved->unsent, nextPath);
        // Told once: the next start goes on from here.
        m_writer.startOver(*m_identity, m_modifiedNs);
        // Restored after open() so that the next lost() report starts its stretch at the last
        // record already sent.
        m_lastReadMs = saved->lastMs;
        return pump();
    }
    // No saved position and no log: the path error is logged once, and each tick tries again.
    if (!atPath) {
        if (m_unreadable != pathError)
            m_log.write(QStringLiteral("remote write: %1").arg(pathError));
        m_unreadable = pathError;
        return report();
    }
    if (!open(m_logPath, 0, false))
        return;
    // A position from the start on: a rotation before anything is taken
    // still finds the file.
    m_unnamed = true;
    // From here pump() saves a position at offset 0 once the file's first line names it, unless
    // the file is detached.
    pump();
}

bool RemoteWriteFeed::open(const QString &path, qint64 offset, bool detached)
{
    // What the reader holds back of the file before is judged as at its end.
    if (m_corrector)
        m_corrector->finish();
    // finish() above may call send() for held records, and these still need m_held's entries from
    // the old file. The clear below must therefore come after it.
    m_file.close();
    m_file.setFileName(path);
    QString error;
    std::optional<LogIdentity> identity;
    // Unbuffered, so each read after a seek goes to the file and not to data Qt buffered earlier.
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        error = path + QStringLiteral(": ") + m_file.errorString();
    else
        identity = RemoteWritePosition::identify(m_file, &error);
    // A file that cannot be identified is closed and forgotten. The next tick's look() then runs
    // start() again.
    if (!identity) {
        if (m_unreadable != error)
            m_log.write(QStringLiteral("remote write: %1").arg(error));
        m_unreadable = error;
        m_file.close();
        m_identity.reset();
        m_reader.reset();
        return false;
    }
    m_unreadable.clear();
    m_identity = identity;
    m_detached = detached;
    // -1 matches no size, so a newly opened detached file is judged finished only by its
    // modification time until a tick records its size.
    m_sizeAtTick = -1;
    m_seenSize = m_file.size();
    m_modifiedNs = RotatedLogs::modifiedNs(m_file.handle()).value_or(0);
    m_writer.follow(*m_identity, m_modifiedNs);
    m_reader = std::make_unique<LogReader>(m_locale);
    m_reader->setProblemLimit(0); // the bridge tells of them
    m_corrector = std::make_unique<ReadingCorrector>(m_bridge.calibrationsByColumn(), false,
                                                     [this](const LogBatch &batch) { send(batch); });
    m_held.clear();
    m_primed = 0;
    // prime() feeds the new reader before the buffer is reset. pump() seeks to m_bufferStart
    // itself, so the file position prime() leaves does not matter.
    prime(offset);
    m_buffer.clear();
    m_bufferStart = offset;
    m_used = 0;
    return true;
}

void RemoteWriteFeed::truncated()
{
    // The lines already read are the old file's: they go on as they are.
    while (true) {
        // These lines are given to the reader even when the writer has no room, because the bytes
        // after them are about to be replaced.
        const qsizetype lf = m_buffer.indexOf('\n', m_used);
        if (lf < 0)
            break;
        addLine(QByteArrayView(m_buffer).sliced(m_used, lf + 1 - m_used), m_bufferStart + lf + 1);
        m_used = lf + 1;
    }
    const LogIdentity old = *m_identity;
    const qint64 from = m_bufferStart + m_used;
    // The copy must still reach past the read position, or it holds nothing new.
    if (const auto copy = RotatedLogs::holding(RotatedLogs::list(m_logPath), old, from);
        copy && copy->size > from) {
        // logrotate's copy holds what was not read yet: read on in it.
        m_file.close();
        m_file.setFileName(copy->path);
        const auto identity = m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)
            ? RemoteWritePosition::identify(m_file)
            : std::nullopt;
        // The first line's hash must match, so a different file under the copy's name is not read.
        if (identity && identity->headSha256 == old.headSha256) {
            m_log.write(QStringLiteral("remote write: %1 was truncated; its copy %2 holds the rest, which goes "
                                       "first, from byte %3, then %1 from its start")
                            .arg(m_logPath, copy->path)
                            .arg(from));
            m_identity = identity;
            // The reader, the corrector and the partial line in m_buffer are kept, so reading goes
            // on mid-line in the copy as if the file were unchanged.
            m_detached = true;
            m_sizeAtTick = -1;
            m_buffer.remove(0, m_used);
            m_bufferStart = from;
            m_used = 0;
            m_writer.follow(*m_identity, RotatedLogs::modifiedNs(m_file.handle()).value_or(0));
            return pump();
        }
    }
    // Bytes were seen past the read end and are now gone. Their number is unknown, so an empty
    // Unsent is passed.
    if (m_seenSize > from)
        lost(QStringLiteral("%1 was truncated before they were read").arg(m_logPath), m_lastReadMs, {}, m_logPath);
    else
        m_log.write(QStringLiteral("remote write: %1 was truncated, after all of it was read: sending it from its "
                                   "start")
                        .arg(m_logPath));
    if (open(m_logPath, 0, false))
        pump();
}

void RemoteWriteFeed::next()
{
    // Falls back to the last known write time when the handle gives none.
    const qint64 modified = RotatedLogs::modifiedNs(m_file.handle()).value_or(m_modifiedNs);
    const std::vector<RotatedFile> rotated = RotatedLogs::list(m_logPath);
    const auto later = RotatedLogs::next(rotated, *m_identity, modified);
    // Nothing to go on to yet. finishIfDone() calls this again on the next tick.
    if (!later && !QFileInfo::exists(m_logPath))
        return; // the new log is not there yet
    // The file read by the name it has now.
    QString name = QStringLiteral("the old %1 (no longer in its folder)").arg(m_file.fileName());
    // The last rotated entry with the same identity wins.
    for (const RotatedFile &file : rotated)
        if (file.identity.sameFile(*m_identity))
            name = file.path;
    const QString path = later ? later->path : m_logPath;
    m_log.write(QStringLiteral("remote write: %1 is read to its end; going on with %2%3")
                    .arg(name, path, later ? QStringLiteral(", rotated after it") : QString()));
    // Only a rotated file is opened detached. The log's own path is followed by look() again.
    if (open(path, 0, later.has_value()))
        pump();
}

void RemoteWriteFeed::finishIfDone()
{
    // Only detached files, and only once no whole line waits (pump() may have stopped for lack of
    // room).
    if (!m_identity || !m_detached || m_buffer.indexOf('\n', m_used) >= 0)
        return;
    const qint64 size = m_file.size();
    // Left alone for a second: a writer that had it open has moved on.
    const qint64 modifiedSeconds = RotatedLogs::modifiedNs(m_file.handle()).value_or(0) / 1000000000;
    // The whole-second division truncates. With the clock at 1000 s, a last write at 998.9 s gives
    // 998 < 999, so the file counts as finished; one at 999.9 s gives 999, which waits for a tick
    // with an unchanged size.
    if (readEnd() >= size && (size == m_sizeAtTick || modifiedSeconds < m_clock.utcSeconds() - 1))
        next();
}

void RemoteWriteFeed::lost(const QString &reason, qint64 afterMs, const RemoteWritePosition::Unsent &known,
                           const QString &nextPath)
{
    ++m_gaps;
    // An empty Unsent adds nothing, so lostSamples counts only the samples known to have been
    // read.
    m_lostSamples += known.samples;
    // The stretch lost ends before the first record of what follows.
    std::optional<qint64> beforeMs;
    QFile next(nextPath);
    if (next.open(QIODevice::ReadOnly)) {
        LogReader reader(m_locale);
        reader.setProblemLimit(0);
        // Only the first line's length is read. The first batch with a record gives the time,
        // converted from seconds to milliseconds.
        for (const LogBatch &batch : reader.feed(next.read(LogReader::MaxLineLength)))
            if (!beforeMs && batch.size() > 0)
                beforeMs = batch.times.front() * 1000;
    }
    // If the next file has no record yet, the stretch ends now.
    const qint64 before = beforeMs.value_or(m_clock.utcSeconds() * 1000);
    const QString stretch = afterMs > 0 ? QStringLiteral("after %1 and before %2").arg(utcText(afterMs), utcText(before))
                                        : QStringLiteral("before %1").arg(utcText(before));
    m_log.write(known.records > 0
                    ? QStringLiteral("remote write: the records %1 cannot be sent: %2; %3 of them (%4 samples, %5 .. "
                                     "%6) had been read, and the file may have held more")
                          .arg(stretch, reason)
                          .arg(known.records)
                          .arg(known.samples)
                          .arg(utcText(known.firstMs), utcText(known.lastMs))
                    : QStringLiteral("remote write: the records %1 cannot be sent: %2; how many is not known")
                          .arg(stretch, reason));
    if (m_life) {
        JournalLine line;
        line.add(QLatin1StringView("log"), m_logPath).add(QLatin1StringView("reason"), reason);
        if (afterMs > 0)
            line.add(QLatin1StringView("after"), utcText(afterMs));
        line.add(QLatin1StringView("before"), utcText(before))
            .add(QLatin1StringView("records"), known.records)
            .add(QLatin1StringView("samples"), known.samples);
        if (known.records > 0)
            line.add(QLatin1StringView("from"), utcText(known.firstMs)).add(QLatin1StringView("to"), utcText(known.lastMs));
        m_life->journal(QStringLiteral("remote-write-lost"), line);
    }
    report();
}

void RemoteWriteFeed::prime(qint64 offset)
{
    // For example, offset 3,000,000 gives from = 3,000,000 − 1,048,576 = 1,951,424. The bytes up
    // to the first newline after it are dropped as part of a line.
    const qint64 from = std::max<qint64>(0, offset - PrimeBytes);
    if (offset <= 0 || !m_file.seek(from))
        return;
    const QByteArray before = m_file.read(offset - from);
    // From the first whole line on; the window ends at a record's end.
    const qsizetype start = from == 0 ? 0 : before.indexOf('\n') + 1;
    // A short read, or a window with no newline (indexOf gives -1, so start is 0), primes nothing.
    if (before.size() != offset - from || (from != 0 && start == 0))
        return;
    // They are the neighbours a power-on 85 after them is judged by.
    for (const LogBatch &batch : m_reader->feed(QByteArrayView(before).sliced(start))) {
        // Primed records get no m_held entry. send() skips them by this count before it touches
        // m_held, so the held entries stay matched to the records sent.
        m_primed += batch.size();
        m_corrector->push(batch);
    }
}

void RemoteWriteFeed::pump()
{
    if (!m_identity || !m_reader)
        return;
    while (m_writer.hasRoom()) {
        const qsizetype lf = m_buffer.indexOf('\n', m_used);
        if (lf >= 0) {
            // The end is the absolute offset after the newline. With m_bufferStart 4096 and the
            // newline at index 99, it is 4196.
            addLine(QByteArrayView(m_buffer).sliced(m_used, lf + 1 - m_used), m_bufferStart + lf + 1);
            m_used = lf + 1;
            continue;
        }
        // No record in a line this long: the reader skips it as it comes.
        if (m_buffer.size() - m_used > LogReader::MaxLineLength) {
            m_reader->feed(QByteArrayView(m_buffer).sliced(m_used));
            m_used = m_buffer.size();
        }
        // Drops the bytes already consumed, so m_buffer only holds an unfinished line plus new
        // data.
        m_buffer.remove(0, m_used);
        m_bufferStart += m_used;
        m_used = 0;
        // Seeks explicitly because prime() and lost()'s own reads may have moved the file
        // position.
        if (!m_file.seek(m_bufferStart + m_buffer.size()))
            break;
        const QByteArray more = m_file.read(ChunkBytes);
        if (more.isEmpty())
            break; // the end of the log, for now
        m_buffer += more;
        m_seenSize = std::max(m_seenSize, readEnd());
        m_modifiedNs = RotatedLogs::modifiedNs(m_file.handle()).value_or(m_modifiedNs);
        // A log opened empty: its first line names it from now on.
        if (m_identity->headSha256.isEmpty() && m_bufferStart == 0) {
            if (const auto named = RemoteWritePosition::identify(m_file))
                m_identity->headSha256 = named->headSha256;
        }
        m_writer.follow(*m_identity, m_modifiedNs);
        // Only once, and only at the log's own path. A detached file must not become the starting
        // position.
        if (m_unnamed && !m_identity->headSha256.isEmpty() && !m_detached) {
            m_unnamed = false;
            m_writer.startOver(*m_identity, m_modifiedNs);
        }
    }
    finishIfDone();
    report();
}

void RemoteWriteFeed::addLine(QByteArrayView line, qint64 end)
{
    for (const LogBatch &batch : m_reader->feed(line)) {
        for (const qint64 utc : batch.times)
            m_held.push_back({end, utc});
        m_corrector->push(batch);
        // For example, held times 1000 and 1601 differ by 601 > 600, so the corrector is made to
        // settle what it holds.
        if (!m_held.empty() && m_held.back().utc - m_held.front().utc > MaxHoldSeconds)
            m_corrector->settle();
    }
}

void RemoteWriteFeed::send(const LogBatch &batch)
{
    // Faults are taken and dropped here so they do not pile up in the corrector.
    m_corrector->takeFaults(); // the bridge counts them
    const std::size_t width = std::size_t(batch.readingsPerRecord);
    for (qsizetype r = 0; r < batch.size(); ++r) {
        // Records from prime() come first, because the corrector passes records on in log order.
        // They judged their neighbours and are not sent.
        if (m_primed > 0) {
            --m_primed;
            continue;
        }
        m_values.clear();
        // Out of the DS18B20's range is no temperature, as on /metrics.
        for (const SensorSettings &sensor : m_bridge.sensors) {
            const std::size_t column = std::size_t(sensor.number - 1);
            // A sensor whose column is past the record's width gives no value. So does number 0,
            // whose column wraps to a huge size_t.
            const float value = column < width ? batch.values[std::size_t(r) * width + column] : NAN;
            m_values.push_back(AlarmEngine::inRange(value) ? value : NAN);
        }
        m_lastReadMs = batch.times[std::size_t(r)] * 1000;
        // The held end belongs to this record because each sent record pushed exactly one entry in
        // addLine(), in the same order.
        m_writer.add(m_lastReadMs, m_values, m_held.front().end);
        m_held.pop_front();
    }
}

void RemoteWriteFeed::report()
{
    RemoteWriteStatus status;
    status.enabled = true;
    status.accepted = m_acceptedSamples;
    status.rejected = m_rejectedSamples;
    status.lastSuccessUtc = m_lastSuccessUtc;
    status.lostSamples = m_lostSamples;
    status.gaps = m_gaps;
    if (const std::optional<qint64> oldest = m_writer.oldestWaitingMs())
        status.behindSeconds = std::max<qint64>(0, m_clock.utcSeconds() - *oldest / 1000);
    m_status.setRemoteWrite(status);
}

} // namespace kestrin
