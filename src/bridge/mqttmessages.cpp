/*
 * Builds every MQTT topic and payload a site publishes, from the settings and a snapshot, and
 * keeps no connection state: the caller sends what these methods return. State topics are rooted
 * at "kestrin/<site>", while the discovery configs and the Home Assistant status topic sit under
 * the configured discovery prefix. discovery() turns the sensor list into one config per entity.
 * temperatures(), alarms() and availability() turn a snapshot into state messages, sending each
 * sensor's value or alarm once by number and once by ROM id.
 */
#include "mqttmessages.h"

#include "numberformat.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

namespace kestrin {

namespace {

// The binary payloads that the alarm and stale configs declare as payload_on and payload_off.
QByteArray onOff(bool on)
{
    return on ? "ON" : "OFF";
}

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// One entry of a Home Assistant availability list, with its own topic and its own pair of
// payloads.
QJsonObject available(const QByteArray &topic, const QByteArray &yes, const QByteArray &no)
{
    return {{QStringLiteral("topic"), QString::fromUtf8(topic)},
            {QStringLiteral("payload_available"), QString::fromLatin1(yes)},
            {QStringLiteral("payload_not_available"), QString::fromLatin1(no)}};
}

} // namespace

MqttMessages::MqttMessages(const BridgeSettings &settings, const QString &version, const QString &url)
    : m_settings(settings)
    , m_version(version)
    , m_url(url)
{
}

// Without a machine id, the client id is the site's alone. Otherwise the machine id is prefixed
// with a fixed salt and hashed with SHA-256, and only the first 8 lowercase hex digits are
// appended. For site "north" the result is "kestrin-bridge-north-" followed by eight hex digits.
QString MqttMessages::clientId(const QString &site, const QByteArray &machineId)
{
    const QString id = QStringLiteral("kestrin-bridge-") + site;
    if (machineId.isEmpty())
        return id;
    const QByteArray hash = QCryptographicHash::hash(QByteArray(QByteArray("kestrin-bridge:") + machineId), QCryptographicHash::Sha256);
    return id + u'-' + QString::fromLatin1(hash.toHex().left(8));
}

// Each character that is not an ASCII letter or digit, '-' or '_' becomes '_', one for one, so the
// length is kept. For example, site "a b/é" gives "kestrin_a_b__".
QString MqttMessages::nodeId(const QString &site)
{
    QString id = QStringLiteral("kestrin_") + site;
    for (QChar &c : id)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'_')
            c = u'_';
    return id;
}

QByteArray MqttMessages::prefix() const
{
    return "kestrin/" + m_settings.site.toUtf8();
}

QByteArray MqttMessages::statusTopic() const
{
    return prefix() + "/status";
}

QByteArray MqttMessages::temperatureTopic(int sensor) const
{
    return prefix() + "/sensor/" + QByteArray::number(sensor) + "/temperature";
}

QByteArray MqttMessages::alarmTopic(int sensor) const
{
    return prefix() + "/sensor/" + QByteArray::number(sensor) + "/alarm";
}

// `leaf` is the last topic level, such as "temperature", "alarm" or "availability". The ROM id
// keeps its configured case here.
QByteArray MqttMessages::romTopic(const QString &rom, const char *leaf) const
{
    return prefix() + "/rom/" + rom.toUtf8() + '/' + leaf;
}

QByteArray MqttMessages::homeAssistantStatusTopic() const
{
    return m_settings.discoveryPrefix.toUtf8() + "/status";
}

QByteArray MqttMessages::staleTopic() const
{
    return prefix() + "/stale";
}

QByteArray MqttMessages::unacknowledgedTopic() const
{
    return prefix() + "/unacknowledged";
}

QByteArray MqttMessages::ackTopic() const
{
    return prefix() + "/ack/set";
}

QByteArray MqttMessages::sealTopic() const
{
    return prefix() + "/seal";
}

// An empty chain means no seal yet, so no message is returned. Otherwise one retained JSON message
// carries the snapshot's log, to_byte, records, last and chain.
std::vector<MqttMessage> MqttMessages::seal(const BridgeSnapshot &snapshot) const
{
    const SealSnapshot &s = snapshot.seal;
    if (s.chain.isEmpty())
        return {};
    const QJsonObject payload{{QStringLiteral("log"), s.log},
                              {QStringLiteral("to_byte"), s.toByte},
                              {QStringLiteral("records"), s.records},
                              {QStringLiteral("last"), s.last},
                              {QStringLiteral("chain"), s.chain}};
    return {{sealTopic(), QJsonDocument(payload).toJson(QJsonDocument::Compact)}};
}

