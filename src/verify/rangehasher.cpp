/*
 * Hashes byte ranges of one file, and finds the line numbers at byte offsets. Both split their
 * work into items that an atomic counter hands out to the calling thread and the workers it
 * starts. Every thread reads one shared descriptor with pread, and each item writes only its own
 * result slot, so no lock is needed.
 */
#include "rangehasher.h"

#include "sha256.h"

#include <QFile>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kestrin {

namespace {

constexpr qint64 PieceBytes = 1024 * 1024;

// Reads [from, to) into `sink` a piece at a time; false when the file ends first.
template<typename Sink>
bool readRange(int fd, qint64 from, qint64 to, QByteArray &buffer, Sink &&sink)
{
    buffer.resize(PieceBytes);
    while (from < to) {
        // pread takes its own offset, so threads sharing fd never move a common file position. A
        // short read just advances `from` and loops.
        const ssize_t got = ::pread(fd, buffer.data(), size_t(std::min(PieceBytes, to - from)), off_t(from));
        if (got < 0 && errno == EINTR)
            continue;
        // 0 means the file ended before `to`, as when it is truncated while being read. Any other
        // error also stops the range.
        if (got <= 0)
            return false;
        sink(QByteArrayView(buffer.constData(), got));
        from += got;
    }
    return true;
}

} // namespace

RangeHasher::Hashes RangeHasher::hash(const QString &path, const std::vector<Range> &ranges)
{
    Hashes result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = u"%1: %2"_s.arg(path, file.errorString());
        return result;
    }
    result.fileSize = file.size();
    result.sha256.resize(ranges.size());
    // The largest first, so one long range does not end the run alone.
    std::vector<std::size_t> order(ranges.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return ranges[a].second - ranges[a].first > ranges[b].second - ranges[b].first;
    });
    std::atomic<std::size_t> next{0};
    const int fd = file.handle();
    auto work = [&] {
        Sha256 sha;
        QByteArray buffer;
        // fetch_add hands each index to exactly one thread. `order` maps the index back to the
        // range's own slot, so the hashes come back in the caller's order.
        for (std::size_t i; (i = next.fetch_add(1)) < order.size();) {
            const Range &range = ranges[order[i]];
            // A range past the file's end, or one that is reversed, is skipped and keeps its empty
            // hash.
            if (range.second > result.fileSize || range.first > range.second)
                continue;
            if (readRange(fd, range.first, range.second, buffer, [&](QByteArrayView piece) { sha.add(piece); }))
                result.sha256[order[i]] = sha.finish();
            else
                sha.finish();
        }
    };
    // Uses at least one thread and never more than there are ranges. For example, 3 ranges on 8
    // cores gives 3 threads: the caller plus 2 workers.
    const int threads = std::clamp(QThread::idealThreadCount(), 1, int(std::max<std::size_t>(1, ranges.size())));
    std::vector<std::thread> workers;
    for (int i = 1; i < threads; ++i)
        workers.emplace_back(work);
    work();
    for (std::thread &t : workers)
        t.join();
    return result;
}

std::optional<std::vector<qint64>> RangeHasher::linesAt(const QString &path, const std::vector<qint64> &offsets)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Pieces up to each offset in turn, so that every offset ends one.
    std::vector<Range> pieces;
    std::vector<std::size_t> ends; // per offset: the pieces before it
    qint64 at = 0;
    // Offsets {0, 2.5 MiB} add no piece for 0, then [0,1M), [1M,2M) and [2M,2.5M), so `ends` is
    // {0, 3}. An offset past the end counts only up to the file's size.
    for (qint64 offset : offsets) {
        for (offset = std::min(offset, file.size()); at < offset; at = pieces.back().second)
            pieces.emplace_back(at, std::min(offset, at + PieceBytes));
        ends.push_back(pieces.size());
    }
    std::vector<qint64> counts(pieces.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        QByteArray buffer;
        for (std::size_t i; (i = next.fetch_add(1)) < pieces.size();)
            readRange(file.handle(), pieces[i].first, pieces[i].second, buffer,
                      [&](QByteArrayView piece) { counts[i] += std::count(piece.begin(), piece.end(), '\n'); });
    };
    std::vector<std::thread> workers;
    for (int i = 1; i < std::max(1, QThread::idealThreadCount()); ++i)
        workers.emplace_back(work);
    work();
    for (std::thread &t : workers)
        t.join();
    std::vector<qint64> lines;
    qint64 sum = 1;
    std::size_t done = 0;
    for (std::size_t end : ends) {
        for (; done < end; ++done)
            sum += counts[done];
        lines.push_back(sum);
    }
    return lines;
}

} // namespace kestrin
