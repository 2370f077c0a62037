#pragma once

#include "mqttmessages.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <set>
#include <vector>

namespace kestrin {

// Finds the Home Assistant entities this site left behind, from the retained
// discovery configs the broker hands to a subscriber, and clears them (an
// empty retained config removes the entity):
//  - a config under this site's device that it no longer publishes, as of a
//    sensor taken out of the site file;
//  - a config that carries one of this site's sensors under another device,
//    once that device's status says offline: it is this site under an
//    earlier id, and everything under it goes. A device that is online is
//    another bridge, and is left alone and named.
// Home Assistant refuses an entity whose unique_id an old config still
// holds, so this site's configs are published again after such a clearing.
class DiscoveryCleanup final
{
public:
    explicit DiscoveryCleanup(const MqttMessages &messages);

    // To subscribe to on every connection.
    std::vector<QByteArray> subscriptions() const;

    struct Reaction
    {
        std::vector<MqttMessage> publish;  // empty configs
        std::vector<QByteArray> subscribe; // an earlier device's configs and status
        bool publishDiscovery = false;
        QString note; // for the log
    };
    Reaction take(const QByteArray &topic, const QByteArray &payload);

private:
    struct Device
    {
        std::set<QByteArray> configs; // seen, not yet cleared
        enum class State { Unknown, Gone, Running } state = State::Unknown;
    };

    void clear(const QByteArray &node, Device &device, Reaction &reaction);

    QByteArray m_prefix;
    QByteArray m_node;
    std::set<QByteArray> m_ours;               // this site's config topics
    std::set<QByteArray> m_roms;               // its sensors', as in the topics
    std::map<QByteArray, QByteArray> m_status; // an earlier device's status topic -> its node
    std::map<QByteArray, Device> m_devices;    // by node
};

} // namespace kestrin
