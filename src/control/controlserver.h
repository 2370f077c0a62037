#pragma once

#include "controlhandler.h"

#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

#include <sys/types.h>

namespace kestrin {

// The bridge's end of the control socket. Each client may send any number of
// requests, one JSON line each (ControlProtocol); a request that passes
// ControlProtocol::problem() goes to the handler with the peer as the kernel
// names it, and its answer goes back on one line. Many clients may be
// connected at once; one that goes away mid-request costs nothing. The
// handler must outlive the server.
class ControlServer final : public QObject
{
    Q_OBJECT

public:
    explicit ControlServer(ControlHandler &handler, QObject *parent = nullptr);
    ~ControlServer() override;
    Q_DISABLE_COPY_MOVE(ControlServer)

    // Listens at `path` (see ControlPath) with mode 0600, or 0660 and owned by
    // `group` when one is named. The socket never exists at `path` with any
    // other mode: it is made in a private folder beside it and moved in whole.
    // A socket left by a bridge that was killed is replaced; one that a
    // running bridge holds (its PATH.lock, kept beside it) is not. "PATH:
    // reason" when it cannot listen. The socket goes when the server does.
    std::optional<QString> listen(const QString &path, const QString &group = {});
    QString path() const { return m_path; }

    // How long a client may stay without sending a whole request.
    void setIdleTimeout(std::chrono::milliseconds idle) { m_idle = idle; }

private:
    std::optional<QString> bindPrivately(const QString &path, gid_t group, bool shared);
    void acceptClients();
    void close();

    ControlHandler &m_handler;
    std::chrono::milliseconds m_idle{std::chrono::seconds(30)};
    QString m_path;
    int m_fd = -1;
    int m_lockFd = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace kestrin
