/*
 * Runs libcurl's multi-socket interface from the Qt event loop. curl says which sockets to watch
 * through the socket callback, which makes watchSocket() keep a read and a write QSocketNotifier
 * per socket, and when to wake through the timer callback, which drives the single-shot m_timer.
 * Either kind of event calls act(), which passes the socket, or CURL_SOCKET_TIMEOUT, to
 * curl_multi_socket_action. collectCompleted() then takes each finished transfer out of the multi
 * handle and emits done() for it.
 */
#include "curlmulti.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <curl/curl.h>

#include <mutex>
#include <utility>
#include <vector>

namespace kestrin {

struct CurlMultiCallbacks
{
    // Returning 0 tells curl the request was taken; the easy handle and the per-socket pointer are
    // unused.
    static int socket(CURL *, curl_socket_t socket, int what, void *self, void *)
    {
        static_cast<CurlMulti *>(self)->watchSocket(qintptr(socket), what);
        return 0;
    }

    static int timer(CURLM *, long timeoutMs, void *self)
    {
        // curl forbids driving the multi handle from inside its callbacks.
        QTimer *timer = static_cast<CurlMulti *>(self)->m_timer;
        if (timeoutMs < 0)
            timer->stop();
        else
            timer->start(int(qMin<long>(timeoutMs, 24L * 3600 * 1000)));
        return 0;
    }
};

CurlMulti::CurlMulti(QObject *parent)
    : QObject(parent)
{
    static std::once_flag globalInit;
    // curl_global_init must run once per process and is not thread-safe, so call_once guards it
    // across all instances.
    std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    // Expiry is reported to curl as CURL_SOCKET_TIMEOUT with no event bits.
    connect(m_timer, &QTimer::timeout, this, [this] { act(qintptr(CURL_SOCKET_TIMEOUT), 0); });

    m_multi = curl_multi_init();
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlMultiCallbacks::socket);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlMultiCallbacks::timer);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
}

CurlMulti::~CurlMulti()
{
    // m_sockets must still exist here, because cleanup can call watchSocket() with
    // CURL_POLL_REMOVE. Clearing afterwards drops any notifiers left.
    curl_multi_cleanup(m_multi); // may still report sockets closing
    m_sockets.clear();
}

std::optional<QString> CurlMulti::add(void *easy)
{
    const CURLMcode code = curl_multi_add_handle(m_multi, easy);
    if (code != CURLM_OK)
        return QString::fromUtf8(curl_multi_strerror(code));
    return std::nullopt;
}

void CurlMulti::remove(void *easy)
{
    curl_multi_remove_handle(m_multi, easy);
}

void CurlMulti::watchSocket(qintptr socket, int what)
{
    if (what == CURL_POLL_REMOVE) {
        // Deleted at once: where events only ever run from inside a handler
        // (the logger's reads), deferred deletes could pile up without end.
        m_sockets.erase(socket);
        return;
    }
    // operator[] makes an empty entry the first time a socket is named.
    SocketWatch &watch = m_sockets[socket];
    auto want = [this, socket](std::unique_ptr<QSocketNotifier> &notifier, QSocketNotifier::Type type, bool on) {
        // Turning a direction off only disables its notifier, so a later request for it reuses the
        // object.
        if (!on) {
            if (notifier)
                notifier->setEnabled(false);
            return;
        }
        if (!notifier) {
            notifier = std::make_unique<QSocketNotifier>(socket, type);
            // Each notifier carries its own direction to act(), so curl learns whether the socket
            // became readable or writable.
            const int mask = type == QSocketNotifier::Write ? CURL_CSELECT_OUT : CURL_CSELECT_IN;
            connect(notifier.get(), &QSocketNotifier::activated, this, [this, socket, mask] { act(socket, mask); });
        }
        notifier->setEnabled(true);
    };
    want(watch.read, QSocketNotifier::Read, what == CURL_POLL_IN || what == CURL_POLL_INOUT);
    want(watch.write, QSocketNotifier::Write, what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
}

void CurlMulti::act(qintptr socket, int mask)
{
    int running = 0;
    curl_multi_socket_action(m_multi, curl_socket_t(socket), mask, &running);
    collectCompleted();
}

void CurlMulti::collectCompleted()
{
    // Read them all first: a message does not outlive the removal of its
    // handle, and a handler may remove others or delete this.
    std::vector<std::pair<CURL *, CURLcode>> completed;
    int queued = 0;
    while (CURLMsg *message = curl_multi_info_read(m_multi, &queued)) {
        if (message->msg == CURLMSG_DONE)
            completed.emplace_back(message->easy_handle, message->data.result);
    }
    // Every finished handle leaves the multi handle before any done() runs, so a handler may clean
    // up its easy handle at once.
    for (const auto &[easy, code] : completed)
        curl_multi_remove_handle(m_multi, easy);
    // A handler may delete this object. The QPointer notices that, and the remaining done()
    // signals are then not sent.
    const QPointer<CurlMulti> alive(this);
    for (const auto &[easy, code] : completed) {
        if (!alive)
            return;
        Q_EMIT done(easy, int(code));
    }
}

} // namespace kestrin
