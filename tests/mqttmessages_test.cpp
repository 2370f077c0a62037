/*
 * Checks the MQTT messages a bridge builds from its settings and from a snapshot of its sensors.
 * The discovery test builds the config messages for a two-sensor site, finds one by topic, parses
 * its JSON and compares only the listed fields. The state test builds a four-sensor snapshot and
 * compares the exact topic and payload lists for temperatures, alarms, availability and the seal.
 * The client id test checks the site prefix and an eight-character machine-derived suffix that
 * differs between machines and does not show the machine id.
 */
#include "mqttmessages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace kestrin;

namespace {

// Two sensors: one named with embedded quotes, so its name must survive JSON encoding and parsing,
// and one without a name, which discovery names "Sensor 2" from its number.
BridgeSettings site()
{
    BridgeSettings settings;
    settings.site = QStringLiteral("lab-a");
    settings.discoveryPrefix = QStringLiteral("ha");
    SensorSettings freezer;
    freezer.number = 1;
    freezer.rom = QStringLiteral("9C000000B4A89828");
    freezer.name = QStringLiteral("Freezer \"2\"");
    SensorSettings unnamed;
    unnamed.number = 2;
    unnamed.rom = QStringLiteral("06000000A4EC7428");
    settings.sensors = {freezer, unnamed};
    return settings;
}

// Returns the parsed payload of the first message whose topic matches exactly, or an empty object
// if none matches or the payload is not a JSON object; discovery() treats an empty result as a
// failure.
QJsonObject config(const std::vector<MqttMessage> &messages, const QByteArray &topic)
{
    for (const MqttMessage &m : messages)
        if (m.topic == topic)
            return QJsonDocument::fromJson(m.payload).object();
    return {};
}

} // namespace

class MqttMessagesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void discovery_data();
    void discovery();
    void state();
    void clientId_data();
    void clientId();
};

void MqttMessagesTest::discovery_data()
{
    QTest::addColumn<QByteArray>("topic");
    QTest::addColumn<QStringList>("fields"); // key=value (JSON for a list or an object), "device." for the device block
    const QString origin = QStringLiteral("origin={\"name\":\"kestrin-bridge\",\"sw\":\"1.2.3\",\"url\":\"https://kestrin3.org\"}");
    const QStringList device{QStringLiteral("device.identifiers=kestrin_lab-a"),
                             QStringLiteral("device.name=Kestrin-3 lab-a"), origin};
    // The single availability topic used by the alarm, stale, acknowledge and count configs,
    // unlike the three-topic form that temperatures use.
    const QStringList available = device
        + QStringList{QStringLiteral("availability_topic=kestrin/lab-a/status"), QStringLiteral("payload_available=online"),
                      QStringLiteral("payload_not_available=offline")};
    // The temperature is a measurement only while the bridge runs, the log
    // is not stale and the sensor answers.
    const auto measured = [&](const char *rom) {
        // The stale entry has inverted payloads: "OFF" means available, because the stale binary
        // sensor publishes "ON" when the log is stale (see the state test).
        return device
            + QStringList{QStringLiteral("availability_mode=all"),
                          QStringLiteral("availability=["
                                         "{\"payload_available\":\"online\",\"payload_not_available\":\"offline\",\"topic\":\"kestrin/lab-a/status\"},"
                                         "{\"payload_available\":\"OFF\",\"payload_not_available\":\"ON\",\"topic\":\"kestrin/lab-a/stale\"},"
                                         "{\"payload_available\":\"online\",\"payload_not_available\":\"offline\","
                                         "\"topic\":\"kestrin/lab-a/rom/%1/availability\"}]")
                              .arg(QLatin1String(rom))};
    };
    // The config topic uses the ROM in lower case, while unique_id and state_topic keep it upper
    // case, for example 9c000000b4a89828 against 9C000000B4A89828.
    QTest::newRow("a named sensor's temperature")
        << QByteArray("ha/sensor/kestrin_lab-a/9c000000b4a89828/config")
        << measured("9C000000B4A89828")
               + QStringList{QStringLiteral("name=Freezer \"2\""),
                             QStringLiteral("unique_id=kestrin_9C000000B4A89828_temperature"),
                             QStringLiteral("state_topic=kestrin/lab-a/rom/9C000000B4A89828/temperature"),
                             QStringLiteral("device_class=temperature"), QStringLiteral("state_class=measurement"),
                             QStringLiteral("unit_of_measurement=°C")};
    // Only listed keys are checked, so leaving out device_class and the unit here does not mean
    // the payload lacks them.
    QTest::newRow("an unnamed sensor's temperature")
        << QByteArray("ha/sensor/kestrin_lab-a/06000000a4ec7428/config")
        << measured("06000000A4EC7428")
               + QStringList{QStringLiteral("name=Sensor 2"),
                             QStringLiteral("unique_id=kestrin_06000000A4EC7428_temperature"),
                             QStringLiteral("state_topic=kestrin/lab-a/rom/06000000A4EC7428/temperature")};
    QTest::newRow("a sensor's alarm")
        << QByteArray("ha/binary_sensor/kestrin_lab-a/9c000000b4a89828_alarm/config")
        << available + QStringList{QStringLiteral("name=Freezer \"2\" alarm"),
                                   QStringLiteral("unique_id=kestrin_9C000000B4A89828_alarm"),
                                   QStringLiteral("state_topic=kestrin/lab-a/rom/9C000000B4A89828/alarm"),
                                   QStringLiteral("device_class=problem"), QStringLiteral("payload_on=ON"),
                                   QStringLiteral("payload_off=OFF")};
    // No name is listed, so the name is not checked for this config.
    QTest::newRow("the stale log")
        << QByteArray("ha/binary_sensor/kestrin_lab-a/stale/config")
        << available + QStringList{QStringLiteral("unique_id=kestrin_lab-a_stale"),
                                   QStringLiteral("state_topic=kestrin/lab-a/stale"),
                                   QStringLiteral("device_class=problem")};
    QTest::newRow("acknowledging every alarm")
        << QByteArray("ha/text/kestrin_lab-a/ack/config")
        << available + QStringList{QStringLiteral("name=Acknowledge alarms"), QStringLiteral("unique_id=kestrin_lab-a_ack"),
                                   QStringLiteral("command_topic=kestrin/lab-a/ack/set"), QStringLiteral("mode=text")};
    QTest::newRow("the count of unacknowledged alarms")
        << QByteArray("ha/sensor/kestrin_lab-a/unacknowledged/config")
        << available + QStringList{QStringLiteral("name=Unacknowledged alarms"),
                                   QStringLiteral("unique_id=kestrin_lab-a_unacknowledged"),
                                   QStringLiteral("state_topic=kestrin/lab-a/unacknowledged"),
                                   QStringLiteral("state_class=measurement")};
}

