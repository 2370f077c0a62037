/*
 * Keeps one journal file open under an exclusive lock and appends hash-chained, optionally signed
 * lines to it. open() must come first. It locks the file and reads it back through
 * JournalChain::check. It then cuts off any bytes after the last whole line and keeps the chain's
 * state in m_check and the last line in m_lastLine. Each append() numbers its lines on from
 * m_check.lastSeq and links each to the hash of the one before. It writes them all, syncs, and
 * only then moves m_size and m_check on, so a failed append leaves both as they were.
 */
#include "journalwriter.h"

#include "sha256.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kestrin {

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

JournalWriter::JournalWriter(QString path, QString site)
    : m_path(std::move(path))
    , m_site(std::move(site))
{
}

JournalWriter::~JournalWriter()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString JournalWriter::failure(const QString &reason) const
{
    return u"%1: %2"_s.arg(QDir::toNativeSeparators(m_path), reason);
}

std::optional<QString> JournalWriter::open()
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder))
        return failure(u"cannot create the folder %1"_s.arg(QDir::toNativeSeparators(folder)));
    const QByteArray native = QFile::encodeName(m_path);
    m_fd = ::open(native.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return failure(systemReason(errno));
    // The lock is exclusive and non-blocking, so a second writer fails at once instead of waiting;
    // it is held as long as m_fd stays open.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(m_fd);
        m_fd = -1;
        return failure(error == EWOULDBLOCK ? u"another program is writing this journal"_s : systemReason(error));
    }
    QFile file;
    // The read goes through the locked descriptor itself, and DontCloseHandle keeps m_fd open
    // after file.close().
    if (!file.open(m_fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return failure(file.errorString());
    file.seek(0);
    const QByteArray bytes = file.readAll();
    file.close();
    m_check = JournalChain::check(bytes);
    m_halfLine = bytes.size() - m_check.wholeBytes;
    if (m_halfLine > 0 && ::ftruncate(m_fd, m_check.wholeBytes) != 0)
        return failure(systemReason(errno));
    m_size = m_check.wholeBytes;
    if (m_check.wholeBytes > 0) {
        // The last line runs from just after the LF before the final one up to that final LF. For
        // whole bytes "a\nbc\n" (5 bytes), the search from index 3 finds the LF at 1, so lastStart
        // is 2 and the line is "bc".
        const qint64 lastStart = m_check.wholeBytes < 2 ? 0 : bytes.lastIndexOf('\n', m_check.wholeBytes - 2) + 1;
        m_lastLine = bytes.mid(lastStart, m_check.wholeBytes - 1 - lastStart);
    }
    return std::nullopt;
}

std::optional<QString> JournalWriter::append(const QString &event, const JournalLine &members,
                                             const QDateTime &time)
{
    return append(QList<Event>{{event, members}}, time);
}

std::optional<QString> JournalWriter::append(const QList<Event> &events, const QDateTime &time)
{
    if (m_fd < 0)
        return failure(u"the journal is not open"_s);
    QByteArray written, bytes;
    QByteArray lastHash = m_check.lastHash;
    qint64 seq = m_check.lastSeq;
    for (const Event &e : events) {
        JournalLine line;
        line.add("seq"_L1, ++seq)
            .add("time"_L1, time.toUTC().toString(Qt::ISODateWithMs))
            .add("event"_L1, e.event)
            .add("site"_L1, m_site)
            .add("prev"_L1, QString::fromLatin1(lastHash))
            .append(e.members);
        bytes = line.bytes();
        if (m_signer) {
            const QByteArray signature = m_signer(bytes);
            // The signature is taken over the line without sig. Dropping the closing brace lets
            // sig go in as the last member. The hash that the next line's prev names is then taken
            // over the signed bytes.
            bytes.chop(1);
            bytes += ",\"sig\":\"" + signature + "\"}";
        }
        lastHash = Sha256::hexOf(bytes);
        written += bytes + '\n';
    }
    qint64 done = 0;
    int error = 0;
    while (done < written.size()) {
        const ssize_t n = ::write(m_fd, written.constData() + done, size_t(written.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns zero bytes would loop forever, so it is taken as a full disk.
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    if (error == 0 && ::fdatasync(m_fd) != 0)
        error = errno;
    if (error != 0) {
        // Whatever part of the lines reached the file goes again.
        if (::ftruncate(m_fd, m_size) != 0)
            return failure(u"%1, and the half line could not be cut off: %2"_s.arg(systemReason(error),
                                                                                    systemReason(errno)));
        return failure(systemReason(error));
    }
    m_size += written.size();
    m_check.lines += events.size();
    m_check.lastSeq = seq;
    m_check.lastHash = lastHash;
    m_check.wholeBytes = m_size;
    if (!events.isEmpty())
        m_lastLine = bytes;
    return std::nullopt;
}

} // namespace kestrin
