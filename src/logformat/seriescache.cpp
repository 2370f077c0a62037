/*
 * Saves what was learnt from a log (a LogSeries, the reader's LogPosition, the corrector's last
 * readings per sensor and the problems found) to a cache file, and loads it back only while the
 * log still starts with the same bytes. beginSaving() builds the head in memory; save() then
 * checks the log, samples it and writes the head, the position, the sample and the per-record data
 * to a QSaveFile. Writer and Reader hash every byte they pass, and the last eight bytes are that
 * hash. load() must read the fields in the same order save() and beginSaving() write them, and
 * refuses any file that fails a check.
 */
#include "seriescache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QBuffer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimeZone>

#include <xxhash.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <type_traits>

namespace kestrin {

namespace {

constexpr char Magic[16] = {'K', 'e', 's', 't', 'r', 'i', 'n', '-', '3', ' ', 's', 'e', 'r', 'i', 'e', 's'};
// Part of the header check in load(): a file with another value is refused, not converted.
constexpr quint32 Version = 1;
// Files are read back by the build that wrote them: the layout of what is
// written whole is part of the check.
constexpr quint32 Layout = quint32(sizeof(qsizetype) | sizeof(LogSeries::Gap) << 4 | sizeof(LogSeries::FlatRun) << 10
                                   | sizeof(ReadingCorrector::Fault) << 16 | sizeof(LogSeries::ClockStep) << 22)
    ^ 0x01020304u;
// Summaries of this many logs are kept, those opened last.
constexpr int KeptLogs = 8;
// Writer and Reader pass data to the file and the hash in pieces of at most this many bytes.
constexpr qint64 ChunkBytes = 1 << 20; // hashed while in the cache

using Hash = std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)>;

// A pair as written whole.
struct Two
{
    qint64 first = 0, second = 0;
    bool operator==(const Two &) const = default;
};

// Widens each pair of a container to two qint64 so it can be written as one trivially copyable
// block, whatever the pair's own types.
template<typename Pairs>
std::vector<Two> twos(const Pairs &pairs)
{
    std::vector<Two> out;
    for (const auto &[a, b] : pairs)
        out.push_back({qint64(a), qint64(b)});
    return out;
}

// A 64-bit XXH3 state, reset and freed with its owner; Writer and Reader each keep one for the
// file's checksum.
Hash newHash()
{
    Hash h(XXH3_createState(), &XXH3_freeState);
    XXH3_64bits_reset(h.get());
    return h;
}

// Up to `length` bytes at `offset`, without moving the file's position.
bool readAt(int fd, qint64 offset, char *buffer, qint64 length)
{
    // Succeeds only once all `length` bytes are read: a short read is carried on from where it
    // stopped.
    while (length > 0) {
        const ssize_t got = ::pread(fd, buffer, std::size_t(length), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ended first, so a log shorter than asked for fails instead of
        // hashing a partly filled buffer.
        if (got <= 0)
            return false;
        buffer += got;
        offset += got;
        length -= got;
    }
    return true;
}

// The bytes [0, upTo) of the log as compared: all of a log up to 8 MiB; of
// a larger one its first and last MiB and 256 blocks of 4 KiB between.
std::optional<XXH128_hash_t> sampleOf(int fd, qint64 upTo)
{
    constexpr qint64 Whole = 8 << 20, End = 1 << 20, Block = 4096, Blocks = 256;
    Hash h(XXH3_createState(), &XXH3_freeState);
    XXH3_128bits_reset(h.get());
    // The length goes into the hash first, so the same bytes taken up to another length give
    // another sample.
    XXH3_128bits_update(h.get(), &upTo, sizeof upTo);
    std::vector<char> buffer(static_cast<std::size_t>(End));
    auto take = [&](qint64 at, qint64 length) {
        if (!readAt(fd, at, buffer.data(), length))
            return false;
        XXH3_128bits_update(h.get(), buffer.data(), std::size_t(length));
        return true;
    };
    // Up to 8 MiB is read whole in 1 MiB pieces, e.g. 2.5 MiB as pieces of 1, 1 and 0.5 MiB; an
    // `upTo` of 0 hashes only the length.
    if (upTo <= Whole) {
        for (qint64 at = 0; at < upTo; at += End)
            if (!take(at, std::min(End, upTo - at)))
                return std::nullopt;
    } else {
        if (!take(0, End) || !take(upTo - End, End))
            return std::nullopt;
        // The blocks are spread evenly between the first and last MiB: block 0 starts at 1 MiB and
        // block 255 at upTo - 1 MiB - 4096, so it ends where the last MiB starts.
        for (qint64 k = 0; k < Blocks; ++k)
            if (!take(End + k * (upTo - 2 * End - Block) / (Blocks - 1), Block))
                return std::nullopt;
    }
    return XXH3_128bits_digest(h.get());
}

// The offsets the local zone gives the log's time: where the records'
// moments came from.
std::vector<Two> zoneOver(qint64 from, qint64 to)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime a = QDateTime::fromSecsSinceEpoch(from - 2 * 86400, Qt::UTC);
    const QDateTime b = QDateTime::fromSecsSinceEpoch(to + 2 * 86400, Qt::UTC);
    // The first pair holds the offset two days before `from`, labelled with `from`; load()
    // recomputes this list and refuses the file when the local zone's rules now differ, since the
    // stored moments came from them.
    std::vector<Two> out{{from, zone.offsetFromUtc(a)}};
    for (const QTimeZone::OffsetData &t : zone.transitions(a, b))
        out.push_back({t.atUtc.toSecsSinceEpoch(), t.offsetFromUtc});
    return out;
}

// Writes fields as raw bytes into a QIODevice and hashes each byte written; once a write fails or
// `cancel` is set, every later write is skipped.
class Writer
{
public:
    Writer(QIODevice &file, const std::atomic<bool> &cancel)
        : m_file(file)
        , m_cancel(cancel)
    {
    }
    bool ok() const { return m_ok && !m_cancel; }