// All entities share one device object, identified by the node id, and one origin object, so Home
// Assistant groups them under one device per site. The entity lambda fills the fields common to
// every config, with a single availability topic (the bridge's status). Each block below then adds
// or removes fields for its component. Config topics have the form
// <prefix>/<component>/<node>/<object>/config.
std::vector<MqttMessage> MqttMessages::discovery() const
{
    const QString node = nodeId(m_settings.site);
    const QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{node}},
        {QStringLiteral("name"), QStringLiteral("Kestrin-3 %1").arg(m_settings.site)},
        {QStringLiteral("manufacturer"), QStringLiteral("Kestrin-3")},
        {QStringLiteral("model"), QStringLiteral("kestrin-bridge")},
        {QStringLiteral("sw_version"), m_version},
    };
    const QJsonObject origin{
        {QStringLiteral("name"), QStringLiteral("kestrin-bridge")},
        {QStringLiteral("sw"), m_version},
        {QStringLiteral("url"), m_url},
    };
    const auto entity = [&](const QString &name, const QString &uniqueId, const QByteArray &stateTopic) {
        return QJsonObject{
            {QStringLiteral("name"), name},
            {QStringLiteral("unique_id"), uniqueId},
            {QStringLiteral("state_topic"), QString::fromUtf8(stateTopic)},
            {QStringLiteral("availability_topic"), QString::fromUtf8(statusTopic())},
            {QStringLiteral("payload_available"), QString::fromLatin1(online())},
            {QStringLiteral("payload_not_available"), QString::fromLatin1(offline())},
            {QStringLiteral("device"), device},
            {QStringLiteral("origin"), origin},
        };
    };
    const QByteArray base = m_settings.discoveryPrefix.toUtf8();
    const QByteArray nodeBytes = node.toUtf8();
    std::vector<MqttMessage> out;
    for (const SensorSettings &sensor : m_settings.sensors) {
        // A sensor without a name is shown by its number, such as "Sensor 3".
        const QString shown = sensor.name.isEmpty() ? QStringLiteral("Sensor %1").arg(sensor.number) : sensor.name;
        // The object id in the config topic is the ROM id in lower case, while unique_id and the
        // state topics use it as configured.
        const QByteArray object = sensor.rom.toLower().toUtf8();

        QJsonObject temperature = entity(shown, QStringLiteral("kestrin_%1_temperature").arg(sensor.rom),
                                         romTopic(sensor.rom, "temperature"));
        // A value is a measurement only while the bridge runs, the log is
        // not stale and the sensor answers.
        for (const char *key : {"availability_topic", "payload_available", "payload_not_available"})
            temperature.remove(QLatin1String(key));
        // With availability_mode "all", the temperature counts as available only while every
        // listed topic says so: the bridge's status, the stale topic with inverted payloads (OFF
        // means fresh), and the sensor's ROM availability.
        QJsonArray availability{available(statusTopic(), online(), offline())};
        // The stale topic is listed only when a stale time is set; otherwise the list has two
        // entries.
        if (m_settings.staleAfterMinutes)
            availability.append(available(staleTopic(), "OFF", "ON"));
        availability.append(available(romTopic(sensor.rom, "availability"), online(), offline()));
        temperature.insert(QStringLiteral("availability"), availability);
        temperature.insert(QStringLiteral("availability_mode"), QStringLiteral("all"));
        temperature.insert(QStringLiteral("device_class"), QStringLiteral("temperature"));
        temperature.insert(QStringLiteral("state_class"), QStringLiteral("measurement"));
        temperature.insert(QStringLiteral("unit_of_measurement"), QStringLiteral("°C"));
        out.push_back({base + "/sensor/" + nodeBytes + '/' + object + "/config", json(temperature)});

        // The alarm keeps the common single availability topic, so it stays available while the
        // sensor is silent or out of range.
        QJsonObject alarm = entity(shown + QStringLiteral(" alarm"), QStringLiteral("kestrin_%1_alarm").arg(sensor.rom),
                                   romTopic(sensor.rom, "alarm"));
        alarm.insert(QStringLiteral("device_class"), QStringLiteral("problem"));
        alarm.insert(QStringLiteral("payload_on"), QStringLiteral("ON"));
        alarm.insert(QStringLiteral("payload_off"), QStringLiteral("OFF"));
        out.push_back({base + "/binary_sensor/" + nodeBytes + '/' + object + "_alarm/config", json(alarm)});
    }
    if (m_settings.staleAfterMinutes) {
        QJsonObject stale = entity(QStringLiteral("Log stale"), node + QStringLiteral("_stale"), staleTopic());
        stale.insert(QStringLiteral("device_class"), QStringLiteral("problem"));
        stale.insert(QStringLiteral("payload_on"), QStringLiteral("ON"));
        stale.insert(QStringLiteral("payload_off"), QStringLiteral("OFF"));
        out.push_back({base + "/binary_sensor/" + nodeBytes + "/stale/config", json(stale)});
    }
    // Text written here acknowledges every open alarm of the site, the text
    // as the comment. No state: what was written last is no state of the site.
    QJsonObject ack = entity(QStringLiteral("Acknowledge alarms"), node + QStringLiteral("_ack"), {});
    ack.remove(QStringLiteral("state_topic"));
    ack.insert(QStringLiteral("command_topic"), QString::fromUtf8(ackTopic()));
    ack.insert(QStringLiteral("mode"), QStringLiteral("text"));
    ack.insert(QStringLiteral("min"), 1);
    ack.insert(QStringLiteral("max"), 255);
    ack.insert(QStringLiteral("icon"), QStringLiteral("mdi:bell-check"));
    out.push_back({base + "/text/" + nodeBytes + "/ack/config", json(ack)});
    // A measurement sensor without a unit or device class, holding a count.
    QJsonObject count = entity(QStringLiteral("Unacknowledged alarms"), node + QStringLiteral("_unacknowledged"),
                               unacknowledgedTopic());
    count.insert(QStringLiteral("state_class"), QStringLiteral("measurement"));
    count.insert(QStringLiteral("icon"), QStringLiteral("mdi:bell-alert"));
    out.push_back({base + "/sensor/" + nodeBytes + "/unacknowledged/config", json(count)});
    return out;
}

