/*
 * Listens on a Unix stream socket for the bridge's control clients and hands each accepted client,
 * with the credentials the kernel reports for it, to a ControlConnection. listen() first releases
 * whatever the server held, resolves the group, takes an exclusive flock on PATH.lock, and refuses
 * a path that is not a socket or whose socket still answers. Only then does bindPrivately() build
 * the socket in a temporary folder beside it and rename it into place. A QSocketNotifier on the
 * listening descriptor runs acceptClients(). close() undoes all of this, and both failed listens
 * and the destructor go through it.
 */
#include "controlserver.h"

#include "controlconnection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace kestrin {

namespace {

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Returns nothing when the path and its terminating zero would not fit sun_path. Because the
// struct starts zeroed, the copy leaves the path NUL-terminated: with Linux's 108-byte sun_path, a
// 107-byte path fits and a 108-byte one does not.
std::optional<sockaddr_un> address(const QByteArray &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof address.sun_path))
        return std::nullopt;
    std::memcpy(address.sun_path, path.constData(), path.size());
    return address;
}

// Whether something accepts connections at the socket `path`.
bool answers(const QByteArray &path)
{
    const auto to = address(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (!to || fd < 0)
        return false;
    // A non-blocking connect that succeeds, or that fails with EAGAIN because the listener's
    // backlog is full, counts as live. ECONNREFUSED from a socket file with nobody listening
    // counts as dead, so a stale socket can be replaced.
    const bool live = ::connect(fd, reinterpret_cast<const sockaddr *>(&*to), sizeof *to) == 0 || errno == EAGAIN;
    ::close(fd);
    return live;
}

std::optional<gid_t> groupId(const QString &name)
{
    group entry{}, *found = nullptr;
    std::vector<char> buffer(16384);
    // getgrnam_r returns ERANGE while the buffer is too small, so the buffer doubles from 16384 to
    // 32768 and on until the entry fits. A missing group, or any other error, leaves found null
    // and gives nothing.
    while (::getgrnam_r(name.toLocal8Bit().constData(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    return found ? std::optional(found->gr_gid) : std::nullopt;
}

QString userName(uid_t uid)
{
    passwd entry{}, *found = nullptr;
    std::vector<char> buffer(16384);
    while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    // A uid with no passwd entry is named as "uid 1001" rather than refused.
    return found ? QString::fromLocal8Bit(found->pw_name) : u"uid %1"_s.arg(uid);
}

// Who is at the other end of a connected Unix socket: SO_PEERCRED, then the name.
std::optional<ControlPeer> peerOf(int fd)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // The kernel fills these credentials for the connecting process, so a client cannot claim to
    // be someone else.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return std::nullopt;
    return ControlPeer{credentials.uid, credentials.gid, credentials.pid, userName(credentials.uid)};
}

} // namespace

ControlServer::ControlServer(ControlHandler &handler, QObject *parent)
    : QObject(parent)
    , m_handler(handler)
{
    ControlProtocol::ignoreBrokenPipes();
}

ControlServer::~ControlServer()
{
    close();
}

std::optional<QString> ControlServer::listen(const QString &path, const QString &group)
{
    // Releases any socket, lock and notifier from an earlier listen() before new ones are taken.
    close();
    // Every failure goes through close(), which drops a lock or descriptor already taken, and then
    // gives "PATH: reason".
    const auto failure = [&](const QString &why) {
        close();
        return u"%1: %2"_s.arg(QDir::toNativeSeparators(path), why);
    };
    std::optional<gid_t> gid;
    // An empty group means none: the socket gets mode 0600 and is never chowned.
    if (!group.isEmpty() && !(gid = groupId(group)))
        return failure(u"control_group %1: no such group"_s.arg(group));

    // The lock says whether a bridge runs here: a socket file outlives a
    // bridge that was killed, a lock does not. It is never removed, since a
    // lock file taken away under a waiting bridge would let two run.
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW refuses a symlink at PATH.lock. The 0600 mode applies only when the file is
    // created here.
    m_lockFd = ::open(QByteArray(native + ".lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd < 0)
        return failure(u"cannot open the lock file beside it: %1"_s.arg(reason(errno)));
    // LOCK_NB makes a second bridge fail at once with EWOULDBLOCK instead of waiting. The lock
    // lasts as long as m_lockFd stays open.
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0)
        return failure(errno == EWOULDBLOCK ? u"a bridge is already running for this site"_s : reason(errno));
    struct stat existing{};
    // lstat does not follow links, so a symlink at the path counts as "not a socket".
    if (::lstat(native.constData(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode))
            return failure(u"is there and is not a socket; the bridge leaves it alone"_s);
        // A listener that does not take the lock (its lock file deleted).
        if (answers(native))
            return failure(u"a bridge is already running for this site"_s);
    }
    // bindPrivately() only uses the group when shared is true, so gid_t(-1) stands for no group.
    if (auto why = bindPrivately(path, gid.value_or(gid_t(-1)), gid.has_value()))
        return failure(*why);
    m_path = path;
    // m_fd was set by bindPrivately(); the notifier exists only once the socket is in place.
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &ControlServer::acceptClients);
    return std::nullopt;
}

// The socket is bound in a folder only this user can enter, given its mode and
// group there, and then renamed over `path` (replacing a stale socket), so
// that it appears with its final mode whatever the umask.
std::optional<QString> ControlServer::bindPrivately(const QString &path, gid_t group, bool shared)
{
    // mkdtemp makes the folder with mode 0700. Keeping it in the same directory as the path keeps
    // the final rename on one filesystem.
    QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath()) + "/.kestrin-XXXXXX";
    if (!::mkdtemp(folder.data()))
        return u"cannot make a folder beside it: %1"_s.arg(reason(errno));
    const QByteArray temporary = folder + "/s";
    const auto cleanUp = [&](const QString &why) {
        ::unlink(temporary.constData());
        ::rmdir(folder.constData());
        return why;
    };
    // The bound name, and so the length limit, is the temporary one inside the folder.
    const auto at = address(temporary);
    if (!at)
        return cleanUp(u"the path is too long for a socket"_s);
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // On failure m_fd may stay open; listen()'s failure path closes it through close().
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<const sockaddr *>(&*at), sizeof *at) != 0)
        return cleanUp(reason(errno));
    // A uid of -1 leaves the owner as it is. The change of group fails unless the process's user
    // belongs to the group.
    if (shared && ::chown(temporary.constData(), uid_t(-1), group) != 0)
        return cleanUp(u"cannot give the socket to the group: %1 (the bridge's user must be in it)"_s.arg(reason(errno)));
    struct stat made{};
    // The steps run in this order for reasons. chmod after bind sets the mode whatever the umask.
    // lstat records the inode that close() will recognise. Listening before the rename means the
    // socket accepts as soon as it appears. The rename replaces a stale socket in one step, and
    // the inode survives it.
    if (::chmod(temporary.constData(), shared ? 0660 : 0600) != 0 || ::lstat(temporary.constData(), &made) != 0
        || ::listen(m_fd, SOMAXCONN) != 0 || ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0)
        return cleanUp(reason(errno));
    m_device = made.st_dev;
    m_inode = made.st_ino;
    // After the rename the temporary name is gone, so the unlink fails harmlessly and only the
    // rmdir of the empty folder does anything.
    cleanUp({});
    return std::nullopt;
}

