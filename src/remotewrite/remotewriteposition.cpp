/*
 * Reads, writes and checks the remote writer's state file. identify() names a log by device, inode
 * and the SHA-256 of its first line. text() and fromText() convert a position to and from a
 * line-per-field format headed by a version line, and load() applies fromText() to the file's
 * first 4096 bytes. resumeOffset() decides whether a saved offset fits the current log. save()
 * replaces the file whole and then syncs its folder.
 */
#include "remotewriteposition.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrin {

namespace {

// Version 2 adds the last record's time, the file's last write and the
// records read and not sent yet; version 1 is still read.
constexpr QByteArrayView Magic = "kestrin-remote-write-position 2";
constexpr QByteArrayView MagicVersion1 = "kestrin-remote-write-position 1";
// A longer first line is no record; its hash would say nothing more.
constexpr qint64 HeadBytes = 64 * 1024;

// Empty text fails, so an empty field never parses as a number.
bool allOf(QByteArrayView text, bool (*allowed)(char))
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), allowed);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLowerHex(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f');
}

// Plain digits only: toULongLong alone would take signs and spaces.
std::optional<quint64> number(QByteArrayView text)
{
    // For example, "+5" and " 5" can pass toULongLong but fail the digit check.
    bool ok = false;
    const quint64 value = text.toULongLong(&ok, 10);
    if (!ok || !allOf(text, isDigit))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<LogIdentity> RemoteWritePosition::identify(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = path + QStringLiteral(": ") + file.errorString();
        return std::nullopt;
    }
    return identify(file, error);
}

std::optional<LogIdentity> RemoteWritePosition::identify(QFile &file, QString *error)
{
    // fstat on the open handle gives the device and inode of the file actually open, even if it
    // has since been renamed.
    struct stat status{};
    if (::fstat(file.handle(), &status) != 0) {
        if (error)
            *error = file.fileName() + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno));
        return std::nullopt;
    }
    LogIdentity identity;
    identity.device = quint64(status.st_dev);
    identity.inode = quint64(status.st_ino);
    // The caller may already have read from the file, so the head is read from offset 0.
    if (!file.seek(0)) {
        if (error)
            *error = file.fileName() + QStringLiteral(": ") + file.errorString();
        return std::nullopt;
    }
    // The hash covers the first line up to and including its newline. With no newline in the first
    // 64 KiB, headSha256 stays empty: the line is not whole yet.
    const QByteArray head = file.read(HeadBytes);
    const qsizetype lf = head.indexOf('\n');
    if (lf >= 0)
        identity.headSha256 = QCryptographicHash::hash(head.first(lf + 1), QCryptographicHash::Sha256).toHex();
    return identity;
}

QByteArray RemoteWritePosition::text() const
{
    // An empty hash is written as "-" because fromText rejects an empty field. The trailing
    // newline makes the split yield 9 parts, the last one empty.
    return Magic.toByteArray() + "\ndevice " + QByteArray::number(log.device) + "\ninode "
        + QByteArray::number(log.inode) + "\nhead " + (log.headSha256.isEmpty() ? "-" : log.headSha256)
        + "\noffset " + QByteArray::number(offset) + "\ntime " + QByteArray::number(lastMs)
        + "\nmodified " + QByteArray::number(modifiedNs) + "\nunsent " + QByteArray::number(unsent.records) + ' '
        + QByteArray::number(unsent.samples) + ' ' + QByteArray::number(unsent.firstMs) + ' '
        + QByteArray::number(unsent.lastMs) + '\n';
}

