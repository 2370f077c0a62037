/*
 * Checks that BridgeSettings::fromSite and SiteFile::bridgeSiteId pick the same bridge site id,
 * because the viewer finds the bridge by that id. Each row sets only the file's path and its
 * [bridge] site, and passes a package site. The rows expect [bridge] site to win first. Next comes
 * the file's own base name, unless the file is site.ini. Then comes the package's site, and last
 * the literal "site".
 */
#include "bridgesettings.h"
#include "sitefile.h"

#include <QTest>

using namespace kestrin;

class BridgeSettingsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void siteId_data();
    void siteId();
};

// A site's package installs its file as /etc/xdg/Kestrin-3/site.ini: two
// sites without [bridge] site must not both be "site" on one broker.
void BridgeSettingsTest::siteId_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("bridgeSite");
    QTest::addColumn<QString>("packageSite");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a site's package") << QStringLiteral("/etc/xdg/Kestrin-3/site.ini") << QString()
                                      << QStringLiteral("lab-a") << QStringLiteral("lab-a");
    // The user's copy keeps the name site.ini, so it also takes the package's site rather than a
    // name of its own.
    QTest::newRow("a user's copy of it") << QStringLiteral("/home/u/.config/Kestrin-3/site.ini") << QString()
                                         << QStringLiteral("lab-a") << QStringLiteral("lab-a");
    QTest::newRow("[bridge] site first") << QStringLiteral("/etc/xdg/Kestrin-3/site.ini") << QStringLiteral("cold-store")
                                         << QStringLiteral("lab-a") << QStringLiteral("cold-store");
    // lab-b.ini gives lab-b even though the package says lab-a.
    QTest::newRow("a file named for its site") << QStringLiteral("/srv/lab-b.ini") << QString()
                                               << QStringLiteral("lab-a") << QStringLiteral("lab-b");
    QTest::newRow("a build for no site") << QStringLiteral("/etc/xdg/Kestrin-3/site.ini") << QString() << QString()
                                         << QStringLiteral("site");
}

void BridgeSettingsTest::siteId()
{
    QFETCH(QString, fileName);
    QFETCH(QString, bridgeSite);
    QFETCH(QString, packageSite);
    QFETCH(QString, expected);
    // Every other SiteFile field keeps its default.
    SiteFile site;
    site.fileName = fileName;
    site.bridge.site = bridgeSite;
    QCOMPARE(BridgeSettings::fromSite(site, packageSite).site, expected);
    // The viewer finds the bridge's socket and journal by the same id.
    QCOMPARE(site.bridgeSiteId(packageSite), expected);
}

QTEST_GUILESS_MAIN(BridgeSettingsTest)
#include "bridgesettings_test.moc"
