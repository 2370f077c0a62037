/*
 * Follows a log file by path on a single-shot timer, feeding the new bytes to a LogReader and
 * emitting the resulting batches. On each poll it compares the file's size, modification time,
 * device and inode, and first bytes with what it saw before; a shrunk or replaced file restarts
 * the reader from byte 0. Before anything is read, a cached reading position can let it skip
 * ahead. A semaphore of BatchesInFlight credits caps how many emitted batches are alive at once,
 * because each batch's deleter returns its credit.
 */
#include "logfollower.h"

#include <QFile>
#include <QFileInfo>
#include <QSemaphore>

#include <sys/stat.h>

namespace kestrin {

namespace {

// The file's first bytes, kept as its fingerprint.
constexpr qint64 HeadBytes = 256;
constexpr qsizetype FeedBytes = 512 * 1024;

} // namespace

LogFollower::LogFollower(const QString &path, const QLocale &locale, QObject *parent)
    : QObject(parent)
    , m_path(path)
    , m_locale(locale)
    , m_reader(std::make_unique<LogReader>(locale))
    , m_credits(std::make_shared<QSemaphore>(BatchesInFlight))
{
    m_reader->setProblemLimit(ProblemsDescribed);
    // Queued signals across threads need these types registered.
    qRegisterMetaType<kestrin::LogBatchPtr>();
    qRegisterMetaType<std::shared_ptr<kestrin::SeriesCache::Kept>>();
}

LogFollower::~LogFollower() = default;

void LogFollower::requestStop()
{
    // Only sets the flag: send checks it every 50 ms while waiting, and poll checks it at its next
    // turn.
    m_stopping = true;
}

void LogFollower::start()
{
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        connect(m_timer, &QTimer::timeout, this, &LogFollower::poll);
    }
    if (!m_stopping)
        m_timer->start(0);
}

void LogFollower::stop()
{
    m_stopping = true;
    if (m_timer)
        m_timer->stop();
}

// A fresh reader drops every count, and with m_offset at 0 the next poll reads from the start.
void LogFollower::restart(bool truncated)
{
    m_reader = std::make_unique<LogReader>(m_locale);
    m_reader->setProblemLimit(ProblemsDescribed);
    m_offset = 0;
    m_head.clear();
    m_caughtUp = false;
    m_failed = false;
    Q_EMIT restarted(truncated);
}

// If nothing is loaded, m_offset stays 0 and the whole file is read. The head is reloaded so later
// polls can compare against it, and the file is left at byte 0 for poll's head check.
void LogFollower::restore(QFile &file, std::pair<quint64, quint64> id)
{
    std::unique_ptr<SeriesCache::Kept> kept = m_cache->load(file);
    if (!kept)
        return;
    m_reader->resume(kept->position);
    m_offset = kept->position.offset;
    m_file = id;
    file.seek(0);
    m_head = file.read(HeadBytes);
    file.seek(0);
    Q_EMIT restored(std::shared_ptr<SeriesCache::Kept>(std::move(kept)));
}

bool LogFollower::send(LogBatch &&batch)
{
    if (batch.endsAt) {
        batch.endsAt->device = m_file.first;
        batch.endsAt->inode = m_file.second;
    }
    // An empty batch takes no credit.
    if (batch.size() == 0 && batch.problems.empty())
        return !m_stopping;
    // Waits in 50 ms steps, so a stop is not stuck behind a consumer that holds every credit.
    while (!m_credits->tryAcquire(1, 50))
        if (m_stopping)
            return false;
    if (m_stopping) {
        m_credits->release();
        return false;
    }
    std::shared_ptr<QSemaphore> credits = m_credits;
    // The credit comes back when the last holder drops the batch.
    const LogBatchPtr out(new LogBatch(std::move(batch)), [credits](const LogBatch *b) {
        delete b;
        credits->release();
    });
    Q_EMIT batchRead(out);
    return true;
}

void LogFollower::noteSkipped(qint64 &undescribed)
{
    if (m_reader->problemsNotDescribed() != undescribed) {
        undescribed = m_reader->problemsNotDescribed();
        Q_EMIT moreSkipped(undescribed);
    }
}

