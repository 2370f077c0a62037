/*
 * Learns this site's own config topics and its sensors' ROM ids, then sorts the retained configs
 * the broker delivers. A config under this site's node that is not its own gets an empty payload.
 * A config under another node is remembered by that node, and the node's status topic, read from
 * the config, is subscribed to. An offline status clears every config remembered for that node and
 * asks for this site's discovery again. Status topics learned this way are added to subscriptions,
 * so they are subscribed to again on reconnect.
 */
#include "discoverycleanup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kestrin {

namespace {

// The device (node) of <prefix>/<component>/<node>/<object>/config, or
// nothing for another topic.
QByteArray nodeOf(const QByteArray &prefix, const QByteArray &topic)
{
    // Matching on prefix plus '/' keeps "homeassistant" from matching "homeassistantx/…".
    if (!topic.startsWith(QByteArray(prefix + '/')) || !topic.endsWith("/config"))
        return {};
    const QList<QByteArray> parts = topic.mid(prefix.size() + 1).split('/');
    // "homeassistant/sensor/node1/obj/config" splits into sensor, node1, obj and config, which
    // gives "node1". Any other count of parts gives nothing.
    return parts.size() == 4 ? parts[1] : QByteArray();
}

// The topic where a config's device says online or offline.
QByteArray statusTopicOf(const QByteArray &config)
{
    const QJsonObject object = QJsonDocument::fromJson(config).object();
    QString topic = object.value(QLatin1String("availability_topic")).toString();
    // This falls back to the topic of the first entry in an availability list.
    if (topic.isEmpty())
        topic = object.value(QLatin1String("availability")).toArray().first().toObject().value(QLatin1String("topic")).toString();
    // Empty when the config names no status topic; take then subscribes to nothing for that node.
    return topic.toUtf8();
}

} // namespace

DiscoveryCleanup::DiscoveryCleanup(const MqttMessages &messages)
    : m_prefix(messages.settings().discoveryPrefix.toUtf8())
    , m_node(MqttMessages::nodeId(messages.settings().site).toUtf8())
{
    for (const MqttMessage &message : messages.discovery())
        m_ours.insert(message.topic);
    for (const SensorSettings &sensor : messages.settings().sensors)
        m_roms.insert(sensor.rom.toLower().toUtf8());
}

std::vector<QByteArray> DiscoveryCleanup::subscriptions() const
{
    std::vector<QByteArray> topics{m_prefix + "/+/" + m_node + "/+/config"};
    // A sensor's entities, by ROM id, under any device; not the site's own
    // (stale, ack ...), whose names every site shares.
    for (const QByteArray &topic : m_ours) {
        const QList<QByteArray> parts = topic.mid(m_prefix.size() + 1).split('/');
        // The object id's first 16 characters are compared with the ROM ids, and the node is a
        // wildcard, so any device carrying the sensor is caught.
        if (parts.size() == 4 && m_roms.contains(parts[2].left(16)))
            topics.push_back(m_prefix + '/' + parts[0] + "/+/" + parts[2] + "/config");
    }
    // Status topics learned at runtime are included, so a reconnect subscribes to them again.
    for (const auto &[status, node] : m_status) {
        topics.push_back(status);
        topics.push_back(m_prefix + "/+/" + node + "/+/config");
    }
    return topics;
}

DiscoveryCleanup::Reaction DiscoveryCleanup::take(const QByteArray &topic, const QByteArray &payload)
{
    Reaction reaction;
    // An empty payload is an already removed config, which includes this site's own clearings
    // coming back; this site's own topics are never touched.
    if (payload.isEmpty() || m_ours.contains(topic))
        return reaction;
    if (const auto status = m_status.find(topic); status != m_status.end()) {
        Device &device = m_devices[status->second];
        if (payload == MqttMessages::offline()) {
            device.state = Device::State::Gone;
            clear(status->second, device, reaction);
        } else if (payload == MqttMessages::online() && device.state != Device::State::Running) {
            device.state = Device::State::Running;
            reaction.note = QStringLiteral("MQTT: %1, which is online, publishes sensors of this site too; "
                                           "Home Assistant shows them from there")
                                .arg(QString::fromUtf8(status->second));
        }
        return reaction;
    }
    const QByteArray node = nodeOf(m_prefix, topic);
    if (node.isEmpty())
        return reaction;
    if (node == m_node) {
        // A sensor this site no longer has.
        reaction.publish.push_back({topic, {}});
        return reaction;
    }
    const bool known = m_devices.contains(node);
    Device &device = m_devices[node];
    device.configs.insert(topic);
    // The status topic is looked up only from a node's first config.
    if (!known) {
        const QByteArray status = statusTopicOf(payload);
        if (!status.isEmpty()) {
            m_status[status] = node;
            reaction.subscribe = {status, m_prefix + "/+/" + node + "/+/config"};
        }
    }
    // A node already gone has any config that arrives later cleared on arrival.
    if (device.state == Device::State::Gone)
        clear(node, device, reaction);
    return reaction;
}

void DiscoveryCleanup::clear(const QByteArray &node, Device &device, Reaction &reaction)
{
    // With nothing seen yet there is no note and no new publishing of discovery.
    if (device.configs.empty())
        return;
    for (const QByteArray &config : device.configs)
        reaction.publish.push_back({config, {}});
    reaction.note = QStringLiteral("MQTT: %1 Home Assistant entities of %2, this site under an earlier id, cleared")
                        .arg(device.configs.size())
                        .arg(QString::fromUtf8(node));
    // Clearing the set keeps a later offline from publishing the same empty configs again.
    device.configs.clear();
    reaction.publishDiscovery = true;
}

} // namespace kestrin
