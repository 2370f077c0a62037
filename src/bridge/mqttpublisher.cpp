/*
 * Runs one libmosquitto client from the Qt event loop: socket notifiers drive the library's read
 * and write loops, a timer runs its housekeeping, and its callbacks reach the publisher through
 * user data. Each failure drops the socket and schedules connectNow() with a growing delay. A
 * login refusal is only recorded, since the close that follows triggers the retry. On connect, the
 * publisher subscribes and republishes every retained message; later snapshots go out as changes
 * only, held back while too many publishes are unacknowledged. stop() publishes offline and waits
 * for it before disconnecting.
 */
#include "mqttpublisher.h"

#include "alarmplatform.h"
#include "bridgestatus.h"

#include <QSocketNotifier>

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kestrin {

namespace {

// The library's sentences end in a full stop; they go mid-line here.
QString describe(int rc, int savedErrno)
{
    // MOSQ_ERR_ERRNO has no text of its own, so the errno the caller saved right after the library
    // call supplies it.
    if (rc == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(savedErrno));
    if (rc == MOSQ_ERR_EAI)
        return QStringLiteral("the host name does not resolve");
    // Other codes use the library's text without its trailing full stop, so "%1; trying again in"
    // reads as one sentence.
    QString text = QString::fromUtf8(mosquitto_strerror(rc));
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

// MQTT 5's refusals in the words of 3.1.1's, which people know from their logs.
QString refusal(int rc, bool v5)
{
    // Pairs each MQTT 5 reason code with the 3.1.1 CONNACK code of the same meaning. A v5 code in
    // the table gets the 3.1.1 wording. A 3.1.1 code is looked up directly. Any other v5 code is
    // worded from the library's reason string in lower case, as "Connection Refused: <reason>.".
    static constexpr std::pair<int, int> same[] = {
        {MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION, CONNACK_REFUSED_PROTOCOL_VERSION},
        {MQTT_RC_CLIENTID_NOT_VALID, CONNACK_REFUSED_IDENTIFIER_REJECTED},
        {MQTT_RC_SERVER_UNAVAILABLE, CONNACK_REFUSED_SERVER_UNAVAILABLE},
        {MQTT_RC_BAD_USERNAME_OR_PASSWORD, CONNACK_REFUSED_BAD_USERNAME_PASSWORD},
        {MQTT_RC_NOT_AUTHORIZED, CONNACK_REFUSED_NOT_AUTHORIZED}};
    for (const auto &[five, three] : same)
        if (v5 && rc == five)
            return QString::fromUtf8(mosquitto_connack_string(three));
    if (!v5)
        return QString::fromUtf8(mosquitto_connack_string(rc));
    return QStringLiteral("Connection Refused: %1.").arg(QString::fromUtf8(mosquitto_reason_string(rc)).toLower());
}

// An errno that says the connection failed, not that it must wait.
bool isFailure(int error)
{
    // Zero and the would-block, in-progress and interrupted codes mean only that the non-blocking
    // socket must wait.
    return error != 0 && error != EAGAIN && error != EWOULDBLOCK && error != EINPROGRESS && error != EINTR;
}

} // namespace

MqttPublisher::MqttPublisher(Options options, MqttMessages messages, BridgeStatus &status, MessageLog &log,
                             QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_messages(std::move(messages))
    , m_status(status)
    , m_log(log)
    , m_misc(this)
    , m_retry(this)
    , m_stopDeadline(this)
    , m_connectDeadline(this)
    , m_rediscover(this)
    , m_cleanup(m_messages)
{
    // Housekeeping runs once a second, and only while a read notifier exists. If it fails, the
    // connection counts as lost, never as refused.
    m_misc.setInterval(1000);
    connect(&m_misc, &QTimer::timeout, this, [this] {
        if (!m_mosq || !m_read)
            return;
        const int rc = mosquitto_loop_misc(m_mosq);
        const int savedErrno = errno;
        if (rc != MOSQ_ERR_SUCCESS)
            failed(describe(rc, savedErrno), false);
    });
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &MqttPublisher::connectNow);
    m_stopDeadline.setSingleShot(true);
    connect(&m_stopDeadline, &QTimer::timeout, this, &MqttPublisher::finishStop);
    m_connectDeadline.setSingleShot(true);
    // A connect with no CONNACK within the timeout fails like any other, which drops the socket
    // and schedules the retry. After success m_connecting is false, so a late timeout does
    // nothing.
    connect(&m_connectDeadline, &QTimer::timeout, this, [this] {
        if (m_connecting)
            failed(QStringLiteral("no answer within %1 s").arg(m_options.connectTimeoutMs / 1000.0), false);
    });
    // Old configs come in a burst: the discovery once after it.
    m_rediscover.setSingleShot(true);
    // Each cleanup reaction that asks for discovery restarts this timer, so a burst of old configs
    // yields one discovery 500 ms after the last of them.
    m_rediscover.setInterval(500);
    connect(&m_rediscover, &QTimer::timeout, this, &MqttPublisher::publishDiscovery);
    // Registered so that snapshot pointers can travel through queued signal-slot connections.
    qRegisterMetaType<kestrin::BridgeSnapshotPtr>();
}

// The notifiers go before the client whose socket they watch. After finishStop(), m_mosq is
// already null.
MqttPublisher::~MqttPublisher()
{
    dropSocket();
    if (m_mosq)
        mosquitto_destroy(m_mosq);
}

void MqttPublisher::start()
{
    // Passes true for a clean session, and this object as the user data that every static callback
    // casts back. On failure m_mosq stays null, which makes connectNow(), service() and
    // finishStop() return at once.
    m_mosq = mosquitto_new(m_options.clientId.toUtf8().constData(), true, this);
    if (!m_mosq) {
        m_log.write(QStringLiteral("MQTT: cannot make a client: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    mosquitto_connect_callback_set(m_mosq, &MqttPublisher::onConnect);
    mosquitto_disconnect_callback_set(m_mosq, &MqttPublisher::onDisconnect);
    mosquitto_publish_callback_set(m_mosq, &MqttPublisher::onPublish);
    mosquitto_message_callback_set(m_mosq, &MqttPublisher::onMessage);
    const QByteArray statusTopic = m_messages.statusTopic();
    const QByteArray offline = MqttMessages::offline();
    // The will is offline on the status topic, at QoS 1 and retained, so the broker marks the site
    // offline when the bridge drops without a clean disconnect.
    mosquitto_will_set(m_mosq, statusTopic.constData(), int(offline.size()), offline.constData(), 1, true);
    // Credentials are set only when a user name exists; a user without a password sends none.
    if (!m_options.username.isEmpty())
        mosquitto_username_pw_set(m_mosq, m_options.username.toUtf8().constData(),
                                  m_options.password ? m_options.password->constData() : nullptr);
    if (m_options.broker.tls) {
        const QByteArray caFile = m_options.caFile.toLocal8Bit();
        // Without a CA file, the system certificate directory is used. A failure here is only
        // logged, and the connect still goes ahead.
        const int rc = mosquitto_tls_set(m_mosq, caFile.isEmpty() ? nullptr : caFile.constData(),
                                         caFile.isEmpty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            m_log.write(QStringLiteral("MQTT: cannot use the CA file %1: %2")
                            .arg(m_options.caFile, QString::fromUtf8(mosquitto_strerror(rc))));
    }
    m_mqttStatus.enabled = true;
    updateStatus();
    connectNow();
}

void MqttPublisher::connectNow()
{
    if (m_stopping || !m_mosq)
        return;
    // Each attempt starts unrefused, so failed() counts it as unreachable unless onConnect() has
    // reported a refusal first.
    m_refusedThisAttempt = false;
    m_connecting = true;
    // MQTT 5 tells a retained message from a new one even while connected.
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, m_v5 ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
    // Cleared so that an errno left by earlier calls is not taken for this call's.
    errno = 0;
    const int rc = mosquitto_connect_async(m_mosq, m_options.broker.host.toUtf8().constData(), m_options.broker.port,
                                           m_options.keepAliveSeconds);
    const int savedErrno = errno;
    if (rc != MOSQ_ERR_SUCCESS) {
        // A failure reported at once also schedules a retry. For TLS errors, the certificate
        // verification result is checked first.
        failed(rc == MOSQ_ERR_TLS ? tlsFailure(rc, savedErrno) : describe(rc, savedErrno), false);
        return;
    }
    // The library starts the TLS handshake at once, and takes a write that
    // fails for one to retry: what it met is kept for the reason.
    m_connectErrno = isFailure(savedErrno) ? savedErrno : 0;
    // The deadline starts only once the attempt is under way, and the socket is watched from then
    // on.
    m_connectDeadline.start(m_options.connectTimeoutMs);
    watchSocket();
}

void MqttPublisher::watchSocket()
{
    // Old notifiers go first, since a new attempt may give the client a new socket.
    dropSocket();
    const int fd = mosquitto_socket(m_mosq);
    if (fd < 0) {
        failed(QStringLiteral("no socket"), false);
        return;
    }
    // Both notifiers watch one descriptor. The write notifier is enabled only while the library
    // has something to send.
    m_read = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_read, &QSocketNotifier::activated, this, [this] { service(true); });
    m_write = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    connect(m_write, &QSocketNotifier::activated, this, [this] { service(false); });
    m_misc.start();
}

void MqttPublisher::dropSocket()
{
    m_misc.stop();
    // Possibly from inside one of their own signals, and the socket may be
    // closed already: out of the event loop first, deleted later.
    for (QSocketNotifier **notifier : {&m_read, &m_write}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            (*notifier)->deleteLater();
            *notifier = nullptr;
        }
    }
}

// Makes one read or write pass per notification. During a TLS connect the socket is then checked
// for a failure the library missed. Afterwards the write notifier stays on only if data is still
// waiting, so an idle socket does not keep waking the loop.
void MqttPublisher::service(bool readable)
{
    if (!m_mosq)
        return;
    errno = 0;
    const int rc = readable ? mosquitto_loop_read(m_mosq, 1) : mosquitto_loop_write(m_mosq, 1);
    const int savedErrno = errno;
    if (rc != MOSQ_ERR_SUCCESS) {
        failed(rc == MOSQ_ERR_TLS ? tlsFailure(rc, savedErrno) : describe(rc, savedErrno), false);
        return;
    }
    if (const std::optional<QString> broken = brokenWhileConnecting(savedErrno)) {
        failed(*broken, false);
        return;
    }
    if (m_write)
        m_write->setEnabled(mosquitto_want_write(m_mosq));
}

// libmosquitto takes a TLS handshake whose socket failed for one that must
// wait, and is woken by the dead socket again and again: a core at 100 %
// until the keep-alive ends it. The socket itself says.
std::optional<QString> MqttPublisher::brokenWhileConnecting(int savedErrno) const
{
    // Applies only to a TLS connect that is still in progress.
    if (!m_connecting || !m_options.broker.tls || !m_mosq)
        return std::nullopt;
    const int fd = mosquitto_socket(m_mosq);
    if (fd < 0)
        return QStringLiteral("the connection was closed");
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    pollfd state{fd, POLLOUT, 0};
    const bool hungUp = ::poll(&state, 1, 0) == 1 && (state.revents & (POLLERR | POLLHUP));
    if (!error && !hungUp)
        return std::nullopt;
    // The reason is the first real failure among the socket's error, the one seen when the connect
    // began, and the one from this pass. If there is none, the generic text is used.
    for (const int reason : {error, m_connectErrno, savedErrno})
        if (isFailure(reason))
            return QString::fromLocal8Bit(std::strerror(reason));
    return QStringLiteral("the connection was closed");
}

QString MqttPublisher::tlsFailure(int rc, int savedErrno) const
{
    // A failed certificate check is named from the verification result of the library's SSL
    // object. Without an SSL object, or when verification passed, the code's usual description is
    // used.
    const auto *ssl = static_cast<const SSL *>(m_mosq ? mosquitto_ssl_get(m_mosq) : nullptr);
    const long verified = ssl ? SSL_get_verify_result(ssl) : X509_V_OK;
    if (verified != X509_V_OK)
        return QStringLiteral("certificate not trusted (%1)").arg(QString::fromUtf8(X509_verify_cert_error_string(verified)));
    return describe(rc, savedErrno);
}

// refused is true only when called from onConnect(). In that case the refusal is counted and
// logged, but the socket and the retry are left to the failure that the broker's close causes.
// Every other call ends the attempt or the connection.
void MqttPublisher::failed(const QString &reason, bool refused)
{
    const QString where = m_options.broker.text();
    if (refused) {
        // The broker closes the connection next; that is no second failure.
        m_refusedThisAttempt = true;
        m_connecting = false;
        m_connectDeadline.stop();
        ++m_mqttStatus.refused;
        m_log.write(QStringLiteral("MQTT: %1 refused the login: %2").arg(where, reason));
        updateStatus();
        return;
    }
    dropSocket();
    m_connecting = false;
    m_connectDeadline.stop();
    const bool wasConnected = m_connected;
    m_connected = false;
    // While stopping, a failure completes the stop instead of retrying.
    if (m_stopping) {
        finishStop();
        return;
    }
    // The delay starts at firstRetryMs and doubles on each failure up to maxRetryMs. With 1000 and
    // 30000 ms the waits are 1, 2, 4, 8, 16, 30 and then 30 s. Only a successful connect resets it
    // to zero.
    m_retryMs = m_retryMs == 0 ? m_options.firstRetryMs : std::min(2 * m_retryMs, m_options.maxRetryMs);
    const QString again = QStringLiteral("; trying again in %1 s").arg(double(m_retryMs) / 1000.0);
    // A lost connection is logged and signalled. A failed attempt is counted as unreachable only
    // if it was not already counted as refused.
    if (wasConnected) {
        m_log.write(QStringLiteral("MQTT: lost the connection to %1: %2%3").arg(where, reason, again));
        Q_EMIT connectedChanged(false);
    } else if (!m_refusedThisAttempt) {
        ++m_mqttStatus.unreachable;
        m_log.write(QStringLiteral("MQTT: cannot connect to %1: %2%3").arg(where, reason, again));
    }
    updateStatus();
    m_retry.start(m_retryMs);
}

// The unacknowledged count and the behind flag restart, so the full state sent next is not held
// back. Subscriptions are made anew on each connection, before publishWhole() sends discovery,
// online and every state.
void MqttPublisher::connectionEstablished()
{
    m_connected = true;
    m_connecting = false;
    m_connectDeadline.stop();
    m_retryMs = 0;
    m_log.write(QStringLiteral("MQTT: connected to %1").arg(m_options.broker.text()));
    updateStatus();
    Q_EMIT connectedChanged(true);
    m_unacknowledged = 0;
    m_behind = false;
    subscribe(m_messages.homeAssistantStatusTopic());
    // Retain-as-published lets received() tell a retained acknowledgement from a new one under
    // MQTT 5.
    subscribe(m_messages.ackTopic(), true);
    for (const QByteArray &topic : m_cleanup.subscriptions())
        subscribe(topic);
    publishWhole();
}

void MqttPublisher::subscribe(const QByteArray &topic, bool retainAsPublished)
{
    // Subscribes at QoS 1 in either version; the retain-as-published option exists only in MQTT 5.
    // Enabling the write notifier lets the queued SUBSCRIBE go out on the next pass.
    if (m_v5)
        mosquitto_subscribe_v5(m_mosq, nullptr, topic.constData(), 1,
                               retainAsPublished ? MQTT_SUB_OPT_RETAIN_AS_PUBLISHED : 0, nullptr);
    else
        mosquitto_subscribe(m_mosq, nullptr, topic.constData(), 1);
    if (m_write)
        m_write->setEnabled(true);
}

// Also the slot of the rediscover timer, so it checks the connection itself.
void MqttPublisher::publishDiscovery()
{
    if (!m_connected || m_stopping)
        return;
    for (const MqttMessage &message : m_messages.discovery())
        send(message);
}

// Sends every retained message, whatever was published before: discovery, online, and then the
// latest snapshot's temperatures and states if a snapshot has arrived. After that, later changes
// are compared against this snapshot.
void MqttPublisher::publishWhole()
{
    publishDiscovery();
    send({m_messages.statusTopic(), MqttMessages::online()});
    if (m_latest) {
        for (const MqttMessage &message : m_messages.temperatures(*m_latest))
            send(message);
        for (const MqttMessage &message : changeOnly(*m_latest))
            send(message);
    }
    m_published = m_latest;
}

// The states sent only when they differ: availability, then alarms, then the seal.
std::vector<MqttMessage> MqttPublisher::changeOnly(const BridgeSnapshot &snapshot) const
{
    std::vector<MqttMessage> out = m_messages.availability(snapshot);
    for (MqttMessage &message : m_messages.alarms(snapshot))
        out.push_back(std::move(message));
    for (MqttMessage &message : m_messages.seal(snapshot))
        out.push_back(std::move(message));
    return out;
}

void MqttPublisher::received(const QByteArray &topic, const QByteArray &payload, bool retained)
{
    // The ack topic is checked first, so its messages never reach the cleanup.
    if (topic == m_messages.ackTopic()) {
        // An empty one is a blank comment, refused and said as one.
        if (retained)
            m_log.write(QStringLiteral("MQTT: a retained message on %1 is no acknowledgement: nothing acknowledged")
                            .arg(QString::fromUtf8(topic)));
        else
            Q_EMIT acknowledge(QString::fromUtf8(payload));
        return;
    }
    if (topic == m_messages.homeAssistantStatusTopic()) {
        // Home Assistant started again, and may have lost what it knew.
        if (payload == MqttMessages::online())
            publishWhole();
        return;
    }
    // Any other topic comes from the cleanup's subscriptions. Its reaction may publish messages,
    // subscribe further, log a note, or ask for discovery again.
    const DiscoveryCleanup::Reaction reaction = m_cleanup.take(topic, payload);
    for (const MqttMessage &message : reaction.publish)
        send(message);
    for (const QByteArray &more : reaction.subscribe)
        subscribe(more);
    if (!reaction.note.isEmpty())
        m_log.write(reaction.note);
    if (reaction.publishDiscovery)
        m_rediscover.start();
}

// The latest snapshot is always kept, even while disconnected or held back, so a reconnect or
// catch-up sends the newest state. At maxUnacknowledged open publishes, sending stops and m_behind
// leaves the catch-up to onPublish().
void MqttPublisher::publish(kestrin::BridgeSnapshotPtr snapshot)
{
    m_latest = std::move(snapshot);
    if (!m_connected || m_stopping)
        return;
    if (m_unacknowledged >= m_options.maxUnacknowledged) {
        m_behind = true;
        return;
    }
    publishChanges(*m_latest);
}

// A seal goes the same way as any snapshot; changeOnly() picks it up through seal().
void MqttPublisher::publishSeal(kestrin::BridgeSnapshotPtr snapshot)
{
    publish(std::move(snapshot));
}

void MqttPublisher::publishChanges(const BridgeSnapshot &snapshot)
{
    // The values again only with a record: an alarm's step alone changes none.
    if (!m_published || m_published->records != snapshot.records)
        for (const MqttMessage &message : m_messages.temperatures(snapshot))
            send(message);
    // A state is sent only if the exact topic and payload were not among those of the last
    // published snapshot; when nothing was published yet, all are sent. For example, a sensor
    // whose alarm goes from OFF to ON sends its two alarm messages and no other state.
    const std::vector<MqttMessage> states = changeOnly(snapshot);
    const std::vector<MqttMessage> before = m_published ? changeOnly(*m_published) : std::vector<MqttMessage>{};
    for (const MqttMessage &message : states)
        if (std::find(before.begin(), before.end(), message) == before.end())
            send(message);
    // m_latest is the snapshot just passed in from publish().
    m_published = m_latest;
}

// Every message goes out at QoS 1 and retained. A rejected publish returns false and is not
// counted. Each accepted one raises the count that onPublish() lowers, and wakes the write
// notifier so the packet is sent.
bool MqttPublisher::send(const MqttMessage &message, int *mid)
{
    const int rc = mosquitto_publish(m_mosq, mid, message.topic.constData(), int(message.payload.size()),
                                     message.payload.constData(), 1, true);
    if (rc != MOSQ_ERR_SUCCESS)
        return false;
    ++m_unacknowledged;
    if (m_write)
        m_write->setEnabled(true);
    return true;
}

void MqttPublisher::updateStatus()
{
    m_mqttStatus.connected = m_connected;
    m_status.setMqtt(m_mqttStatus);
}

// Only the first call acts. Without a connection the stop completes at once. Otherwise offline is
// published, and the stop waits at most 2 s for its acknowledgement, or completes at once if the
// publish was rejected.
void MqttPublisher::stop()
{
    if (m_stopping)
        return;
    m_stopping = true;
    m_retry.stop();
    if (!m_connected) {
        finishStop();
        return;
    }
    // A clean disconnect sends no last will, so offline is said here.
    int mid = -1;
    if (send({m_messages.statusTopic(), MqttMessages::offline()}, &mid))
        m_offlineMid = mid;
    m_stopDeadline.start(2000);
    if (m_offlineMid < 0)
        finishStop();
}

// Can be reached from stop(), from a failure while stopping, from the deadline, or from the
// offline message's acknowledgement. m_mosq becomes null here, so any later call returns at once.
// A last write pass pushes out the DISCONNECT before the client is destroyed.
void MqttPublisher::finishStop()
{
    if (!m_stopping || !m_mosq)
        return;
    m_stopDeadline.stop();
    if (m_connected) {
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_write(m_mosq, 1);
    }
    m_connected = false;
    dropSocket();
    updateStatus();
    mosquitto_destroy(m_mosq);
    m_mosq = nullptr;
    Q_EMIT stopped();
}

// rc 0 is success. A v5 attempt refused for its protocol version switches later attempts to 3.1.1,
// but this refusal is still worded with the version the attempt used, so its code is read
// correctly.
void MqttPublisher::onConnect(mosquitto *, void *self, int rc)
{
    auto *publisher = static_cast<MqttPublisher *>(self);
    if (rc == 0) {
        publisher->connectionEstablished();
        return;
    }
    const bool v5 = publisher->m_v5;
    if (v5 && rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION) {
        publisher->m_v5 = false;
        publisher->m_log.write(QStringLiteral("MQTT: %1 does not speak MQTT 5; with 3.1.1, an acknowledgement published "
                                              "retained while the bridge is connected cannot be told from a new one")
                                   .arg(publisher->m_options.broker.text()));
    }
    publisher->failed(refusal(rc, v5), true);
}

// The payload is copied with its length, so it need not end in a null byte, and nothing of the
// library's message outlives the callback.
void MqttPublisher::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    static_cast<MqttPublisher *>(self)->received(
        QByteArray(message->topic),
        QByteArray(static_cast<const char *>(message->payload), message->payloadlen), message->retain);
}

void MqttPublisher::onDisconnect(mosquitto *, void *, int)
{
    // The read or write that saw it returns an error, handled in service().
}

// The count never drops below zero. While stopping, the offline message's acknowledgement finishes
// the stop. Otherwise, a backlog is cleared once fewer than half of maxUnacknowledged publishes
// are open (below 50 for a limit of 100): the latest temperatures are sent, then every state,
// since m_published is reset first.
void MqttPublisher::onPublish(mosquitto *, void *self, int mid)
{
    auto *publisher = static_cast<MqttPublisher *>(self);
    publisher->m_unacknowledged = std::max(0, publisher->m_unacknowledged - 1);
    if (publisher->m_stopping) {
        if (mid == publisher->m_offlineMid)
            publisher->m_stopDeadline.start(0); // not from inside the library's callback
        return;
    }
    if (publisher->m_behind && publisher->m_latest
        && publisher->m_unacknowledged < publisher->m_options.maxUnacknowledged / 2) {
        publisher->m_behind = false;
        for (const MqttMessage &message : publisher->m_messages.temperatures(*publisher->m_latest))
            publisher->send(message);
        publisher->m_published.reset(); // every alarm again
        for (const MqttMessage &message : publisher->changeOnly(*publisher->m_latest))
            publisher->send(message);
        publisher->m_published = publisher->m_latest;
    }
}

} // namespace kestrin