std::optional<RemoteWritePosition> RemoteWritePosition::fromText(const QByteArray &text)
{
    const QList<QByteArray> lines = text.split('\n');
    // Version 1 has the magic, four fields and the empty tail, so 6 parts. Version 2 has 9. A
    // missing final newline leaves a non-empty last part and is rejected.
    const bool version1 = lines.size() == 6 && lines[0] == MagicVersion1;
    if (!(version1 || (lines.size() == 9 && lines[0] == Magic)) || !lines.back().isEmpty())
        return std::nullopt;
    auto field = [&lines](int index, QByteArrayView key) -> std::optional<QByteArrayView> {
        const QByteArrayView line = lines[index];
        // The key must be followed by a space and at least one more character: "offset 120" gives
        // "120", while "offset " and "offsetx 1" fail.
        if (!line.startsWith(key) || line.size() <= key.size() + 1 || line[key.size()] != ' ')
            return std::nullopt;
        return line.sliced(key.size() + 1);
    };
    const auto device = field(1, "device");
    const auto inode = field(2, "inode");
    const auto head = field(3, "head");
    const auto offset = field(4, "offset");
    // Version 1 files get 0 for time, modified and unsent, the "not known" values.
    const auto time = version1 ? std::optional<QByteArrayView>("0") : field(5, "time");
    const auto modified = version1 ? std::optional<QByteArrayView>("0") : field(6, "modified");
    const auto unsent = version1 ? std::optional<QByteArrayView>("0 0 0 0") : field(7, "unsent");
    if (!device || !inode || !head || !offset || !time || !modified || !unsent)
        return std::nullopt;
    RemoteWritePosition position;
    const auto deviceNumber = number(*device);
    const auto inodeNumber = number(*inode);
    const auto offsetNumber = number(*offset);
    const auto timeNumber = number(*time);
    const auto modifiedNumber = number(*modified);
    // Anything above qint64's maximum is refused, so the casts below cannot turn negative.
    constexpr quint64 Largest = quint64(std::numeric_limits<qint64>::max());
    if (!deviceNumber || !inodeNumber || !offsetNumber || !timeNumber || !modifiedNumber || *offsetNumber > Largest
        || *timeNumber > Largest || *modifiedNumber > Largest)
        return std::nullopt;
    const QList<QByteArray> counts = unsent->toByteArray().split(' ');
    std::optional<quint64> unsentNumbers[4];
    // The loop runs only for exactly four counts; the check after it refuses any other count.
    // "unsent 3 30 1000 2000" gives 3 records, 30 samples, 1000 and 2000 as the first and last
    // times.
    for (qsizetype i = 0; i < 4 && counts.size() == 4; ++i) {
        unsentNumbers[i] = number(counts[i]);
        if (!unsentNumbers[i] || *unsentNumbers[i] > Largest)
            return std::nullopt;
    }
    if (counts.size() != 4)
        return std::nullopt;
    if (*head != "-") {
        // Exactly 64 lowercase hex digits, the form toHex gives a SHA-256.
        if (head->size() != 64 || !allOf(*head, isLowerHex))
            return std::nullopt;
        position.log.headSha256 = head->toByteArray();
    }
    position.log.device = *deviceNumber;
    position.log.inode = *inodeNumber;
    position.offset = qint64(*offsetNumber);
    position.lastMs = qint64(*timeNumber);
    position.modifiedNs = qint64(*modifiedNumber);
    position.unsent = {qint64(*unsentNumbers[0]), qint64(*unsentNumbers[1]), qint64(*unsentNumbers[2]),
                       qint64(*unsentNumbers[3])};
    return position;
}

std::optional<RemoteWritePosition> RemoteWritePosition::load(const QString &statePath, QString *error)
{
    QFile file(statePath);
    // No file is not an error: sending starts at the log's start.
    if (!file.exists())
        return std::nullopt;
    std::optional<RemoteWritePosition> position;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = statePath + QStringLiteral(": ") + file.errorString();
        return std::nullopt;
    }
    // Anything larger is not a position file.
    position = fromText(file.read(4096));
    if (!position && error)
        *error = statePath + QStringLiteral(": not a remote-write position; sending from the log's start");
    return position;
}

qint64 RemoteWritePosition::resumeOffset(const std::optional<RemoteWritePosition> &saved, const LogIdentity &current,
                                         qint64 size)
{
    // Without a whole first line the log cannot be matched, so reading starts at 0. Every identity
    // field must match.
    if (!saved || current.headSha256.isEmpty() || saved->log != current)
        return 0;
    // A saved offset past the end means the file was truncated: an offset of 5000 with a size of
    // 3000 gives 0.
    return saved->offset <= size ? saved->offset : 0;
}

std::optional<QString> RemoteWritePosition::save(const QString &statePath) const
{
    QSaveFile file(statePath);
    if (!file.open(QIODevice::WriteOnly))
        return statePath + QStringLiteral(": ") + file.errorString();
    file.write(text());
    // commit() flushes the file to the disk before it renames it.
    if (!file.commit())
        return statePath + QStringLiteral(": ") + file.errorString();
    // The rename itself lasts once the folder is on the disk too.
    const QByteArray folder = QFile::encodeName(QFileInfo(statePath).absolutePath());
    // If the folder cannot be opened, the save still counts as done.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return std::nullopt;
}

} // namespace kestrin
