#pragma once

#include <QByteArray>
#include <QFile>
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
    bool sameFile(const LogIdentity &other) const { return device == other.device && inode == other.inode; }
    // The same first line, or one of them not whole yet.
    bool sameHead(const LogIdentity &other) const
    {
        return headSha256.isEmpty() || other.headSha256.isEmpty() || headSha256 == other.headSha256;
    }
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
    qint64 lastMs = 0; // that record's time (UTC); 0 where not known
    // The file's last write when that record was read: a rotated file
    // written later is one the log went on in; 0 where not known.
    qint64 modifiedNs = 0;
    // The records of that file past `offset` that were read and not taken
    // yet: what is known to be lost if the file is gone before they are.
    struct Unsent
    {
        qint64 records = 0, samples = 0;
        qint64 firstMs = 0, lastMs = 0;
        bool operator==(const Unsent &) const = default;
    } unsent;

    // The identity of the log at `path`, or the reason it cannot be read.
    static std::optional<LogIdentity> identify(const QString &path, QString *error = nullptr);
    // The same for a file already open, whatever its name is now.
    static std::optional<LogIdentity> identify(QFile &file, QString *error = nullptr);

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