void MqttMessagesTest::discovery()
{
    QFETCH(QByteArray, topic);
    QFETCH(QStringList, fields);
    const std::vector<MqttMessage> messages =
        MqttMessages(site(), QStringLiteral("1.2.3"), QStringLiteral("https://kestrin3.org")).discovery();
    // The count pins the whole set, so an extra or missing config fails here even though the rows
    // look up only six topics.
    QCOMPARE(messages.size(), std::size_t(7));
    const QJsonObject object = config(messages, topic);
    QVERIFY2(!object.isEmpty(), topic.constData());
    for (const QString &field : fields) {
        // Splits at the first '=', so a value may itself contain '=' without breaking the split.
        const qsizetype equals = field.indexOf(u'=');
        QString key = field.left(equals);
        QJsonValue value;
        if (key.startsWith(QLatin1String("device."))) {
            // Seven is the length of "device.", which leaves the key inside the device object.
            key = key.mid(7);
            value = object.value(QLatin1String("device")).toObject().value(key);
            // Device identifiers are an array; only its first element is compared.
            if (value.isArray())
                value = value.toArray().first();
        } else {
            value = object.value(key);
        }
        // Strings compare as they are. Arrays and objects are written back as compact JSON, and
        // QJsonObject keeps keys sorted, so expected JSON in the rows must list keys
        // alphabetically (name, sw, url; payload_available, payload_not_available, topic).
        QString text = value.toString();
        if (value.isArray())
            text = QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
        else if (value.isObject())
            text = QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
        QCOMPARE(text, field.mid(equals + 1));
    }
}