void LogFollower::poll()
{
    if (m_stopping)
        return;
    QFile file(m_path);
    // Reported once, since only restart clears m_failed; opening is retried every
    // PollMilliseconds.
    if (!file.open(QIODevice::ReadOnly)) {
        if (!m_failed) {
            m_failed = true;
            Q_EMIT failed(QStringLiteral("%1: %2").arg(m_path, file.errorString()));
        }
        m_timer->start(PollMilliseconds);
        return;
    }
    const qint64 size = file.size();
    const QDateTime modified = QFileInfo(file).lastModified();
    struct stat info = {};
    const std::pair<quint64, quint64> id = ::fstat(file.handle(), &info) == 0
        ? std::pair<quint64, quint64>(info.st_dev, info.st_ino)
        : std::pair<quint64, quint64>(0, 0);
    if (m_cache && m_offset == 0 && !m_triedCache) {
        m_triedCache = true;
        restore(file, id);
    }
    // A failed fstat gives (0, 0).
    const bool sameFile = id == m_file;
    m_file = id;
    // If the same inode shrank, it was cut in place; otherwise it was replaced.
    if (size < m_offset) {
        restart(sameFile);
    } else if (m_offset > 0 && (size != m_offset || modified != m_modified)) {
        // Same path, but is it the same file? Its first bytes tell.
        const QByteArray head = file.read(std::min(HeadBytes, m_offset));
        // For example, with 1000 bytes read and 256 kept, the first 256 must still match. A
        // shorter read than the kept head also means another file.
        if (!m_head.startsWith(head) || head.size() < std::min<qint64>(m_head.size(), HeadBytes))
            restart(false);
    }
    m_modified = modified;
    if (size == m_offset) {
        reachedEnd();
        m_timer->start(PollMilliseconds);
        return;
    }
    // The head grows with the file until it holds HeadBytes.
    if (m_head.size() < HeadBytes && m_offset < HeadBytes) {
        file.seek(0);
        m_head = file.read(HeadBytes);
    }
    qint64 undescribed = m_reader->problemsNotDescribed();
    if (size - m_offset > 2 * PieceBytes) {
        // A large stretch, such as the whole file at first: every core reads.
        m_offset = m_reader->feedFile(file, m_offset, size, [&](LogBatch &batch, qint64 done) {
            noteSkipped(undescribed);
            batch.fileOffset = done;
            batch.fileSize = size;
            if (!send(std::move(batch)))
                return false;
            if (!m_caughtUp)
                Q_EMIT progress(done, size);
            return true;
        });
        // A stop mid-read leaves the timer off.
        if (m_stopping)
            return;
    } else {
        file.seek(m_offset);
        const QByteArray piece = file.read(std::min(PieceBytes, size - m_offset));
        if (piece.isEmpty()) {
            m_timer->start(PollMilliseconds);
            return;
        }
        // Half a MiB at a time: where reading stands after each is a place
        // it can go on from, for what is kept of the log.
        for (qsizetype at = 0; at < piece.size(); at += FeedBytes) {
            const QByteArrayView part = QByteArrayView(piece).sliced(at, std::min<qsizetype>(FeedBytes, piece.size() - at));
            m_offset += part.size();
            std::vector<LogBatch> batches = m_reader->feed(part);
            batches.back().endsAt = m_reader->position(m_offset);
            noteSkipped(undescribed);
            for (LogBatch &batch : batches) {
                batch.fileOffset = m_offset;
                batch.fileSize = size;
                if (!send(std::move(batch)))
                    return;
            }
        }
        // Progress is only reported until the reader first catches up.
        if (!m_caughtUp)
            Q_EMIT progress(m_offset, size);
    }
    const bool atEnd = m_offset >= size;
    if (atEnd)
        reachedEnd();
    // A delay of 0 reads the next piece without waiting.
    m_timer->start(atEnd ? PollMilliseconds : 0);
}

void LogFollower::reachedEnd()
{
    if (m_caughtUp)
        return;
    m_caughtUp = true;
    // Lines were read but none was a record: the file is reported as not a log, once.
    if (m_reader->recordsRead() == 0 && m_reader->linesRead() > 0 && !m_failed) {
        m_failed = true;
        Q_EMIT failed(LogReader::notALog(m_path, *m_reader));
    }
    Q_EMIT caughtUp(m_reader->recordsRead());
}

} // namespace kestrin
