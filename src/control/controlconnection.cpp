/*
 * Serves one accepted control socket. It reads newline-ended requests, decodes each one, asks the
 * handler for an answer and writes the answers back in order. The idle timer restarts after each
 * answer and drops the connection when it fires; a disconnect drops it too. m_dropping stops all
 * further reading once an oversized line has been answered or drop() has queued deletion.
 */
#include "controlconnection.h"

#include <QLocalSocket>

using namespace Qt::StringLiterals;

namespace kestrin {

ControlConnection::ControlConnection(QLocalSocket *socket, ControlPeer peer, ControlHandler &handler,
                                     std::chrono::milliseconds idle, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_peer(std::move(peer))
    , m_handler(handler)
{
    // The connection takes ownership, so the socket is deleted along with it.
    m_socket->setParent(this);
    m_idle.setSingleShot(true);
    m_idle.setInterval(idle);
    connect(&m_idle, &QTimer::timeout, this, &ControlConnection::drop);
    connect(m_socket, &QLocalSocket::readyRead, this, &ControlConnection::readRequests);
    connect(m_socket, &QLocalSocket::disconnected, this, &ControlConnection::drop);
    m_idle.start();
    // Bytes that arrived before the signals were connected are handled at once.
    readRequests();
}

void ControlConnection::readRequests()
{
    while (!m_dropping && m_socket->bytesAvailable() > 0) {
        // Reads at most MaxLine bytes at a time, so the length check runs before the buffer grows
        // further.
        m_buffer += m_socket->read(ControlProtocol::MaxLine);
        while (!m_dropping) {
            const qsizetype end = m_buffer.indexOf('\n');
            // With a MaxLine of N, a request of N bytes before its newline is refused, while N−1
            // bytes is accepted. A buffer of N bytes with no newline is refused too.
            if (end < 0 ? m_buffer.size() >= ControlProtocol::MaxLine : end >= ControlProtocol::MaxLine) {
                m_socket->write(ControlProtocol::encode(ControlAnswer::failure(
                    u"a request is one line of at most %1 bytes"_s.arg(ControlProtocol::MaxLine))));
                m_dropping = true;
                m_socket->disconnectFromServer();
            }
            if (end < 0 || m_dropping)
                break;
            // A client that asks and never reads would have the answers pile up here.
            if (m_socket->bytesToWrite() > MaxUnread)
                return drop();
            const QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            // Blank lines get no answer.
            if (line.trimmed().isEmpty())
                continue;
            const auto request = ControlProtocol::decodeRequest(line);
            const ControlAnswer answer = std::holds_alternative<QString>(request)
                ? ControlAnswer::failure(std::get<QString>(request))
                : m_handler.handle(std::get<ControlRequest>(request), m_peer);
            m_socket->write(ControlProtocol::encode(answer));
            m_idle.start();
        }
    }
}

void ControlConnection::drop()
{
    // The flag ends readRequests' loops when drop() runs inside them. deleteLater() is used
    // because drop() can be called from the socket's own signal.
    m_dropping = true;
    m_idle.stop();
    deleteLater();
}

} // namespace kestrin
