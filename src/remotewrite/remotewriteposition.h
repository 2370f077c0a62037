#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace kestrin {

// Which log a position belongs to: the file (device and inode) and the
// SHA-256 of its first line. A log replaced by another, or truncated and
// written anew, differs in one of them.
struct LogIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    QByteArray headSha256; // hex; empty while the first line is not whole

    bool operator==(const LogIdentity &) const = default;
};

// The state file of the remote writer: how far into which log the store has
// accepted every record. Written whole or not at all (a temporary file,
// flushed to the disk, renamed over the old one), so a crash at any moment
// leaves the old position or the new one.
class RemoteWritePosition final
{
public:
    LogIdentity log;
    qint64 offset = 0; // the end of the last record the store accepted

    // The identity of the log at `path`, or the reason it cannot be read.
    static std::optional<LogIdentity> identify(const QString &path, QString *error = nullptr);

    // The saved position; nullopt (the log's start) when there is none. A
    // file that is there but unreadable or no position also sets `error`.
    static std::optional<RemoteWritePosition> load(const QString &statePath, QString *error = nullptr);

    // Where to read the log from: the saved offset when it belongs to this
    // log and lies within its `size`, else 0.
    static qint64 resumeOffset(const std::optional<RemoteWritePosition> &saved, const LogIdentity &current,
                               qint64 size);

    // Writes the position; the reason when it could not (the old file stays).
    std::optional<QString> save(const QString &statePath) const;

    QByteArray text() const;
    static std::optional<RemoteWritePosition> fromText(const QByteArray &text);
};

} // namespace kestrin