    // The hash covers the bytes as passed in, so finish() sums what was meant to be written; a
    // failed write already makes ok() false.
    void raw(const void *data, qint64 length)
    {
        const char *p = static_cast<const char *>(data);
        while (ok() && length > 0) {
            const qint64 n = std::min(length, ChunkBytes);
            XXH3_64bits_update(m_hash.get(), p, std::size_t(n));
            m_ok = m_file.write(p, n) == n;
            p += n;
            length -= n;
        }
    }
    template<typename T>
    void put(const T &value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        raw(&value, sizeof value);
    }
    template<typename Container>
    void many(const Container &items)
    {
        static_assert(std::is_trivially_copyable_v<typename Container::value_type>);
        // A container is its count as a quint64, then its elements as one block; Reader::many
        // reads this back.
        put(quint64(items.size()));
        raw(items.data(), qint64(items.size() * sizeof(typename Container::value_type)));
    }
    // Strings are kept as UTF-16 code units, with no conversion on either side.
    void text(const QString &s) { many(std::u16string_view(reinterpret_cast<const char16_t *>(s.utf16()), std::size_t(s.size()))); }
    void problem(const LogProblem &p)
    {
        put(p.line);
        text(p.reason);
    }
    // Appends the 64-bit digest of everything written through this Writer; Reader::whole() checks
    // it.
    void finish()
    {
        const XXH64_hash_t sum = XXH3_64bits_digest(m_hash.get());
        m_ok = ok() && m_file.write(reinterpret_cast<const char *>(&sum), sizeof sum) == sizeof sum;
    }

private:
    QIODevice &m_file;
    const std::atomic<bool> &m_cancel;
    Hash m_hash = newHash();
    bool m_ok = true;
};

// Reads what Writer wrote, hashing the same bytes, and keeps how many bytes the file has left so a
// damaged count or length fails instead of reading past the end.
class Reader
{
public:
    explicit Reader(QFile &file)
        : m_file(file)
        , m_left(file.size())
    {
    }
    bool ok() const { return m_ok; }

