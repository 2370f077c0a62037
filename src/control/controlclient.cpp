/*
 * Client end of the control socket. It connects to a local socket path, writes one encoded request
 * once connected, reads one answer line, and emits a single finished() with a ControlReply. Every
 * failure goes through fail() into finish(): a request refused before sending, a socket error, the
 * timeout, or an unreadable answer. finish() stops the timer and drops the socket so that nothing
 * reports twice. exchange() wraps this in a local event loop for the command line, and
 * deniedReason() builds a permission message from the socket file's owner, group and mode.
 */
#include "controlclient.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLocalSocket>

#include <cerrno>
#include <optional>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kestrin {

ControlClient::ControlClient(QString path, QString site, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
    , m_site(std::move(site))
{
    // Writing to a socket whose peer has gone would otherwise raise SIGPIPE and end the process;
    // with it ignored, the write fails instead.
    ControlProtocol::ignoreBrokenPipes();
    m_timer.setSingleShot(true);
    // The default is 5 s, and setTimeout() changes it. The message divides by 1000.0, so 2500 ms
    // reads as "2.5 s".
    m_timer.setInterval(std::chrono::seconds(5));
    connect(&m_timer, &QTimer::timeout, this, [this] {
        fail(ControlReply::Status::Failed,
             u"the bridge for site %1 did not answer within %2 s (%3)"_s.arg(m_site).arg(m_timer.interval() / 1000.0).arg(m_path));
    });
}

void ControlClient::send(const ControlRequest &request)
{
    // Disconnects and discards the socket of any earlier exchange, so none of its signals arrive
    // any more.
    dropSocket();
    m_buffer.clear();
    // The timer covers connecting, writing and waiting for the answer; finish() stops it on every
    // path.
    m_timer.start();
    if (const auto problem = ControlProtocol::problem(request)) {
        // Queued, so a refused request still reaches finished() from the event loop after send()
        // returns.
        QMetaObject::invokeMethod(this, [this, why = *problem] { fail(ControlReply::Status::Refused, why); },
                                  Qt::QueuedConnection);
        return;
    }
    m_socket = new QLocalSocket(this);
    // The request is encoded now and written once the connection is made.
    connect(m_socket, &QLocalSocket::connected, this, [this, line = ControlProtocol::encode(request)] {
        m_socket->write(line);
    });
    connect(m_socket, &QLocalSocket::readyRead, this, &ControlClient::readAnswer);
    connect(m_socket, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError error) {
        const QString where = QDir::toNativeSeparators(m_path);
        switch (error) {
        case QLocalSocket::ServerNotFoundError:
        case QLocalSocket::ConnectionRefusedError:
            // A missing socket file or nobody listening both mean no bridge, whatever the path's
            // directory holds.
            return fail(ControlReply::Status::NoBridge, u"no bridge is running for site %1 (%2)"_s.arg(m_site, where));
        case QLocalSocket::SocketAccessError:
            return fail(ControlReply::Status::Denied, deniedReason(m_path));
        case QLocalSocket::PeerClosedError:
            return fail(ControlReply::Status::Failed,
                        u"the bridge for site %1 closed the connection without answering (%2)"_s.arg(m_site, where));
        default:
            return fail(ControlReply::Status::Failed, u"%1: %2"_s.arg(where, m_socket->errorString()));
        }
    });
    m_socket->connectToServer(m_path);
}

void ControlClient::readAnswer()
{
    m_buffer += m_socket->readAll();
    const qsizetype end = m_buffer.indexOf('\n');
    // Waits for a newline. Once 16 × MaxLine bytes arrive without one, it stops waiting and
    // decodes what it has.
    if (end < 0 && m_buffer.size() < ControlProtocol::MaxLine * 16)
        return;
    // Only the first line is decoded; anything after it is ignored.
    const auto answer = ControlProtocol::decodeAnswer(QByteArrayView(m_buffer).first(end < 0 ? m_buffer.size() : end));
    if (const auto *why = std::get_if<QString>(&answer))
        return fail(ControlReply::Status::Failed, *why);
    const ControlAnswer &said = std::get<ControlAnswer>(answer);
    // A bridge that answers "ok": false becomes Refused and carries the bridge's own error text.
    finish({said.ok ? ControlReply::Status::Ok : ControlReply::Status::Refused, said.data, said.error});
}

void ControlClient::finish(ControlReply reply)
{
    m_timer.stop();
    dropSocket();
    Q_EMIT finished(reply);
}

void ControlClient::dropSocket()
{
    if (!m_socket)
        return;
    // Disconnected first so that abort()'s own signals do not re-enter fail(). deleteLater() is
    // used because this can run inside one of the socket's signal handlers.
    m_socket->disconnect(this);
    m_socket->abort();
    m_socket->deleteLater();
}

ControlReply ControlClient::exchange(const QString &path, const QString &site, const ControlRequest &request,
                                     std::chrono::milliseconds timeout)
{
    ControlClient client(path, site);
    client.setTimeout(timeout);
    std::optional<ControlReply> reply;
    QEventLoop loop;
    connect(&client, &ControlClient::finished, &loop, [&](const ControlReply &said) {
        reply = said;
        loop.quit();
    });
    client.send(request); // may have finished already: a missing socket is told at once
    // exec() runs only when no reply has arrived yet, because a quit() made before exec() would
    // not stop the loop.
    if (!reply)
        loop.exec();
    return *reply;
}

QString ControlClient::deniedReason(const QString &path)
{
    const QString where = QDir::toNativeSeparators(path);
    // Uses the effective uid, which is the identity the kernel checks against the socket's mode.
    passwd *me = ::getpwuid(::geteuid());
    const QString user = me ? QString::fromLocal8Bit(me->pw_name) : u"uid %1"_s.arg(::geteuid());
    struct stat socket{};
    // stat can fail, for example when a directory above the socket cannot be searched; errno then
    // gives the reason.
    if (::stat(QFile::encodeName(path).constData(), &socket) != 0)
        return u"permission denied: you (%1) cannot reach %2: %3"_s.arg(user, where, QString::fromLocal8Bit(std::strerror(errno)));
    const passwd *owner = ::getpwuid(socket.st_uid);
    const group *shared = ::getgrgid(socket.st_gid);
    const QString ownerName = owner ? QString::fromLocal8Bit(owner->pw_name) : QString::number(socket.st_uid);
    const QString groupName = shared ? QString::fromLocal8Bit(shared->gr_name) : QString::number(socket.st_gid);
    // Permission bits in octal, padded to four digits: 0660 and 0600.
    const QString mode = QString::number(socket.st_mode & 0777, 8).rightJustified(4, u'0');
    // 0060 is the group's read and write bits; with neither set, only the owner can connect.
    if (!(socket.st_mode & 0060))
        return u"permission denied: %1 is open to its owner %2 alone (mode %3), and you are %4"_s.arg(where, ownerName, mode, user);
    // Otherwise the group bits are open, so the message names the group and control_group as the
    // way in.
    return u"permission denied: %1 is open to its owner %2 and the group %3 (mode %4), and you (%5) are in neither; "
           "the bridge's control_group names who may use it"_s.arg(where, ownerName, groupName, mode, user);
}

} // namespace kestrin
