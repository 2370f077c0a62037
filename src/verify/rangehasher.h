#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace kestrin {

// SHA-256 of byte ranges of one file, the ranges spread over every core
// (each range is hashed in order on one thread), read with pread so that
// the threads share one open file, never mapped: a log truncated under a
// map would end the process.
class RangeHasher final
{
public:
    using Range = std::pair<qint64, qint64>; // [from, to)
    struct Hashes
    {
        // 32 raw bytes per range; empty for a range the file does not hold whole.
        std::vector<QByteArray> sha256;
        std::optional<QString> error;
        qint64 fileSize = 0;
    };
    static Hashes hash(const QString &path, const std::vector<Range> &ranges);
    // For each offset (ascending), 1 + the LFs before it: the number of the
    // line that starts there; counted on every core.
    static std::optional<std::vector<qint64>> linesAt(const QString &path, const std::vector<qint64> &offsets);
};

} // namespace kestrin
