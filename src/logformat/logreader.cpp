/*
 * Turns log bytes into batches of records. LineReader parses each whole line into a Parsed, trying
 * the fast RecordScanner first and LogLineParser otherwise. merge() then puts a Parsed into
 * LogBatch objects in line order, turns wall times into moments through LocalClock, and starts a
 * new batch where the count of readings changes. feed() takes bytes of any size and holds a last
 * line without LF in m_pending. feedFile() reads an open file in pieces on worker threads, each
 * worker with its own LineReader, and merges the pieces in index order on the calling thread. Line
 * and record counts, the previous moment and the problem counts carry from call to call, so merge
 * must see the lines in file order; position() and resume() save and restore that state.
 */
#include "logreader.h"

#include <QFile>
#include <QStringDecoder>
#include <QThread>

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <unistd.h>
#endif

namespace kestrin {

namespace {

// Pieces the parallel reading works in: large enough that handing them
// around costs nothing, small enough that a few in flight stay small.
constexpr qsizetype PieceBytes = 1024 * 1024;

QString tooLong()
{
    return QStringLiteral("it is longer than %1 bytes").arg(LogReader::MaxLineLength);
}

} // namespace

// Whole lines read on one thread, before they are put in order: the wall
// times are not yet moments, because a repeated hour needs the record above.
struct LogReader::Parsed
{
    // Every line seen, whether it became a record or not, so the indexes in recordLines and
    // problems count from 0 within this Parsed.
    qint64 lines = 0;
    std::vector<qint64> walls;
    // The readings of all records back to back; counts[r] says how many of them belong to record
    // r.
    std::vector<float> values;
    std::vector<quint8> counts;
    std::vector<qint64> recordLines; // line index within the stretch
    // Line index and reason. They are in line order because lines are appended as they are read.
    std::vector<std::pair<qint64, QString>> problems;
};

// Reads lines into a Parsed; one per thread.
class LogReader::LineReader final
{
public:
    LineReader(const QLocale &locale, std::shared_ptr<const RecordScanner> scanner)
        : m_locale(locale)
        , m_scanner(std::move(scanner))
    {
    }

    // One line without its LF.
    void line(const char *begin, const char *end, Parsed &out)
    {
        // The index is taken before any check, so a skipped line still counts and later line
        // numbers stay right.
        const qint64 index = out.lines++;
        if (end - begin > MaxLineLength) {
            out.problems.emplace_back(index, tooLong());
            return;
        }
        // An empty line is also caught here, since it has no CR before its LF.
        if (begin == end || end[-1] != '\r') {
            out.problems.emplace_back(index, QStringLiteral("it ends with LF alone, not CR LF"));
            return;
        }
        --end;
        float values[LogLineParser::MaxReadings];
        qint64 wall = 0;
        // m_memo is kept by this LineReader from line to line; each thread has its own LineReader,
        // so the memo is never shared. A count of 0 or less sends the line to the slow parser.
        const int count = m_scanner->scan(begin, end, wall, values, LogLineParser::MaxReadings, &m_memo);
        if (count > 0) {
            add(out, index, wall, values, count);
            return;
        }
        slowly(begin, end, index, out);
    }

    // Whole lines, each ended by LF.
    void lines(QByteArrayView bytes, Parsed &out)
    {
        const char *p = bytes.data();
        const char *const end = p + bytes.size();
        while (p < end) {
            // A tail without LF is read as a line too, so callers pass only whole lines here.
            const char *lf = static_cast<const char *>(std::memchr(p, '\n', std::size_t(end - p)));
            if (!lf)
                lf = end;
            line(p, lf, out);
            p = lf + 1;
        }
    }

private:
    // The line index goes with the record so that merge can number its line and put problems in
    // order around it.
    static void add(Parsed &out, qint64 index, qint64 wall, const float *values, int count)
    {
        out.walls.push_back(wall);
        out.values.insert(out.values.end(), values, values + count);
        out.counts.push_back(quint8(count));
        out.recordLines.push_back(index);
    }

