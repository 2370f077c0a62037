/*
 * Finds where a log's records went after rotation by scanning the log's folder for names shaped
 * like rotated copies and comparing each candidate with the log's identity. list() opens every
 * candidate through file(), which reads its identity, size and last write time from one open
 * handle, then sorts them oldest first. holding() and next() only pick from that list, so both
 * rely on that order. Whether a file is the log itself, a copy of it, or another file is decided
 * by LogIdentity's sameFile and its head hash.
 */
#include "rotatedlogs.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include <sys/stat.h>

namespace kestrin {

std::optional<RotatedFile> RotatedLogs::file(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = path + QStringLiteral(": ") + file.errorString();
        return std::nullopt;
    }
    const auto identity = RemoteWritePosition::identify(file, error);
    const auto modified = modifiedNs(file.handle());
    // Either lookup failing gives nullopt; only identify() can fill `error`, so a failed fstat
    // leaves it unchanged.
    if (!identity || !modified)
        return std::nullopt;
    return RotatedFile{path, *identity, file.size(), *modified};
}

std::vector<RotatedFile> RotatedLogs::list(const QString &logPath)
{
    const QFileInfo log(logPath);
    // A number (rotate's count) or a date (dateext's format), in digits and
    // separators; nothing after them, so no .gz.
    const QRegularExpression rotated(
        QRegularExpression::anchoredPattern(QRegularExpression::escape(log.fileName()) + QStringLiteral("[._-][0-9][0-9._-]*")));
    std::vector<RotatedFile> files;
    const QDir folder = log.absoluteDir();
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!rotated.match(name).hasMatch())
            continue;
        // No error pointer is passed, so a file that vanished or cannot be read after the listing
        // is skipped silently.
        if (auto found = file(folder.filePath(name)))
            files.push_back(std::move(*found));
    }
    std::sort(files.begin(), files.end(),
              [](const RotatedFile &a, const RotatedFile &b) { return a.modifiedNs < b.modifiedNs; });
    return files;
}

std::optional<RotatedFile> RotatedLogs::holding(const std::vector<RotatedFile> &files, const LogIdentity &log,
                                                qint64 offset)
{
    std::optional<RotatedFile> copy;
    for (const RotatedFile &file : files) {
        // A file shorter than `offset` cannot hold those bytes. A log with an empty head hash
        // matches nothing here, so it has no holder.
        if (file.size < offset || log.headSha256.isEmpty() || file.identity.headSha256 != log.headSha256)
            continue;
        if (file.identity.sameFile(log))
            return file;
        // Strictly longer replaces, so among equally long copies the oldest in list order stays.
        if (!copy || file.size > copy->size)
            copy = file;
    }
    return copy;
}

std::optional<RotatedFile> RotatedLogs::next(const std::vector<RotatedFile> &files, const LogIdentity &log,
                                             qint64 modifiedNs)
{
    for (const RotatedFile &file : files) {
        const bool ofLog = file.identity.sameFile(log)
            || (!log.headSha256.isEmpty() && file.identity.headSha256 == log.headSha256);
        // The list is sorted oldest first, so the first match is the earliest file written after
        // `modifiedNs`.
        if (file.modifiedNs > modifiedNs && !ofLog)
            return file;
    }
    return std::nullopt;
}

std::optional<qint64> RotatedLogs::modifiedNs(int fd)
{
    struct stat status{};
    if (::fstat(fd, &status) != 0)
        return std::nullopt;
    // Seconds and nanoseconds are joined into one count of nanoseconds since the epoch, so times
    // compare as plain integers.
    return qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

} // namespace kestrin
