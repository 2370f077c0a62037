#include "deadlinetcpserver.h"

#include <QTimer>

#include <algorithm>
#include <memory>

namespace kestrin {

namespace {

struct RequestState
{
    bool inRequest = true;
    bool received = false; // some of the request
    bool headSeen = false;
    bool closeAfter = false;
};

} // namespace

bool DeadlineTcpServer::closesAfterAnswer(const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    bool close = lines.first().trimmed().endsWith(" HTTP/1.0");
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed().toLower() != "connection")
            continue;
        for (const QByteArray &token : line.mid(colon + 1).split(',')) {
            const QByteArray option = token.trimmed().toLower();
            if (option == "close")
                close = true;
            else if (option == "keep-alive")
                close = false;
        }
    }
    return close;
}

DeadlineTcpServer::DeadlineTcpServer(Limits limits, QObject *parent)
    : QTcpServer(parent)
    , m_limits(limits)
{
    // A burst of connections waits in the kernel instead of being turned away.
    setListenBacklogSize(limits.connections);
    setMaxPendingConnections(limits.connections);
}

int DeadlineTcpServer::openConnections()
{
    std::erase_if(m_open, [](const QPointer<QTcpSocket> &s) { return s.isNull(); });
    return int(m_open.size());
}

void DeadlineTcpServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    while (openConnections() >= m_limits.connections) {
        QTcpSocket *oldest = m_open.front();
        m_open.pop_front();
        oldest->abort();
        oldest->deleteLater();
    }
    m_open.emplace_back(socket);

    // The HTTP server reads the request inside a transaction, so this much
    // stays buffered until the request is whole.
    socket->setReadBufferSize(m_limits.requestBytes);

    // A new connection owes its first request at once.
    auto state = std::make_shared<RequestState>();
    auto *deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, [socket, state] {
        state->inRequest = false;
        socket->abort();
        socket->deleteLater();
    });
    const Limits limits = m_limits;
    // Connected before the HTTP server's own slot, so this sees each request's
    // first bytes before they are parsed.
    connect(socket, &QTcpSocket::readyRead, deadline, [socket, deadline, state, limits] {
        if (!state->inRequest) {
            *state = RequestState{};
            deadline->start(limits.requestMs);
        }
        state->received = true;
        if (!state->headSeen) {
            const QByteArray data = socket->peek(limits.requestBytes);
            const qsizetype end = data.indexOf("\r\n\r\n");
            if (end >= 0) {
                state->headSeen = true;
                state->closeAfter = closesAfterAnswer(data.left(end));
            }
        }
    });
    // The HTTP server closes a connection whose request it cannot parse
    // without a word: the answer goes out before the close.
    connect(socket, &QAbstractSocket::stateChanged, deadline, [socket, state](QAbstractSocket::SocketState now) {
        if (now != QAbstractSocket::ClosingState || !state->inRequest || !state->received)
            return;
        state->inRequest = false;
        socket->write("HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
                      "Content-Length: 12\r\nConnection: close\r\n\r\nBad request\n");
    });
    connect(socket, &QTcpSocket::bytesWritten, deadline, [socket, deadline, state, limits] {
        if (socket->bytesToWrite() != 0)
            return;
        state->inRequest = false;
        if (state->closeAfter)
            socket->disconnectFromHost();
        else
            deadline->start(limits.idleMs);
    });
    deadline->start(limits.requestMs);
    addPendingConnection(socket);
}

} // namespace kestrin