    // Old forms, other digits, and every line that is no record: the parser
    // that also says why.
    void slowly(const char *begin, const char *end, qint64 index, Parsed &out)
    {
        // Stateless and made again for each line, so an error in one line cannot carry into the
        // next.
        QStringDecoder decoder(QStringConverter::System, QStringConverter::Flag::Stateless);
        const QString text = decoder.decode(QByteArrayView(begin, end - begin));
        if (decoder.hasError()) {
            out.problems.emplace_back(index, QStringLiteral("it is not text in the log's encoding"));
            return;
        }
        // Built only when the first line fails the fast path.
        if (!m_parser)
            m_parser = std::make_unique<LogLineParser>(m_locale);
        LogLineParser::Record record;
        QString reason;
        // Reused from line to line; cleared so that only this line's readings reach add().
        m_scratch.clear();
        if (!m_parser->parse(text, record, m_scratch, reason)) {
            out.problems.emplace_back(index, std::move(reason));
            return;
        }
        add(out, index, record.wall, m_scratch.data(), int(m_scratch.size()));
    }

    QLocale m_locale;
    std::shared_ptr<const RecordScanner> m_scanner;
    RecordScanner::Memo m_memo;
    std::unique_ptr<LogLineParser> m_parser;
    std::vector<float> m_scratch;
};

// The scanner is shared by this reader's own LineReader and the ones the workers of feedFile()
// make.
LogReader::LogReader(const QLocale &locale)
    : m_locale(locale)
    , m_scanner(std::make_shared<const RecordScanner>(locale))
    , m_lines(std::make_unique<LineReader>(locale, m_scanner))
{
}

LogReader::~LogReader() = default;

void LogReader::problem(LogBatch &out, qint64 line, QString reason)
{
    // m_problems counts every problem, described or not. Past the limit only m_undescribed grows:
    // with a limit of 1000, the 1001st problem is counted but not kept. m_firstProblem comes from
    // the described ones only.
    if (m_problems++ >= m_problemLimit) {
        ++m_undescribed;
        return;
    }
    LogProblem p{line, std::move(reason)};
    if (!m_firstProblem)
        m_firstProblem = p;
    out.problems.push_back(std::move(p));
}

void LogReader::merge(Parsed &parsed, std::vector<LogBatch> &out)
{
    // Callers use out.back() on return, so there is always at least one batch, even with no
    // record.
    if (out.empty())
        out.emplace_back();
    std::size_t next = 0; // the next problem, in line order with the records
    auto problemsBefore = [&](qint64 index) {
        for (; next < parsed.problems.size() && parsed.problems[next].first < index; ++next)
            problem(out.back(), m_line + parsed.problems[next].first + 1, std::move(parsed.problems[next].second));
    };
    std::size_t value = 0;
    for (std::size_t r = 0; r < parsed.walls.size(); ++r) {
        problemsBefore(parsed.recordLines[r]);
        const int count = parsed.counts[r];
        const float *readings = parsed.values.data() + value;
        value += std::size_t(count);
        // m_readings is 0 only before the first record, so the first record never opens a stretch.
        if (m_readings != 0 && count != m_readings) {
            // The logger was rebuilt with another count of sensors: the log
            // goes on in a new stretch, in a batch of its own.
            LogBatch stretch;
            stretch.stretch = LogStretch{m_line + parsed.recordLines[r] + 1, m_readings, count};
            out.push_back(std::move(stretch));
        }
        m_readings = count;
        LogBatch &batch = out.back();
        // A readingsPerRecord of 0 marks a fresh batch: it takes this record's count and reserves
        // room for every record left in the Parsed.
        if (batch.readingsPerRecord == 0) {
            batch.readingsPerRecord = count;
            batch.times.reserve(parsed.walls.size() - r);
            batch.offsets.reserve(parsed.walls.size() - r);
        }
        // The previous moment decides which of two equal wall times in a repeated hour is meant.
        const LocalClock::Moment moment = m_clock.resolve(parsed.walls[r], m_previousUtc);
        m_previousUtc = moment.utc;
        batch.times.push_back(moment.utc);
        batch.offsets.push_back(moment.offset);
        batch.lines.push_back(m_line + parsed.recordLines[r] + 1);
        batch.values.insert(batch.values.end(), readings, readings + count);
        ++m_records;
    }
    // Problems after the last record, or in a Parsed without records.
    problemsBefore(std::numeric_limits<qint64>::max());
    m_line += parsed.lines;
}

// The offset points back to the start of the held line, so a resume reads that line again whole:
// with 1000 bytes consumed and 40 held, it is 960. While a long line is being skipped its start is
// no longer known, so there is no position.
std::optional<LogPosition> LogReader::position(qint64 consumed) const
{
    if (m_discarding)
        return std::nullopt;
    return LogPosition{consumed - m_pending.size(), m_line,     m_records,     m_readings,
                       m_previousUtc,               m_problems, m_undescribed, m_firstProblem};
}

void LogReader::resume(const LogPosition &at)
{
    // The next bytes fed start at at.offset, which is a line start, so nothing held before may be
    // kept.
    m_pending.clear();
    m_discarding = false;
    m_line = at.lines;
    m_records = at.records;
    m_readings = at.readings;
    m_previousUtc = at.previousUtc;
    m_problems = at.problems;
    m_undescribed = at.undescribed;
    m_firstProblem = at.firstProblem;
}

std::vector<LogBatch> LogReader::feed(QByteArrayView bytes)
{
    Parsed parsed;
    // All whole lines go into one Parsed and are merged once at the end.
    while (!bytes.isEmpty()) {
        const qsizetype lf = bytes.indexOf('\n');
        if (lf < 0) {
            // Bytes after the last LF are held. Once more than MaxLineLength bytes are held they
            // are dropped, and the rest of that line is skipped up to its LF.
            if (!m_discarding) {
                m_pending.append(bytes);
                if (m_pending.size() > MaxLineLength) {
                    m_pending.clear();
                    m_discarding = true;
                }
            }
            break;
        }
        const QByteArrayView head = bytes.first(lf);
        bytes = bytes.sliced(lf + 1);
        // The LF that ends a skipped line: the line counts as one problem at its own index.
        if (m_discarding) {
            m_discarding = false;
            parsed.problems.emplace_back(parsed.lines++, tooLong());
        } else if (!m_pending.isEmpty()) {
            m_pending.append(head);
            m_lines->line(m_pending.constData(), m_pending.constData() + m_pending.size(), parsed);
            m_pending.clear();
        } else {
            m_lines->line(head.data(), head.data() + head.size(), parsed);
        }
    }
    std::vector<LogBatch> out;
    merge(parsed, out);
    return out;
}

namespace {

// Reads up to `length` bytes at `offset` without moving the file's position,
// so that several threads read one file at once.
qint64 readAt(QFile &file, qint64 offset, char *buffer, qint64 length)
{
#ifdef Q_OS_UNIX
    qint64 done = 0;
    while (done < length) {
        // pread does not move the file position, so workers read the same handle at once. EINTR is
        // retried. End of file or an error stops the loop, so a file that got shorter gives fewer
        // bytes than asked.
        const ssize_t got = ::pread(file.handle(), buffer + done, std::size_t(length - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    return done;
#else
    // seek and read share the file position, so one static lock lets only one read run at a time.
    static std::mutex one;
    std::lock_guard lock(one);
    if (!file.seek(offset))
        return 0;
    return std::max<qint64>(0, file.read(buffer, length));
#endif
}

} // namespace

struct LogReader::Piece
{
    Parsed parsed;
    // A file offset, so deliver() can tell how far the merged lines reach.
    qint64 wholeEnd = -1; // after the LF of the last whole line read; -1: none
};

void LogReader::readPiece(QFile &file, qint64 start, qint64 pieceEnd, qint64 to, bool lineStart, LineReader &reader,
                          Piece &out)
{
    // A piece reads the lines that start in it; unless it is known to start
    // a line, the byte before it says whether a line starts at its first byte.
    const qint64 readFrom = lineStart ? start : start - 1;
    // One byte more than the piece when it starts with readFrom one byte before it.
    QByteArray buffer(pieceEnd - readFrom, Qt::Uninitialized);
    const qint64 got = readAt(file, readFrom, buffer.data(), buffer.size());
    // The file may have got shorter since `to` was found.
    buffer.truncate(got);
    out.wholeEnd = -1;
    qsizetype p = 0;
    // If the byte before the piece is an LF, the LF is found at 0 and p is 1, which is the piece's
    // first byte, so a line starting there is read by this piece. Otherwise the piece starts
    // inside a line, which belongs to the piece before.
    if (!lineStart) {
        const qsizetype lf = buffer.indexOf('\n');
        if (lf < 0)
            return; // inside a line that started before
        p = lf + 1;
    }
    for (;;) {
        const qsizetype lf = buffer.indexOf('\n', p);
        if (lf >= 0) {
            reader.line(buffer.constData() + p, buffer.constData() + lf, out.parsed);
            p = lf + 1;
            out.wholeEnd = readFrom + p;
            continue;
        }
        // No LF after p: either nothing is left, or the file ended early. In both cases a tail
        // without LF is left for the plain reading at the end of feedFile().
        if (p >= buffer.size() || got < pieceEnd - readFrom)
            return;
        break;
    }
    // The last line goes on past the piece: read on until its LF, holding
    // no more of it than a record can be long.
    QByteArray line = buffer.mid(p);
    // What the buffer already holds of the line can be longer than a record may be, since a piece
    // is larger.
    bool tooLongLine = line.size() > MaxLineLength;
    if (tooLongLine)
        line.clear();
    // Reading goes on right after the buffer and never past `to`. A line not ended by `to` leaves
    // wholeEnd at the LF before it.
    qint64 at = readFrom + buffer.size();
    char chunk[64 * 1024];
    while (at < to) {
        const qint64 n = readAt(file, at, chunk, std::min<qint64>(sizeof chunk, to - at));
        if (n <= 0)
            return;
        const char *lf = static_cast<const char *>(std::memchr(chunk, '\n', std::size_t(n)));
        // The LF is not part of the line.
        const qint64 take = lf ? lf - chunk : n;
        if (!tooLongLine) {
            line.append(chunk, take);
            if (line.size() > MaxLineLength) {
                tooLongLine = true;
                line.clear();
            }
        }
        at += take;
        if (lf) {
            if (tooLongLine)
                out.parsed.problems.emplace_back(out.parsed.lines++, tooLong());
            else
                reader.line(line.constData(), line.constData() + line.size(), out.parsed);
            // Just past the LF, so the next piece's skipped start ends here too.
            out.wholeEnd = at + 1;
            return;
        }
    }
    // The last line has no LF yet: it is held, not read.
}

qint64 LogReader::feedFile(QFile &file, qint64 from, qint64 to, const PieceSink &sink, int threads)
{
    // A line held from before is finished first, the plain way.
    char chunk[64 * 1024];
    // A line held from an earlier call is finished through feed() first, so that `from` is a line
    // start once the pieces begin.
    while (holdsPartialLine() && from < to) {
        const qint64 n = readAt(file, from, chunk, std::min<qint64>(sizeof chunk, to - from));
        if (n <= 0)
            return from;
        const char *lf = static_cast<const char *>(std::memchr(chunk, '\n', std::size_t(n)));
        // Taking the LF too ends the feed exactly at the end of the line.
        const qint64 take = lf ? lf - chunk + 1 : n;
        from += take;
        std::vector<LogBatch> batches = feed(QByteArrayView(chunk, take));
        // batches is never empty, because merge always leaves one batch.
        batches.back().endsAt = position(from);
        for (LogBatch &batch : batches)
            if (!sink(batch, from))
                return from;
    }
    if (from >= to)
        return from;

    std::vector<std::pair<qint64, qint64>> pieces;
    // Pieces of 1 MiB: from 0 to 2.5 MiB gives three pieces, the last of them half a MiB.
    for (qint64 at = from; at < to; at += PieceBytes)
        pieces.emplace_back(at, std::min(to, at + PieceBytes));
    if (threads <= 0)
        threads = std::max(1, QThread::idealThreadCount());
    // Never more threads than pieces.
    threads = std::min<int>(threads, int(pieces.size()));

    // The offset just past the last whole line merged; this is what is returned when the sink
    // stops the reading.
    qint64 reached = from;
    bool stopped = false;
    // The sink is given at least the end of the piece, so progress moves on even through pieces
    // that hold only part of a long line. After a stop, the pieces that follow are still merged
    // but not handed out.
    auto deliver = [&](Piece &piece, qint64 pieceEnd) {
        std::vector<LogBatch> batches;
        merge(piece.parsed, batches);
        if (piece.wholeEnd >= 0)
            reached = piece.wholeEnd;
        batches.back().endsAt = position(reached);
        for (LogBatch &batch : batches)
            if (!stopped)
                stopped = !sink(batch, std::max(reached, pieceEnd));
    };
    auto readOne = [&](std::size_t index, LineReader &reader, Piece &piece) {
        // Only the first piece is known to start a line, since `from` is a line start here.
        readPiece(file, pieces[index].first, pieces[index].second, to, index == 0, reader, piece);
    };
    // One thread reads with the reader's own LineReader, so its memo carries over into later
    // feed() calls.
    if (threads <= 1) {
        for (std::size_t i = 0; i < pieces.size() && !stopped; ++i) {
            Piece piece;
            readOne(i, *m_lines, piece);
            deliver(piece, pieces[i].second);
        }
    } else {
        // Workers read pieces ahead, at most a few beyond the one being put
        // in order, so memory stays bounded however long the file.
        const std::size_t window = std::size_t(threads) * 2;
        std::mutex mutex;
        std::condition_variable changed;
        std::map<std::size_t, Piece> ready;
        std::size_t nextPiece = 0, merged = 0;
        bool stopping = false;
        auto work = [&] {
            LineReader reader(m_locale, m_scanner);
            std::unique_lock lock(mutex);
            for (;;) {
                changed.wait(lock, [&] { return stopping || nextPiece >= pieces.size() || nextPiece < merged + window; });
                if (stopping || nextPiece >= pieces.size())
                    return;
                const std::size_t index = nextPiece++;
                // Unlocked while reading, so the other workers and the merging go on meanwhile.
                lock.unlock();
                Piece piece;
                readOne(index, reader, piece);
                lock.lock();
                // Pieces finish out of order; each one is kept under its index until its turn.
                ready.emplace(index, std::move(piece));
                changed.notify_all();
            }
        };
        std::vector<std::thread> workers;
        for (int i = 0; i < threads; ++i)
            workers.emplace_back(work);
        for (std::size_t index = 0; index < pieces.size() && !stopped; ++index) {
            Piece piece;
            {
                std::unique_lock lock(mutex);
                // Waits for this index in particular, so records are merged in file order.
                changed.wait(lock, [&] { return ready.count(index) > 0; });
                auto it = ready.find(index);
                piece = std::move(it->second);
                ready.erase(it);
                // Moving `merged` on lets waiting workers take further pieces.
                merged = index + 1;
                changed.notify_all();
            }
            deliver(piece, pieces[index].second);
        }
        {
            std::lock_guard lock(mutex);
            // Set under the lock so no worker misses it between its check and its wait. The join
            // is needed because the workers use this function's locals.
            stopping = true;
        }
        changed.notify_all();
        for (std::thread &t : workers)
            t.join();
    }
    if (stopped)
        return reached;
    // What follows the last LF is held until the rest of its line comes.
    for (qint64 at = reached; at < to;) {
        const qint64 n = readAt(file, at, chunk, std::min<qint64>(sizeof chunk, to - at));
        if (n <= 0)
            return at;
        at += n;
        std::vector<LogBatch> batches = feed(QByteArrayView(chunk, n));
        batches.back().endsAt = position(at);
        for (LogBatch &batch : batches)
            if (!sink(batch, at))
                return at;
        reached = at;
    }
    return reached;
}

QString LogReader::notALog(const QString &path, const LogReader &reader)
{
    QString why;
    // The first described problem is the reason; failing that, a line without its end; failing
    // that, nothing was there at all.
    if (const auto first = reader.firstProblem())
        why = QStringLiteral("line %1: %2").arg(first->line).arg(first->reason);
    else if (reader.holdsPartialLine())
        why = QStringLiteral("line 1: it has no CR LF at its end yet");
    else
        why = QStringLiteral("the file is empty");
    return QStringLiteral("%1 is not a Kestrin-3 log: %2").arg(path, why);
}

LogReader::FileResult LogReader::readFile(const QString &path, const QLocale &locale, const Sink &sink,
                                          const Progress &progress)
{
    FileResult result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return result;
    }
    LogReader reader(locale);
    // A regular file is read in pieces on every core. The sink always returns true, so the reading
    // runs to its end.
    if (!file.isSequential()) {
        const qint64 total = file.size();
        reader.feedFile(file, 0, total, [&](LogBatch &batch, qint64 done) {
            sink(batch);
            if (progress)
                progress(done, total);
            return true;
        });
    } else {
        // A pipe or a device: read it as it comes.
        QByteArray chunk(PieceBytes, Qt::Uninitialized);
        qint64 done = 0;
        for (;;) {
            const qint64 got = file.read(chunk.data(), chunk.size());
            if (got < 0) {
                result.error = QStringLiteral("%1: %2").arg(path, file.errorString());
                return result;
            }
            if (got == 0)
                break;
            for (const LogBatch &batch : reader.feed(QByteArrayView(chunk.constData(), got)))
                sink(batch);
            done += got;
            if (progress)
                progress(done, 0);
        }
    }
    result.records = reader.recordsRead();
    result.lines = reader.linesRead();
    result.partialLastLine = reader.holdsPartialLine();
    // A readable file without a single record is still an error.
    if (result.records == 0)
        result.error = notALog(path, reader);
    return result;
}

} // namespace kestrin