// A sensor is skipped unless it has a value and that value is valid, so the last retained
// temperature stays on the broker. The value is formatted with the C locale, and the same payload
// goes to both the number topic and the ROM topic.
std::vector<MqttMessage> MqttMessages::temperatures(const BridgeSnapshot &snapshot) const
{
    std::vector<MqttMessage> out;
    for (const SensorSnapshot &sensor : snapshot.sensors) {
        if (!sensor.hasValue || !sensor.valid)
            continue;
        const QByteArray value = NumberFormat::plainText(sensor.value, QLocale::c()).toLatin1();
        out.push_back({temperatureTopic(sensor.number), value});
        out.push_back({romTopic(sensor.rom, "temperature"), value});
    }
    return out;
}

// Each sensor gets its alarm state under both topics, ON or OFF, every time this is called. The
// stale state is added only when the snapshot says staleness is configured, and the unacknowledged
// count only when life is enabled.
std::vector<MqttMessage> MqttMessages::alarms(const BridgeSnapshot &snapshot) const
{
    std::vector<MqttMessage> out;
    for (const SensorSnapshot &sensor : snapshot.sensors) {
        out.push_back({alarmTopic(sensor.number), onOff(sensor.alarm())});
        out.push_back({romTopic(sensor.rom, "alarm"), onOff(sensor.alarm())});
    }
    if (snapshot.stale.configured)
        out.push_back({staleTopic(), onOff(snapshot.stale.active)});
    if (snapshot.life.enabled)
        out.push_back({unacknowledgedTopic(), QByteArray::number(snapshot.life.unacknowledged)});
    return out;
}

// A sensor is online only while it has a valid value and is not silent. Offline here makes its
// temperature unavailable through the availability list in discovery, while its alarm stays shown.
std::vector<MqttMessage> MqttMessages::availability(const BridgeSnapshot &snapshot) const
{
    std::vector<MqttMessage> out;
    for (const SensorSnapshot &sensor : snapshot.sensors)
        out.push_back({romTopic(sensor.rom, "availability"),
                       sensor.hasValue && sensor.valid && !sensor.silent.active ? online() : offline()});
    return out;
}

} // namespace kestrin
