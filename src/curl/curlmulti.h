#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <unordered_map>

class QSocketNotifier;
class QTimer;

namespace kestrin {

// Runs libcurl easy handles side by side from the Qt event loop of the calling
// thread (the multi-socket interface: socket notifiers and one timer, no
// threads, nothing that blocks). The handles stay the caller's: it sets them
// up, adds them, and cleans them up after done() or remove().
class CurlMulti final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CurlMulti)

public:
    explicit CurlMulti(QObject *parent = nullptr);
    ~CurlMulti() override;

    // The reason when curl refuses the handle.
    std::optional<QString> add(void *easy);
    // Stops a transfer without a done() signal.
    void remove(void *easy);

Q_SIGNALS:
    // Once per added handle that ran to its end, with its CURLcode; the
    // handle is already out of the multi handle. Always from an event handler.
    void done(void *easy, int curlCode);

private:
    struct SocketWatch
    {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };

    friend struct CurlMultiCallbacks;

    void watchSocket(qintptr socket, int what);
    void act(qintptr socket, int mask);
    void collectCompleted();

    void *m_multi = nullptr;
    QTimer *m_timer = nullptr; // curl's single timeout
    std::unordered_map<qintptr, SocketWatch> m_sockets;
};

} // namespace kestrin
