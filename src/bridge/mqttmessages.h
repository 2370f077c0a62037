#pragma once

#include "bridgesettings.h"
#include "bridgesnapshot.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace kestrin {

struct MqttMessage
{
    QByteArray topic;
    QByteArray payload;

    friend bool operator==(const MqttMessage &, const MqttMessage &) = default;
};

// The topics and payloads a site publishes, every one retained:
//   kestrin/<site>/status                    online, or offline as the last will
//   kestrin/<site>/sensor/<n>/temperature    the value as logged ("-21.5")
//   kestrin/<site>/sensor/<n>/alarm          ON while any of its alarms is raised
//   kestrin/<site>/rom/<ROM>/temperature     the same by ROM id, which stays
//   kestrin/<site>/rom/<ROM>/alarm           with the sensor when the site
//                                            file is renumbered
//   kestrin/<site>/rom/<ROM>/availability    offline while the value is no
//                                            measurement: silent, out of range
//   kestrin/<site>/stale                     ON while no new record arrives
//   kestrin/<site>/unacknowledged            the open alarms nobody acknowledged
//   kestrin/<site>/seal                      the last seal of the log in the
//                                            journal (JSON), a witness of it
// and a Home Assistant discovery config for each of those entities, keyed by
// ROM id, all under one device for the site, with a text entity whose
// command topic, kestrin/<site>/ack/set, acknowledges every open alarm.
class MqttMessages final
{
public:
    // `url` is the project's home page, for the origin of every config.
    MqttMessages(const BridgeSettings &settings, const QString &version, const QString &url);

    const BridgeSettings &settings() const { return m_settings; }
    QByteArray statusTopic() const;
    // Where Home Assistant says online when it starts.
    QByteArray homeAssistantStatusTopic() const;
    static QByteArray online() { return "online"; }
    static QByteArray offline() { return "offline"; }

    std::vector<MqttMessage> discovery() const;

    QByteArray temperatureTopic(int sensor) const;
    QByteArray alarmTopic(int sensor) const;
    QByteArray romTopic(const QString &rom, const char *leaf) const;
    QByteArray staleTopic() const;
    QByteArray unacknowledgedTopic() const;
    // Where Home Assistant's "Acknowledge alarms" writes its text.
    QByteArray ackTopic() const;
    QByteArray sealTopic() const;

    // Valid readings only: one outside the DS18B20's range is not sent.
    std::vector<MqttMessage> temperatures(const BridgeSnapshot &snapshot) const;
    std::vector<MqttMessage> alarms(const BridgeSnapshot &snapshot) const;
    std::vector<MqttMessage> availability(const BridgeSnapshot &snapshot) const;
    // Nothing before the first seal.
    std::vector<MqttMessage> seal(const BridgeSnapshot &snapshot) const;

    // The device id of the site in discovery: letters, digits, - and _.
    static QString nodeId(const QString &site);
    // The broker's client id: the site's, and a short hash of the machine id
    // (never the id itself), so that the same site id on two machines does
    // not have the broker close one connection for the other.
    static QString clientId(const QString &site, const QByteArray &machineId);

private:
    QByteArray prefix() const;

    BridgeSettings m_settings;
    QString m_version;
    QString m_url;
};

} // namespace kestrin