void ControlServer::acceptClients()
{
    // Accepts until EAGAIN, draining every pending connection each time the notifier fires.
    for (;;) {
        const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) {
            const int error = errno;
            // ECONNABORTED is a client that left before it was accepted; it and EINTR just retry.
            if (error == EINTR || error == ECONNABORTED)
                continue;
            // Out of descriptors: wait rather than spin on a socket that stays readable.
            if (error != EAGAIN) {
                // Errors such as EMFILE pause accepting for 200 ms. The notifier is the timer's
                // context, so if close() destroys the notifier first, the re-enable is dropped.
                m_notifier->setEnabled(false);
                QTimer::singleShot(std::chrono::milliseconds(200), m_notifier.get(),
                                   [notifier = m_notifier.get()] { notifier->setEnabled(true); });
            }
            return;
        }
        // Credentials are read while the raw descriptor is still ours. A client whose credentials
        // cannot be read is dropped.
        const auto peer = peerOf(client);
        auto *socket = new QLocalSocket;
        if (!peer || !socket->setSocketDescriptor(client)) {
            // A QLocalSocket that did not take the descriptor never owns it, so the descriptor is
            // closed here separately.
            delete socket;
            ::close(client);
            continue;
        }
        new ControlConnection(socket, *peer, m_handler, m_idle, this);
    }
}

void ControlServer::close()
{
    // The notifier goes before the descriptor closes, so it never watches a closed or reused
    // descriptor.
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    struct stat current{};
    // The socket is unlinked only if the path still names the device and inode bound here; a
    // socket another bridge has put there since is left alone.
    if (!m_path.isEmpty() && ::lstat(QFile::encodeName(m_path).constData(), &current) == 0
        && current.st_dev == m_device && current.st_ino == m_inode)
        ::unlink(QFile::encodeName(m_path).constData());
    m_path.clear();
    // The lock is released last, after the socket is gone, so a bridge waiting for it never finds
    // this bridge's socket still there.
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
}

} // namespace kestrin
