/*
 * Follows a log file and groups its records into seals. Each seal hashes the bytes of the records
 * in one time period and chains that hash onto the previous chain. Bytes come in through readTo()
 * or add(). add() asks the LogReader which lines are records and what their times are, and
 * takeLine() feeds each line into the pending hash. takeLine() closes a seal when a record falls a
 * whole period after the pending first record. resume() sets the chain and offsets from the
 * journal, restart() clears them, and flush() seals whatever is pending.
 */
#include "logsealer.h"

#include "timestampparser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

using namespace Qt::StringLiterals;

namespace kestrin {

namespace {

constexpr qint64 ChunkBytes = 4 * 1024 * 1024;

QByteArray zeroChain()
{
    return QByteArray(Sha256::Size, '\0');
}

} // namespace

JournalLine Seal::members() const
{
    JournalLine line;
    line.add("log"_L1, log)
        .add("from_byte"_L1, fromByte)
        .add("to_byte"_L1, toByte)
        .add("records"_L1, records)
        .add("first"_L1, first)
        .add("last"_L1, last)
        .add("sha256"_L1, QString::fromLatin1(sha256.toHex()))
        .add("chain"_L1, QString::fromLatin1(chain.toHex()));
    if (late)
        line.add("late"_L1, true);
    return line;
}

LogSealer::LogSealer(const QString &logPath, const QLocale &locale, double sealEveryMinutes)
    : m_log(QFileInfo(logPath).absoluteFilePath())
    , m_locale(locale)
    , m_everySeconds(std::max<qint64>(0, std::llround(sealEveryMinutes * 60)))
    , m_stampCommas(TimeStampParser(locale).commasInStamp())
{
    restart();
}

LogSealer::~LogSealer() = default;

void LogSealer::restart()
{
    m_file.reset();
    m_reader = std::make_unique<LogReader>(m_locale);
    m_lines = 0;
    m_chain = zeroChain();
    m_resumedFrom.reset();
    m_sealedTo = m_takenTo = 0;
    m_hash.finish();
    m_records = m_recordsEnd = m_periodStart = 0;
    m_late = false;
    m_held.clear();
}

void LogSealer::resume(QByteArrayView journal)
{
    restart();
    // From the last whole line back; a half line at the end is no event.
    qsizetype stop = journal.lastIndexOf('\n');
    while (stop >= 0) {
        const qsizetype start = stop > 0 ? journal.first(stop).lastIndexOf('\n') + 1 : 0;
        const QByteArrayView line = journal.sliced(start, stop - start);
        stop = start - 1;
        if (!line.contains("\"event\":\"sealed\"") && !line.contains("\"event\":\"log-replaced\"")
            && !line.contains("\"event\":\"log-truncated\""))
            continue;
        const QJsonObject event = QJsonDocument::fromJson(line.toByteArray()).object();
        const QString log = event.value("log"_L1).toString();
        if (!log.isEmpty() && log != m_log)
            continue;
        const QString name = event.value("event"_L1).toString();
        if (name != "sealed"_L1) {
            if (name.startsWith("log-"_L1))
                return; // a new chain
            continue;
        }
        const QByteArray chain = QByteArray::fromHex(event.value("chain"_L1).toString().toLatin1());
        const qint64 to = event.value("to_byte"_L1).toInteger(-1);
        // A seal with a malformed chain or no to_byte is passed over, and the search goes on to an
        // earlier one.
        if (chain.size() != Sha256::Size || to < 0)
            continue;
        m_chain = chain;
        m_sealedTo = m_takenTo = to;
        Seal resumed;
        resumed.log = m_log;
        resumed.fromByte = event.value("from_byte"_L1).toInteger(to);
        resumed.toByte = to;
        resumed.sha256 = QByteArray::fromHex(event.value("sha256"_L1).toString().toLatin1());
        resumed.chain = chain;
        m_resumedFrom = resumed;
        return;
    }
}

QString LogSealer::stamp(QByteArrayView line) const
{
    // Each pass finds the next ", ", and there are m_stampCommas + 1 passes. With m_stampCommas 1,
    // the stamp is the text before the second ", ". With fewer in the line, the whole trimmed line
    // is the stamp.
    qsizetype at = -2;
    for (int i = 0; i <= m_stampCommas && at != -1; ++i)
        at = line.indexOf(", ", at + 2);
    return QString::fromLocal8Bit(at < 0 ? line.trimmed() : line.first(at));
}

Seal LogSealer::seal()
{
    Seal s;
    s.log = m_log;
    s.fromByte = m_sealedTo;
    s.toByte = m_recordsEnd;
    s.records = m_records;
    s.first = m_first;
    s.last = m_last;
    s.late = m_late;
    // finish() also resets m_hash, so the next seal's hash starts empty.
    s.sha256 = m_hash.finish();
    Sha256 chain;
    chain.add(m_chain);
    chain.add(s.sha256);
    s.chain = m_chain = chain.finish();
    m_sealedTo = m_recordsEnd;
    m_records = 0;
    m_late = false;
    return s;
}

void LogSealer::takeLine(QByteArrayView line, bool record, qint64 time, bool late, QList<Seal> &out)
{
    if (!record) {
        m_held += line;
        return;
    }
    // A record a whole period or more after the pending first record closes the seal before it.
    // With 10 minutes, records at 0 s and 599 s share a seal, and one at 600 s starts the next.
    if (m_records > 0 && time - m_periodStart >= m_everySeconds)
        out << seal();
    if (m_records == 0) {
        m_periodStart = time;
        m_first = stamp(line);
    }
    // Held non-record lines are hashed just before the record after them, so a seal never ends on
    // such a line and its bytes stay contiguous.
    m_hash.add(m_held);
    m_held.clear();
    m_hash.add(line);
    ++m_records;
    m_last = stamp(line);
    // m_takenTo is still at this line's start here, since add() moves it on only after takeLine()
    // returns.
    m_recordsEnd = m_takenTo + line.size();
    m_late = m_late || late;
}

QList<Seal> LogSealer::add(QByteArrayView lines, bool late)
{
    QList<Seal> out;
    const qsizetype whole = lines.lastIndexOf('\n') + 1;
    if (whole == 0)
        return out;
    lines = lines.first(whole);
    // One batch a stretch of the log; here only the records' times and the
    // lines that are none count, in the order the log has them.
    LogBatch batch;
    for (LogBatch &part : m_reader->feed(lines)) {
        batch.times.insert(batch.times.end(), part.times.begin(), part.times.end());
        batch.problems.insert(batch.problems.end(), part.problems.begin(), part.problems.end());
    }
    std::size_t problem = 0, record = 0;
    for (qsizetype p = 0; p < lines.size();) {
        const qsizetype lf = lines.indexOf('\n', p);
        const QByteArrayView line = lines.sliced(p, lf + 1 - p);
        ++m_lines;
        // Problems carry line numbers counted since restart(), as m_lines does, so the cursor
        // skips those already passed. A line with a problem entry is taken as no record.
        while (problem < batch.problems.size() && batch.problems[problem].line < m_lines)
            ++problem;
        const bool isRecord = (problem == batch.problems.size() || batch.problems[problem].line != m_lines)
            && record < batch.times.size();
        takeLine(line, isRecord, isRecord ? batch.times[record++] : 0, late, out);
        m_takenTo += line.size();
        p = lf + 1;
    }
    return out;
}

LogSealer::Read LogSealer::readTo(qint64 end, bool late)
{
    Read result;
    if (!m_file) {
        auto file = std::make_unique<QFile>(m_log);
        if (!file->open(QIODevice::ReadOnly)) {
            result.error = u"%1: %2"_s.arg(QDir::toNativeSeparators(m_log), file->errorString());
            return result;
        }
        m_file = std::move(file);
    }
    QFile &file = *m_file;
    QByteArray buffer;
    while (m_takenTo < end) {
        // Chunks are read from where the buffered, not yet added bytes end, since m_takenTo moves
        // only as add() takes whole lines.
        const qint64 from = m_takenTo + buffer.size();
        if (from >= end || !file.seek(from))
            break;
        const QByteArray chunk = file.read(std::min(ChunkBytes, end - from));
        if (chunk.isEmpty())
            break;
        // A line longer than a chunk is gathered until its LF.
        buffer += chunk;
        if (!chunk.contains('\n'))
            continue;
        result.seals += add(buffer, late);
        // The bytes after the last LF stay buffered for the next chunk.
        buffer = buffer.sliced(buffer.lastIndexOf('\n') + 1);
    }
    return result;
}

std::optional<Seal> LogSealer::flush()
{
    if (m_records == 0)
        return std::nullopt;
    return seal();
}

} // namespace kestrin