void MqttMessagesTest::state()
{
    // The URL is left empty; none of the state payloads compared below contain it.
    const MqttMessages messages(site(), QStringLiteral("1.2.3"), QString());
    BridgeSnapshot s;
    s.site = QStringLiteral("lab-a");
    SensorSnapshot one;
    one.number = 1;
    one.rom = QStringLiteral("9C000000B4A89828");
    one.hasValue = true;
    // One sensor step below zero; the expected payload "-0.0625" and sensor four's "4" show the
    // number is written without trailing zeros.
    one.value = -0.0625f;
    one.valid = true;
    // Both flags set make this sensor's alarm "ON" and its availability "offline"; the others copy
    // {true, false} and get "OFF".
    one.silent = {true, true};
    SensorSnapshot two = one;
    two.number = 2;
    two.rom = QStringLiteral("06000000A4EC7428");
    two.value = 127.9375f; // out of range: not a temperature
    two.valid = false;
    two.silent = {true, false};
    SensorSnapshot three = two; // answers, and has not yet been read
    three.number = 3;
    three.rom = QStringLiteral("B900000027CA8F28");
    // Without a value, sensor three publishes no temperature and is offline, even though it
    // answers.
    three.hasValue = false;
    SensorSnapshot four = three; // answers
    four.number = 4;
    four.rom = QStringLiteral("EC00000027A23328");
    four.hasValue = true;
    four.valid = true;
    four.value = 4;
    s.sensors = {one, two, three, four};
    // Gives the stale topic "ON" in the alarms list.
    s.stale = {true, true};
    s.life.enabled = true;
    s.life.unacknowledged = 2;
    // Each sensor that is valid and has a value is published twice, by number and by ROM, in
    // snapshot order. Sensor two (invalid) and sensor three (no value) are left out.
    QCOMPARE(messages.temperatures(s), (std::vector<MqttMessage>{{"kestrin/lab-a/sensor/1/temperature", "-0.0625"},
                                                                 {"kestrin/lab-a/rom/9C000000B4A89828/temperature", "-0.0625"},
                                                                 {"kestrin/lab-a/sensor/4/temperature", "4"},
                                                                 {"kestrin/lab-a/rom/EC00000027A23328/temperature", "4"}}));
    // Every sensor gets an alarm pair whatever its value, followed by the stale flag and the
    // unacknowledged count taken from life.unacknowledged.
    QCOMPARE(messages.alarms(s), (std::vector<MqttMessage>{{"kestrin/lab-a/sensor/1/alarm", "ON"},
                                                           {"kestrin/lab-a/rom/9C000000B4A89828/alarm", "ON"},
                                                           {"kestrin/lab-a/sensor/2/alarm", "OFF"},
                                                           {"kestrin/lab-a/rom/06000000A4EC7428/alarm", "OFF"},
                                                           {"kestrin/lab-a/sensor/3/alarm", "OFF"},
                                                           {"kestrin/lab-a/rom/B900000027CA8F28/alarm", "OFF"},
                                                           {"kestrin/lab-a/sensor/4/alarm", "OFF"},
                                                           {"kestrin/lab-a/rom/EC00000027A23328/alarm", "OFF"},
                                                           {"kestrin/lab-a/stale", "ON"},
                                                           {"kestrin/lab-a/unacknowledged", "2"}}));
    QCOMPARE(messages.ackTopic(), QByteArray("kestrin/lab-a/ack/set"));
    // Silent, out of range, not read yet: no measurement.
    QCOMPARE(messages.availability(s),
             (std::vector<MqttMessage>{{"kestrin/lab-a/rom/9C000000B4A89828/availability", "offline"},
                                       {"kestrin/lab-a/rom/06000000A4EC7428/availability", "offline"},
                                       {"kestrin/lab-a/rom/B900000027CA8F28/availability", "offline"},
                                       {"kestrin/lab-a/rom/EC00000027A23328/availability", "online"}}));
    QCOMPARE(messages.statusTopic(), QByteArray("kestrin/lab-a/status"));
    QCOMPARE(messages.seal(s), std::vector<MqttMessage>{}); // nothing sealed yet
    // Of the values set here, only the log path, byte offset, record count, last time and chain
    // appear in the payload, with keys in alphabetical order.
    s.seal = {true, 61, 2, QStringLiteral("/var/log/records.txt"), 1830, 1, QStringLiteral("13.12.2026 10:00:04"),
              QStringLiteral("9f").repeated(32)};
    QCOMPARE(messages.seal(s), (std::vector<MqttMessage>{
                                   {"kestrin/lab-a/seal", R"({"chain":")" + QByteArray("9f").repeated(32)
                                                              + R"(","last":"13.12.2026 10:00:04","log":"/var/log/records.txt",)"
                                                                R"("records":1,"to_byte":1830})"}}));
}

// Two machines with the same site id each get a client id of their own, so
// that the broker does not close one for the other; the machine id itself is
// not shown.
void MqttMessagesTest::clientId_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QByteArray>("machine");
    QTest::addColumn<QString>("expected");
    // Both rows share the prefix, so the ids can differ only in the suffix drawn from the machine
    // id.
    QTest::newRow("a site") << QStringLiteral("lab-a") << QByteArray("0123456789abcdef0123456789abcdef")
                            << QStringLiteral("kestrin-bridge-lab-a-");
    QTest::newRow("the same site on another machine")
        << QStringLiteral("lab-a") << QByteArray("fedcba9876543210fedcba9876543210") << QStringLiteral("kestrin-bridge-lab-a-");
    // With no machine id the id is the prefix alone, with no trailing dash, and is compared
    // exactly.
    QTest::newRow("no machine id") << QStringLiteral("site") << QByteArray() << QStringLiteral("kestrin-bridge-site");
}

void MqttMessagesTest::clientId()
{
    QFETCH(QString, site);
    QFETCH(QByteArray, machine);
    QFETCH(QString, expected);
    const QString id = MqttMessages::clientId(site, machine);
    // Checks only the prefix, because the suffix depends on the machine id.
    QVERIFY2(id.startsWith(expected), qPrintable(id));
    // The suffix must not be the machine id's first eight characters. The empty case needs its own
    // exemption, because every string contains the empty string.
    QVERIFY(!id.contains(QString::fromLatin1(machine.left(8))) || machine.isEmpty());
    if (!machine.isEmpty()) {
        // The suffix is exactly eight characters: "kestrin-bridge-lab-a-" (21) plus 8 gives 29.
        QCOMPARE(id.size(), expected.size() + 8);
        QByteArray other = machine;
        // Reversing the sample ids gives a different machine id, so a suffix that ignored the
        // machine id would fail here.
        std::reverse(other.begin(), other.end());
        QVERIFY(MqttMessages::clientId(site, other) != id);
    } else {
        QCOMPARE(id, expected);
    }
}

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(MqttMessagesTest)
#include "mqttmessages_test.moc"
