#pragma once

#include "bridgesnapshot.h"
#include "discoverycleanup.h"
#include "endpoint.h"
#include "mqttmessages.h"

#include <QObject>
#include <QTimer>

#include <optional>

struct mosquitto;
struct mosquitto_message;
class QSocketNotifier;

namespace kestrin {

class BridgeStatus;
class MessageLog;

// Publishes the site's state to an MQTT broker with libmosquitto, driven
// by this thread's event loop through the client's socket: notifiers for
// reading and writing, a timer for keep-alive. Connecting resolves the
// broker's name, which may take long, so this lives on a thread of its own.
//
// A broker that is down or refuses the login is tried again after 1, 2, 4 ...
// seconds, at most a minute apart. Nothing queues up meanwhile: only the
// newest state is kept, and each connection starts by publishing it whole
// (discovery configs, online, every value and alarm). A broker that does not
// answer a connection within `connectTimeoutMs` counts as unreachable.
//
// It also listens: to Home Assistant's status, to publish the discovery
// again when that says online, to the retained configs that
// DiscoveryCleanup clears, and to the acknowledgements written to the ack
// topic. A retained one is refused: it would acknowledge again at every
// connection whatever is open then. MQTT 5 keeps the retain flag of one
// published while the bridge is connected; 3.1.1, the fallback for a broker
// without 5, cannot.
class MqttPublisher final : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        Endpoint broker;
        QString caFile;
        QString username;
        std::optional<QByteArray> password;
        QString clientId;
        int keepAliveSeconds = 30;
        int firstRetryMs = 1000;
        int connectTimeoutMs = 10000;
        int maxRetryMs = 60000;
        // Messages sent but not yet acknowledged beyond which only the newest
        // state is kept until the broker catches up.
        int maxUnacknowledged = 200;
    };

    MqttPublisher(Options options, MqttMessages messages, BridgeStatus &status, MessageLog &log,
                  QObject *parent = nullptr);
    ~MqttPublisher() override;

    bool connected() const { return m_connected; }

public Q_SLOTS:
    void start();
    // Every record's values while connected; the newest state is kept always.
    void publish(kestrin::BridgeSnapshotPtr snapshot);
    // As publish(), but no temperature again: a seal comes with no record.
    void publishSeal(kestrin::BridgeSnapshotPtr snapshot);
    // Says offline, disconnects, then emits stopped().
    void stop();

Q_SIGNALS:
    void connectedChanged(bool connected);
    void stopped();
    // Text written to the ack topic, as it came.
    void acknowledge(const QString &comment);

private:
    static void onConnect(mosquitto *, void *self, int rc);
    static void onDisconnect(mosquitto *, void *self, int rc);
    static void onPublish(mosquitto *, void *self, int mid);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message);

    void connectNow();
    void watchSocket();
    void dropSocket();
    void service(bool readable);
    QString tlsFailure(int rc, int savedErrno) const;
    std::optional<QString> brokenWhileConnecting(int savedErrno) const;
    // retainAsPublished: the retain flag as its publisher set it (MQTT 5).
    void subscribe(const QByteArray &topic, bool retainAsPublished = false);
    void received(const QByteArray &topic, const QByteArray &payload, bool retained);
    void publishDiscovery();
    std::vector<MqttMessage> changeOnly(const BridgeSnapshot &snapshot) const;
    void failed(const QString &reason, bool refused);
    void scheduleRetry();
    void connectionEstablished();
    void publishWhole();
    void publishChanges(const BridgeSnapshot &snapshot);
    bool send(const MqttMessage &message, int *mid = nullptr);
    void updateStatus();
    void finishStop();

    Options m_options;
    MqttMessages m_messages;
    BridgeStatus &m_status;
    MessageLog &m_log;
    mosquitto *m_mosq = nullptr;
    QSocketNotifier *m_read = nullptr;
    QSocketNotifier *m_write = nullptr;
    QTimer m_misc;
    QTimer m_retry;
    QTimer m_stopDeadline;
    QTimer m_connectDeadline;
    QTimer m_rediscover;
    DiscoveryCleanup m_cleanup;
    bool m_v5 = true; // until the broker refuses it
    bool m_connecting = false;
    int m_connectErrno = 0; // what the first try of a TLS handshake met
    int m_retryMs = 0;
    bool m_connected = false;
    bool m_refusedThisAttempt = false;
    bool m_stopping = false;
    bool m_lastFailureReported = false;
    QString m_lastFailure;
    int m_unacknowledged = 0;
    bool m_behind = false; // state was skipped while the broker lagged
    int m_offlineMid = -1;
    BridgeSnapshotPtr m_latest;
    BridgeSnapshotPtr m_published;
    MqttStatus m_mqttStatus;
};

} // namespace kestrin