    void raw(void *data, qint64 length)
    {
        char *p = static_cast<char *>(data);
        // A length beyond what the file has left fails before anything is read.
        m_ok = m_ok && length <= m_left;
        while (m_ok && length > 0) {
            const qint64 n = std::min(length, ChunkBytes);
            m_ok = m_file.read(p, n) == n;
            XXH3_64bits_update(m_hash.get(), p, std::size_t(n));
            p += n;
            length -= n;
            m_left -= n;
        }
    }
    template<typename T>
    T get()
    {
        static_assert(std::is_trivially_copyable_v<T>);
        T value{};
        raw(&value, sizeof value);
        return value;
    }
    // A count no larger than the bytes left can hold, so that a damaged
    // one cannot ask for more memory than the file has.
    template<typename Container>
    void many(Container &items)
    {
        using T = typename Container::value_type;
        const quint64 count = get<quint64>();
        // E.g. with 100 bytes left and 8-byte elements, a count above 12 marks the reader failed
        // and leaves `items` as it was.
        m_ok = m_ok && count <= quint64(m_left) / sizeof(T);
        if (!m_ok)
            return;
        items.resize(typename Container::size_type(count));
        raw(items.data(), qint64(count * sizeof(T)));
    }
    QString text()
    {
        std::u16string chars;
        many(chars);
        return QString::fromUtf16(chars.data(), qsizetype(chars.size()));
    }
    LogProblem problem()
    {
        LogProblem p;
        p.line = get<qint64>();
        p.reason = text();
        return p;
    }
    // The checksum at the end is that of everything before it, and nothing follows.
    bool whole()
    {
        const XXH64_hash_t sum = XXH3_64bits_digest(m_hash.get());
        XXH64_hash_t kept = 0;
        // Exactly the eight checksum bytes must be left: trailing bytes, like a short file, fail.
        m_ok = m_ok && m_left == sizeof kept && m_file.read(reinterpret_cast<char *>(&kept), sizeof kept) == sizeof kept;
        return m_ok && kept == sum;
    }

private:
    QFile &m_file;
    qint64 m_left = 0;
    Hash m_hash = newHash();
    bool m_ok = true;
};

// The order here is the file format and must match getPosition(); device and inode are not
// written, as load() takes them from the log itself.
void putPosition(Writer &w, const LogPosition &p)
{
    w.put(p.offset);
    w.put(p.lines);
    w.put(p.records);
    w.put(p.readings);
    w.put(p.previousUtc);
    w.put(p.problems);
    w.put(p.undescribed);
    // A flag byte, then the problem only when there is one.
    w.put(p.firstProblem.has_value());
    if (p.firstProblem)
        w.problem(*p.firstProblem);
}

LogPosition getPosition(Reader &r)
{
    LogPosition p;
    p.offset = r.get<qint64>();
    p.lines = r.get<qint64>();
    p.records = r.get<qint64>();
    p.readings = r.get<int>();
    p.previousUtc = r.get<qint64>();
    p.problems = r.get<qint64>();
    p.undescribed = r.get<qint64>();
    if (r.get<bool>())
        p.firstProblem = r.problem();
    return p;
}

} // namespace

SeriesCache::SeriesCache(QString folder, QByteArray settings)
    : m_folder(std::move(folder))
    , m_settings(std::move(settings))
{
}

QString SeriesCache::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Kestrin-3");
}

// The cache file is named by the log's device and inode, not its path, so a moved or renamed log
// still finds its summary.
QString SeriesCache::fileFor(quint64 device, quint64 inode) const
{
    return m_folder + QStringLiteral("/%1-%2.series").arg(device).arg(inode);
}

SeriesCache::Saving SeriesCache::beginSaving(const QString &path, const LogSeries &series, const LogPosition &position,
                                             const std::vector<std::optional<float>> &before,
                                             const std::vector<LogProblem> &problems) const
{
    // `saving` keeps a pointer to `series`, which must outlive the save() that follows.
    Saving saving{path, position, {}, &series};
    QBuffer buffer(&saving.head);
    buffer.open(QIODevice::WriteOnly);
    // The head goes into memory and cannot be cancelled; its hash here is dropped, and save()
    // hashes these bytes again through its own Writer, so the final checksum covers them.
    const std::atomic<bool> never{false};
    Writer w(buffer, never);
    w.raw(Magic, sizeof Magic);
    w.put(Version);
    w.put(Layout);
    w.many(std::string_view(m_settings.constData(), std::size_t(m_settings.size())));
    // Each sensor's last reading is a presence flag and a float, 0 when absent.
    w.put(quint64(before.size()));
    for (const std::optional<float> &b : before) {
        w.put(b.has_value());
        w.put(b.value_or(0));
    }
    w.put(quint64(problems.size()));
    for (const LogProblem &p : problems)
        w.problem(p);
    const LogSeries &s = series;
    w.put(s.m_sensors);
    w.put(s.m_earliest);
    w.put(s.m_latest);
    w.many(zoneOver(s.m_earliest, s.m_latest));
    w.many(twos(s.m_offsets));
    w.many(s.m_sums);
    w.many(s.m_clockSteps);
    w.many(s.m_stretches);
    w.many(s.m_faults);
    w.many(twos(s.m_steps));
    w.many(s.m_gaps);
    w.put(s.m_gapMedian);
    w.put(s.m_gapsScanned);
    w.many(s.m_finishedRuns);
    w.many(s.m_runStart);
    w.put(s.m_runMedian);
    w.put(s.m_runsScanned);
    w.many(s.m_finishedFaultRuns);
    w.many(s.m_openFaultRuns);
    w.put(s.m_faultsScanned);
    w.put(s.m_faultMedian);
    return saving;
}

