#pragma once

#include "remotewriteposition.h"

#include <QString>

#include <optional>
#include <vector>

namespace kestrin {

// A file in the log's folder under one of the names logrotate gives a log
// it rotates: the log's name, then ".", "-" or "_" and a number or a date
// (records.txt.1, records.txt-20261213). Compressed ones are not read.
struct RotatedFile
{
    QString path;
    LogIdentity identity;
    qint64 size = 0;
    qint64 modifiedNs = 0; // its last write
};

// Where the records of a log went when it was rotated: renamed (logrotate's
// create), the same file under a rotated name; copied and truncated
// (copytruncate), a copy under a rotated name, its first line the log's.
class RotatedLogs final
{
public:
    // What is at `path` now, or the reason it cannot be read.
    static std::optional<RotatedFile> file(const QString &path, QString *error = nullptr);
    // The rotated files beside the log at `logPath`, oldest first.
    static std::vector<RotatedFile> list(const QString &logPath);

    // The file that holds the bytes of `log` up to `offset`: the file itself
    // under a rotated name, else the longest copy of it.
    static std::optional<RotatedFile> holding(const std::vector<RotatedFile> &files, const LogIdentity &log,
                                              qint64 offset);

    // The first of the files written after `modifiedNs` that is neither
    // `log` nor a copy of it: what the log went on in.
    static std::optional<RotatedFile> next(const std::vector<RotatedFile> &files, const LogIdentity &log,
                                           qint64 modifiedNs);

    // A file's last write, from a handle (the file may have no name now).
    static std::optional<qint64> modifiedNs(int fd);
};

} // namespace kestrin
