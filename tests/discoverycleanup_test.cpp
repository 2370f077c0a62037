/*
 * Checks how DiscoveryCleanup reacts to retained discovery configs and status messages for a
 * bridge set up as site lab-b with one sensor. Each broker message goes through take(), whose
 * Reaction holds the messages to publish, the topics to subscribe to and a publishDiscovery flag.
 * The test checks which configs get cleared with empty payloads, when this site's discovery is
 * asked for again, and which topics are subscribed. Configs seen under an earlier site id are kept
 * until that site's status says offline; an online status keeps them.
 */
#include "discoverycleanup.h"

#include <QTest>

using namespace kestrin;

namespace {

// Builds the settings every test shares: site lab-b with a single sensor numbered 1, whose ROM
// appears lowercased in the expected topics.
MqttMessages site()
{
    BridgeSettings settings;
    settings.site = QStringLiteral("lab-b");
    SensorSettings freezer;
    freezer.number = 1;
    freezer.rom = QStringLiteral("9C000000B4A89828");
    settings.sensors = {freezer};
    return MqttMessages(settings, QStringLiteral("1.2.3"), QString());
}

// A config as an earlier bridge of the site `old` published it.
QByteArray oldConfig(const char *old)
{
    // The availability topic is what links a config to its site's status topic; the "no status
    // known" row leaves it out, and nothing is cleared.
    return QByteArray(R"({"availability_topic":"kestrin/)") + old + R"(/status","unique_id":"x"})";
}

} // namespace

class DiscoveryCleanupTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void clears_data();
    void clears();
    void subscribes();
};

void DiscoveryCleanupTest::clears_data()
{
    // What the broker hands over, in order, as "topic payload", and the
    // configs that are cleared then.
    QTest::addColumn<QList<QByteArray>>("received");
    // cleared lists the topics that got an empty payload, in the order take() produced them across
    // all messages.
    QTest::addColumn<QList<QByteArray>>("cleared");
    QTest::addColumn<bool>("again"); // this site's configs are published again
    // These are the site's own sensor, a sensor under this site that is no longer in the settings,
    // and the same ROM plus a stale binary sensor under an earlier site id, lab-a.
    const QByteArray ours = "homeassistant/sensor/kestrin_lab-b/9c000000b4a89828/config";
    const QByteArray removed = "homeassistant/sensor/kestrin_lab-b/06000000a4ec7428/config";
    const QByteArray earlier = "homeassistant/sensor/kestrin_lab-a/9c000000b4a89828/config";
    const QByteArray earlierStale = "homeassistant/binary_sensor/kestrin_lab-a/stale/config";
    // A config that matches the current settings is left alone.
    QTest::newRow("this site's own config") << QList<QByteArray>{ours + " {}"} << QList<QByteArray>{} << false;
    // A retained config under this site for a ROM not in the settings is cleared as soon as it
    // arrives.
    QTest::newRow("a sensor taken out") << QList<QByteArray>{removed + " " + oldConfig("lab-b")}
                                        << QList<QByteArray>{removed} << false;
    // An empty payload means the config is already gone, so nothing is published for it.
    QTest::newRow("a config cleared already") << QList<QByteArray>{removed + " "} << QList<QByteArray>{} << false;
    // The lab-a configs are held until lab-a reports offline, then cleared in the order they
    // arrived, and the Reaction asks for this site's configs to be published again.
    QTest::newRow("the site under an earlier id")
        << QList<QByteArray>{earlier + " " + oldConfig("lab-a"), earlierStale + " " + oldConfig("lab-a"),
                             "kestrin/lab-a/status offline"}
        << QList<QByteArray>{earlierStale, earlier} << true;
    // Once lab-a is known to be offline, a config of that site that arrives later is cleared at
    // once, so the cleared order follows arrival.
    QTest::newRow("its status first")
        << QList<QByteArray>{earlier + " " + oldConfig("lab-a"), "kestrin/lab-a/status offline",
                             earlierStale + " " + oldConfig("lab-a")}
        << QList<QByteArray>{earlier, earlierStale} << true;
    // An online status shows that another bridge still runs as lab-a, so its configs are kept and
    // nothing is republished.
    QTest::newRow("another bridge that runs")
        << QList<QByteArray>{earlier + " " + oldConfig("lab-a"), "kestrin/lab-a/status online",
                             earlierStale + " " + oldConfig("lab-a")}
        << QList<QByteArray>{} << false;
    // Without an availability topic no site status can be followed, so the config stays.
    QTest::newRow("no status known") << QList<QByteArray>{earlier + R"( {"unique_id":"x"})"} << QList<QByteArray>{}
                                     << false;
    // A status from a site with no config seen is ignored.
    QTest::newRow("another site's status") << QList<QByteArray>{"kestrin/lab-c/status offline"} << QList<QByteArray>{}
                                           << false;
}

void DiscoveryCleanupTest::clears()
{
    QFETCH(QList<QByteArray>, received);
    QFETCH(QList<QByteArray>, cleared);
    QFETCH(bool, again);
    DiscoveryCleanup cleanup(site());
    QList<QByteArray> got;
    bool publishedAgain = false;
    // Each entry is split at its first space: "kestrin/lab-a/status offline" gives the payload
    // offline, and a trailing space gives an empty payload.
    for (const QByteArray &message : received) {
        const qsizetype space = message.indexOf(' ');
        const DiscoveryCleanup::Reaction reaction = cleanup.take(message.left(space), message.mid(space + 1));
        for (const MqttMessage &m : reaction.publish) {
            // A clearing publish must have an empty payload, which is how a retained config is
            // removed.
            QVERIFY(m.payload.isEmpty());
            got << m.topic;
        }
        // The flag is ORed over all reactions, so it is true if any single message asked for
        // republication.
        publishedAgain = publishedAgain || reaction.publishDiscovery;
    }
    QCOMPARE(got, cleared);
    QCOMPARE(publishedAgain, again);
}

void DiscoveryCleanupTest::subscribes()
{
    DiscoveryCleanup cleanup(site());
    // Before any message, the subscriptions cover every config under this site's id, plus the
    // alarm binary sensor and the sensor config of its one ROM under any site id; that is how
    // configs from earlier ids are found.
    const std::vector<QByteArray> first{"homeassistant/+/kestrin_lab-b/+/config",
                                        "homeassistant/binary_sensor/+/9c000000b4a89828_alarm/config",
                                        "homeassistant/sensor/+/9c000000b4a89828/config"};
    QCOMPARE(cleanup.subscriptions(), first);
    // A config of another site with the same ROM makes the cleanup follow that site: its status
    // topic and then all its configs are added.
    const DiscoveryCleanup::Reaction reaction =
        cleanup.take("homeassistant/sensor/kestrin_lab-a/9c000000b4a89828/config", oldConfig("lab-a"));
    QCOMPARE(reaction.subscribe,
             (std::vector<QByteArray>{"kestrin/lab-a/status", "homeassistant/+/kestrin_lab-a/+/config"}));
    // subscriptions() then returns the first three topics plus these two.
    QCOMPARE(cleanup.subscriptions().size(), first.size() + 2);
}

QTEST_GUILESS_MAIN(DiscoveryCleanupTest)
#include "discoverycleanup_test.moc"