bool SeriesCache::save(const Saving &saving, const std::atomic<bool> &cancel) const
{
    const LogPosition &position = saving.position;
    QFile log(saving.path);
    struct stat info = {};
    // The log must still be the file named in `position` (same device and inode) and at least as
    // long as what was read, or nothing is written.
    if (!log.open(QIODevice::ReadOnly) || ::fstat(log.handle(), &info) != 0 || quint64(info.st_dev) != position.device
        || quint64(info.st_ino) != position.inode || info.st_size < position.offset)
        return false;
    // The sample is taken before writing so that load() can compare it with the log as it is then.
    const std::optional<XXH128_hash_t> sample = sampleOf(log.handle(), position.offset);
    if (!sample || !QDir().mkpath(m_folder))
        return false;
    // QSaveFile writes aside and replaces the cache file only on commit(); a failed or cancelled
    // write leaves any older file as it was.
    QSaveFile file(fileFor(position.device, position.inode));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    Writer w(file, cancel);
    w.raw(saving.head.constData(), saving.head.size());
    putPosition(w, position);
    w.put(*sample);
    const LogSeries &s = *saving.series;
    w.many(s.m_times);
    for (int k = 0; k < s.m_sensors; ++k) {
        w.many(s.m_columns[std::size_t(k)]);
        w.many(s.m_blocks[std::size_t(k)]);
        w.many(s.m_bigBlocks[std::size_t(k)]);
    }
    // Appends the checksum; after a cancel, ok() is false and nothing is committed.
    w.finish();
    if (!w.ok() || !file.commit())
        return false;

    // The logs opened last are kept; the others go.
    QFileInfoList kept = QDir(m_folder).entryInfoList({QStringLiteral("*.series")}, QDir::Files, QDir::Time);
    // Sorted newest first by modification time, so the first KeptLogs files stay and all older
    // ones are removed, this one among those kept.
    for (qsizetype i = KeptLogs; i < kept.size(); ++i)
        QFile::remove(kept[i].filePath());
    return true;
}

