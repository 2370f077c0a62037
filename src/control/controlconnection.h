#pragma once

#include "controlhandler.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <chrono>

class QLocalSocket;

namespace kestrin {

// One client of the control socket: reads its requests a line at a time,
// hands each to the handler with the peer's identity and writes the answer.
// It deletes itself when the client goes, sends a line longer than
// ControlProtocol::MaxLine, or sends no whole request for `idle`.
class ControlConnection final : public QObject
{
    Q_OBJECT

public:
    ControlConnection(QLocalSocket *socket, ControlPeer peer, ControlHandler &handler,
                      std::chrono::milliseconds idle, QObject *parent);

    // Answers written and not yet read beyond which the client is dropped.
    static constexpr qint64 MaxUnread = 1024 * 1024;

private:
    void readRequests();
    void drop();

    QLocalSocket *m_socket;
    ControlPeer m_peer;
    ControlHandler &m_handler;
    QByteArray m_buffer;
    QTimer m_idle;
    bool m_dropping = false;
};

} // namespace kestrin