std::unique_ptr<SeriesCache::Kept> SeriesCache::load(QFile &log) const
{
    struct stat info = {};
    if (::fstat(log.handle(), &info) != 0)
        return nullptr;
    QFile file(fileFor(quint64(info.st_dev), quint64(info.st_ino)));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    Reader r(file);
    // The header must match byte for byte, then Version and Layout, then the settings the cache
    // was built with; a change in any of these refuses the file.
    char magic[sizeof Magic] = {};
    r.raw(magic, sizeof magic);
    if (std::memcmp(magic, Magic, sizeof Magic) != 0 || r.get<quint32>() != Version || r.get<quint32>() != Layout)
        return nullptr;
    std::string settings;
    r.many(settings);
    if (!r.ok() || QByteArrayView(settings.data(), qsizetype(settings.size())) != m_settings)
        return nullptr;
    auto kept = std::make_unique<Kept>();
    const quint64 sensors = r.get<quint64>();
    // At most 1024 entries are read here, the same limit as the sensor count below.
    for (quint64 k = 0; k < sensors && r.ok() && k < 1024; ++k) {
        const bool has = r.get<bool>();
        const float value = r.get<float>();
        kept->before.push_back(has ? std::optional<float>(value) : std::nullopt);
    }
    const quint64 problems = r.get<quint64>();
    for (quint64 k = 0; k < problems && r.ok(); ++k)
        kept->problems.push_back(r.problem());
    LogSeries &s = kept->series;
    s.m_sensors = r.get<int>();
    s.m_earliest = r.get<qint64>();
    s.m_latest = r.get<qint64>();
    std::vector<Two> zone;
    r.many(zone);
    // A count outside 0 to 1024 is refused before the per-sensor vectors are sized from it.
    if (!r.ok() || s.m_sensors < 0 || s.m_sensors > 1024 || zone != zoneOver(s.m_earliest, s.m_latest))
        return nullptr;
    std::vector<Two> offsets;
    r.many(offsets);
    for (const Two &o : offsets)
        s.m_offsets.emplace_back(qsizetype(o.first), qint32(o.second));
    r.many(s.m_sums);
    r.many(s.m_clockSteps);
    r.many(s.m_stretches);
    r.many(s.m_faults);
    std::vector<Two> steps;
    r.many(steps);
    for (const Two &step : steps)
        s.m_steps.emplace(step.first, step.second);
    r.many(s.m_gaps);
    s.m_gapMedian = r.get<qint64>();
    s.m_gapsScanned = r.get<qsizetype>();
    r.many(s.m_finishedRuns);
    r.many(s.m_runStart);
    s.m_runMedian = r.get<qint64>();
    s.m_runsScanned = r.get<qsizetype>();
    r.many(s.m_finishedFaultRuns);
    r.many(s.m_openFaultRuns);
    s.m_faultsScanned = r.get<std::size_t>();
    s.m_faultMedian = r.get<qint64>();
    kept->position = getPosition(r);
    // Taken from the log just opened, which is also where fileFor() found this cache file.
    kept->position.device = quint64(info.st_dev);
    kept->position.inode = quint64(info.st_ino);
    // The log as it was read: as long at least, the same where sampled.
    const auto sample = r.get<XXH128_hash_t>();
    // The stored offset must lie within the log as it is now, and the log's sample up to it must
    // be unchanged; a log that was rewritten in place is refused here.
    const std::optional<XXH128_hash_t> now = r.ok() && kept->position.offset >= 0 && kept->position.offset <= info.st_size
        ? sampleOf(log.handle(), kept->position.offset)
        : std::nullopt;
    if (!now || !XXH128_isEqual(*now, sample))
        return nullptr;
    r.many(s.m_times);
    const std::size_t n = s.m_times.size();
    s.m_columns.resize(std::size_t(s.m_sensors));
    s.m_blocks.resize(std::size_t(s.m_sensors));
    s.m_bigBlocks.resize(std::size_t(s.m_sensors));
    for (std::size_t k = 0; k < std::size_t(s.m_sensors) && r.ok(); ++k) {
        r.many(s.m_columns[k]);
        r.many(s.m_blocks[k]);
        r.many(s.m_bigBlocks[k]);
    }
    // Whole, and whole in itself: what is drawn and looked up from it is there.
    if (!r.whole() || n != std::size_t(kept->position.records) || s.m_sums.size() != std::size_t(s.m_sensors)
        || (!s.m_runStart.empty() && s.m_runStart.size() != std::size_t(s.m_sensors))
        || s.m_faultsScanned > s.m_faults.size() || s.m_gapsScanned > qsizetype(n) || s.m_runsScanned > qsizetype(n) + 1)
        return nullptr;
    // Rounded up: n = 0 gives no blocks, and one record past a multiple of the block size gives
    // one block more.
    const std::size_t blocks = (n + LogSeries::BlockSize - 1) / LogSeries::BlockSize;
    const std::size_t bigBlocks = (n + LogSeries::BigBlockSize - 1) / LogSeries::BigBlockSize;
    // Each block's lowAt and highAt must fall within its own records, the last block cut at n, so
    // lookups through them stay in range.
    auto within = [](const std::vector<LogSeries::Block> &level, std::size_t size, qsizetype per) {
        for (std::size_t b = 0; b < level.size(); ++b)
            for (const quint32 at : {level[b].lowAt, level[b].highAt})
                if (at < b * std::size_t(per) || at >= std::min(size, (b + 1) * std::size_t(per)))
                    return false;
        return true;
    };
    for (std::size_t k = 0; k < std::size_t(s.m_sensors); ++k) {
        if (s.m_columns[k].size() != n || s.m_blocks[k].size() != blocks || s.m_bigBlocks[k].size() != bigBlocks
            || !within(s.m_blocks[k], n, LogSeries::BlockSize) || !within(s.m_bigBlocks[k], n, LogSeries::BigBlockSize))
            return nullptr;
    }
    // max(n, 1) lets a run start at 0 even when there are no records.
    for (const qsizetype start : s.m_runStart)
        if (start < 0 || std::size_t(start) >= std::max<std::size_t>(n, 1))
            return nullptr;
    // Offsets must name records in strictly rising order.
    for (std::size_t i = 0; i < s.m_offsets.size(); ++i)
        if (s.m_offsets[i].first < 0 || std::size_t(s.m_offsets[i].first) >= n
            || (i > 0 && s.m_offsets[i].first <= s.m_offsets[i - 1].first))
            return nullptr;
    // A clock step lies between a record and the one before it, so index 0 cannot hold one.
    for (const LogSeries::ClockStep &c : s.m_clockSteps)
        if (c.index <= 0 || std::size_t(c.index) >= n)
            return nullptr;
    for (const LogSeries::Stretch &st : s.m_stretches)
        if (st.index < 0 || std::size_t(st.index) >= n)
            return nullptr;
    for (const ReadingCorrector::Fault &f : s.m_faults)
        if (f.record < 0 || std::size_t(f.record) >= n || f.sensor < 0 || f.sensor >= s.m_sensors)
            return nullptr;
    return kept;
}

} // namespace kestrin
