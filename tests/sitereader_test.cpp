/*
 * Checks the site-file reader and the site-file locator. Texts go through SiteReader::parse and
 * files through SiteReader::read, and the test compares the SiteFile fields or the SiteError text
 * with fixed expectations. Each data-driven slot has a matching _data slot that adds columns and
 * rows, and QtTest runs the slot once per row, reading the row with QFETCH. readGood is the shared
 * helper for texts that must be accepted. The lookup slot changes the working directory for the
 * duration of SiteLocator::find and then restores it, so that relative names in the environment
 * point into a scratch folder.
 */
#include "badsites.h"
#include "sitekeys.h"
#include "sitelocator.h"
#include "sitereader.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrin;
using namespace kestrin::testing;

namespace {

// Returns the SiteFile parsed from text that must be accepted. A refusal calls qFatal, which ends
// the whole test binary rather than one slot, because callers index sensors straight away.
SiteFile readGood(const QByteArray &text)
{
    // "site.ini" is only the name the reader puts into error texts.
    SiteReader::Result result = SiteReader::parse(text, QStringLiteral("site.ini"));
    if (const SiteError *error = std::get_if<SiteError>(&result))
        qFatal("refused: %s", qPrintable(error->text()));
    // This line is reached only when the result holds a SiteFile, so std::get cannot throw here.
    return std::get<SiteFile>(result);
}

// The issue's own example, as a user writes it.
const QByteArray Example = "# Kestrin-3 site file\n"
                           "[gateway]\n"
                           "host = 192.0.2.17            ; host, host:port or [IPv6]:port\n"
                           "\n"
                           "[sensor.1]\n"
                           "rom = 9C000000B4A89828\n"
                           "name = Freezer 2\n"
                           "\n"
                           "[sensor.2]\n"
                           "rom = 06000000A4EC7428\n"
                           "name = Cold room\n";

} // namespace

// Each slot X with a matching X_data gets its rows from that slot. QtTest runs the slots in the
// order they are declared.
class SiteReaderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void badFiles_data();
    void badFiles();
    void fileErrors();
    void example_data();
    void example();
    void values_data();
    void values();
    void bridgeKeys();
    void calibrationKeys();
    void defaults();
    void labels();
    void documentedExample();
    void lookup_data();
    void lookup();
};

// Adds one row per entry of badSites(), named after the entry, so a failing row names the bad
// file.
void SiteReaderTest::badFiles_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");
    for (const BadSite &bad : badSites())
        QTest::newRow(bad.name) << bad.text << QString::fromUtf8(bad.message);
}

// Each bad file must be refused, and the message must match the expected text character for
// character.
void SiteReaderTest::badFiles()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    const SiteReader::Result result = SiteReader::parse(text, QStringLiteral("site.ini"));
    // This check comes before std::get, so a file that is wrongly accepted fails the row instead
    // of throwing std::bad_variant_access.
    QVERIFY(std::holds_alternative<SiteError>(result));
    QCOMPARE(std::get<SiteError>(result).text(), message);
}

void SiteReaderTest::fileErrors()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("missing.ini"));
    // The second argument is the name shown in errors. The expected text joins that name, "cannot
    // read" and the system's error text.
    SiteReader::Result result = SiteReader::read(missing, QStringLiteral("conf/missing.ini"));
    QCOMPARE(std::get<SiteError>(result).text(), QStringLiteral("conf/missing.ini: cannot read: No such file or directory"));

    // The path as given when no other name is.
    QFile big(dir.filePath(QStringLiteral("big.ini")));
    QVERIFY(big.open(QIODevice::WriteOnly));
    // Example followed by MaxBytes '#' bytes is larger than MaxBytes, even though '#' lines alone
    // would only be comments, so only the size can refuse this file. The expected message states
    // 65536 as the limit.
    big.write(Example + QByteArray(SiteReader::MaxBytes, '#'));
    big.close();
    // With no display name given, the error text starts with the path exactly as passed.
    result = SiteReader::read(big.fileName());
    QCOMPARE(std::get<SiteError>(result).text(), big.fileName() + QStringLiteral(": larger than 65536 bytes: no site file"));
}

// Every row is the same site in a different surface form, and example() expects the same SiteFile
// from each.
void SiteReaderTest::example_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("as written") << Example;
    // Puts the UTF-8 byte order mark before the text.
    QTest::newRow("with a BOM") << "\xEF\xBB\xBF" + Example;
    // Replaces every LF with CR LF.
    QTest::newRow("CR LF") << QByteArray(Example).replace("\n", "\r\n");
    // chopped(1) drops the final '\n', so the last value ends at the end of the buffer.
    QTest::newRow("no newline at the end") << Example.chopped(1);
    // Tabs around '=', leading spaces, no spaces at '=', and blank lines that hold only spaces.
    QTest::newRow("tabs, indentation, no spaces at =")
        << QByteArray(Example).replace("host = ", "\thost\t=\t").replace("rom = ", "  rom=").replace("\n\n", "\n   \n");
    // A '#' comment after a section header, a line that is only a ';' comment, and a trailing ';'
    // comment after a value.
    QTest::newRow("comments of both kinds")
        << QByteArray(Example).replace("[sensor.1]\n", "[sensor.1]   # the top freezer\n; ids from the label\n")
               .replace("Cold room\n", "Cold room ; by the door\n");
    // Sensor 2 comes before sensor 1, the gateway sits between them, one rom is lowercase and one
    // name is quoted. example() still expects sensors[0] to be number 1 with an uppercase rom and
    // an unquoted name.
    QTest::newRow("sensors out of order")
        << QByteArray("[sensor.2]\nrom = 06000000A4EC7428\nname = Cold room\n[gateway]\nhost = 192.0.2.17\n"
                      "[sensor.1]\nrom = 9c000000b4a89828\nname = \"Freezer 2\"\n");
}

void SiteReaderTest::example()
{
    QFETCH(QByteArray, text);
    const SiteFile site = readGood(text);
    // A host given without a port keeps its authority without a port.
    QCOMPARE(site.gateway.authority(), QStringLiteral("192.0.2.17"));
    QCOMPARE(site.sensorCount(), 2);
    QCOMPARE(site.sensors[0].number, 1);
    QCOMPARE(site.sensors[0].rom, QStringLiteral("9C000000B4A89828"));
    QCOMPARE(site.sensors[0].name, QStringLiteral("Freezer 2"));
    QCOMPARE(site.sensors[1].rom, QStringLiteral("06000000A4EC7428"));
    QCOMPARE(site.sensors[1].name, QStringLiteral("Cold room"));
}

// host and name are the raw values written into the file. authority and storedName are what the
// reader must give back for them.
void SiteReaderTest::values_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("authority");
    QTest::addColumn<QString>("storedName");

    QTest::newRow("name and port") << QByteArray("gw.lab-a.example:8080") << QByteArray("Freezer 2")
                                   << QStringLiteral("gw.lab-a.example:8080") << QStringLiteral("Freezer 2");
    // The IPv6 address is lowercased inside its brackets, and the non-ASCII name is kept as it is.
    QTest::newRow("IPv6, no port") << QByteArray("[2001:DB8::17]") << QByteArray("Kühlraum 3")
                                   << QStringLiteral("[2001:db8::17]") << QStringLiteral("Kühlraum 3");
    // The name repeats a word and a space ten times and drops the final space. The expected value
    // is the same bytes decoded as UTF-8, so multi-byte characters must come through whole.
    QTest::newRow("IPv6 and port, 40 characters")
        << QByteArray("[::1]:8031") << QByteArray("冷凍庫 ").repeated(10).chopped(1)
        << QStringLiteral("[::1]:8031") << QString::fromUtf8(QByteArray("冷凍庫 ").repeated(10).chopped(1));
    // The port is read as a number: "08031" becomes 8031.
    QTest::newRow("leading zeros of a port") << QByteArray("localhost:08031") << QByteArray("x")
                                             << QStringLiteral("localhost:8031") << QStringLiteral("x");
    // Inside quotes, '#' and ';' belong to the value. After the closing quote, "  # left" is a
    // comment and is dropped.
    QTest::newRow("quotes keep # and ;") << QByteArray("192.0.2.17:80") << QByteArray("\"Fridge #3; top\"  # left")
                                         << QStringLiteral("192.0.2.17:80") << QStringLiteral("Fridge #3; top");
    // A '#' that directly follows other characters is part of the value, not the start of a
    // comment.
    QTest::newRow("# inside a word") << QByteArray("192.0.2.17") << QByteArray("Fridge#3")
                                     << QStringLiteral("192.0.2.17") << QStringLiteral("Fridge#3");
}

void SiteReaderTest::values()
{
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, name);
    QFETCH(QString, authority);
    QFETCH(QString, storedName);
    // gateway() and sensor() build the sections. The name line is passed as extra keys for sensor
    // 1, with Rom1 as its rom.
    const SiteFile site = readGood(gateway(host) + sensor(1, Rom1, "name = " + name + "\n"));
    QCOMPARE(site.gateway.authority(), authority);
    QCOMPARE(site.sensors[0].name, storedName);
}

void SiteReaderTest::bridgeKeys()
{
    // password_file contains a doubled '/', and the expected value has a single one.
    const SiteFile site = readGood(gateway() + "[bridge]\n"
                                               "site = lab-a\n"
                                               "listen = [::1]:9731\n"
                                               "mqtt = mqtts://broker.lab-a.example\n"
                                               "ca_file = /etc/ssl/certs/ca-certificates.crt\n"
                                               "username = kestrin\n"
                                               "password_file = /etc/kestrin-3//mqtt.pass\n"
                                               "discovery_prefix = site/homeassistant\n"
                                               "stale_after = 0.1\n"
                                               "seal_every = 0.25\n"
                                               "on_alarm = /usr/local/bin/page-the-lab\n"
                                               "remote_write = https://vm.example:8427/api/v1/write\n"
                                               "remote_write_username = lab-a\n"
                                               "remote_write_password_file = /etc/kestrin-3/remote.pass\n"
                                   + sensor(1, Rom1,
                                            "low = -30\nhigh = -15.5\nhysteresis = 0\ndelay = 3\nsilent_after = 0.1\n"));
    const SiteFile::Bridge &bridge = site.bridge;
    QCOMPARE(bridge.site, QStringLiteral("lab-a"));
    QCOMPARE(site.siteId(), QStringLiteral("lab-a"));
    // listen is optional and is present here, so it is dereferenced for its authority.
    QCOMPARE(bridge.listen->authority(), QStringLiteral("[::1]:9731"));
    // The mqtts scheme sets tls and, with no port in the URL, port 8883.
    QVERIFY(bridge.mqtt->tls);
    QCOMPARE(bridge.mqtt->endpoint.authority(), QStringLiteral("broker.lab-a.example:8883"));
    QCOMPARE(bridge.caFile, QStringLiteral("/etc/ssl/certs/ca-certificates.crt"));
    QCOMPARE(bridge.username, QStringLiteral("kestrin"));
    QCOMPARE(bridge.passwordFile, QStringLiteral("/etc/kestrin-3/mqtt.pass"));
    QCOMPARE(bridge.discoveryPrefix, QStringLiteral("site/homeassistant"));
    // Minutes may be fractional.
    QCOMPARE(bridge.staleAfterMinutes, 0.1);
    QCOMPARE(bridge.sealEveryMinutes, 0.25);
    QCOMPARE(bridge.onAlarm, QStringLiteral("/usr/local/bin/page-the-lab"));
    QCOMPARE(bridge.remoteWrite, QStringLiteral("https://vm.example:8427/api/v1/write"));
    QCOMPARE(bridge.remoteWriteUsername, QStringLiteral("lab-a"));
    QCOMPARE(bridge.remoteWritePasswordFile, QStringLiteral("/etc/kestrin-3/remote.pass"));
    const SiteFile::Sensor &s = site.sensors[0];
    // low and high are optionals, and each one is compared as set.
    QCOMPARE(s.low, std::optional<double>(-30));
    QCOMPARE(s.high, std::optional<double>(-15.5));
    QCOMPARE(s.hysteresis, 0.0);
    QCOMPARE(s.delay, 3);
    QCOMPARE(s.silentAfterMinutes, 0.1);

    // "listen = off" leaves listen empty. A plain mqtt URL without a port gets 1883, and
    // seal_every left out gives 60 minutes.
    const SiteFile off = readGood(gateway() + "[bridge]\nlisten = off\nmqtt = mqtt://[::1]\n" + sensor(1, Rom1));
    QVERIFY(!off.bridge.listen);
    QCOMPARE(off.bridge.sealEveryMinutes, 60.0);
    QCOMPARE(off.bridge.mqtt->endpoint.authority(), QStringLiteral("[::1]:1883"));
}

void SiteReaderTest::calibrationKeys()
{
    // The points list has uneven spacing around ':' and ','. It must still give exactly three
    // pairs, in the order written.
    const SiteFile site = readGood(gateway() + "[report]\nmin_coverage = 99.5\n"
                                   + sensor(1, Rom1,
                                            "offset = -0.12\ncertificate = \"CAL-2026-0311 #2\"\n"
                                            "calibrated = 2026-03-01\ncalibration_due = 2026-03-01\n")
                                   + sensor(2, Rom2, "points = -20.00 : -19.81,4:4.07 , 10:9.5\n"));
    QCOMPARE(site.report.minCoveragePercent, 99.5);
    const SiteFile::Sensor &first = site.sensors[0];
    QCOMPARE(first.calibration, Calibration::offset(-0.12));
    QCOMPARE(first.certificate, QStringLiteral("CAL-2026-0311 #2"));
    QCOMPARE(first.calibrated, std::optional<QDate>(QDate(2026, 3, 1)));
    QCOMPARE(first.calibrationDue, first.calibrated); // due the same day is allowed
    QCOMPARE(site.sensors[1].calibration, Calibration::points({{-20, -19.81}, {4, 4.07}, {10, 9.5}}));
    // Sensor 2 sets only points, so it has no calibration date and no certificate.
    QVERIFY(!site.sensors[1].calibrated && site.sensors[1].certificate.isEmpty());
}

void SiteReaderTest::defaults()
{
    // The file has no site key, and the test expects siteId "lab_a-2" from the file's base name.
    // Traced: "lab_a.2.ini" loses ".ini", and the remaining '.' becomes '-'.
    SiteReader::Result result = SiteReader::parse(gateway() + sensor(1, Rom1), QStringLiteral("/etc/xdg/lab_a.2.ini"));
    const SiteFile &site = std::get<SiteFile>(result);
    // Each comparison below is a value the test expects when the key is absent.
    QCOMPARE(site.bridge.listen->authority(), QStringLiteral("127.0.0.1:9731"));
    QVERIFY(!site.bridge.mqtt);
    QCOMPARE(site.bridge.discoveryPrefix, QStringLiteral("homeassistant"));
    QCOMPARE(site.bridge.staleAfterMinutes, 5.0);
    QCOMPARE(site.siteId(), QStringLiteral("lab_a-2"));
    const SiteFile::Sensor &s = site.sensors[0];
    QVERIFY(!s.low && !s.high);
    QCOMPARE(s.hysteresis, 0.5);
    QCOMPARE(s.delay, 2);
    QCOMPARE(s.silentAfterMinutes, 60.0);
    QVERIFY(s.calibration.isNone());
    QCOMPARE(site.report.minCoveragePercent, 95.0);
}

void SiteReaderTest::labels()
{
    // Sensor 3 is added without a name.
    const SiteFile site = readGood(Example + sensor(3, Rom3));
    QCOMPARE(site.label(1), QStringLiteral("1 Freezer 2"));
    // A sensor without a name is labelled "Sensor" and its number.
    QCOMPARE(site.label(3), QStringLiteral("Sensor 3"));  // no name
    // A number that no sensor in the file has is labelled the same way.
    QCOMPARE(site.label(11), QStringLiteral("Sensor 11")); // a log wider than the site
    // The static overload takes a number and a name, and an empty name gives the same fallback.
    QCOMPARE(SiteFile::label(2, QString()), QStringLiteral("Sensor 2"));
}

void SiteReaderTest::documentedExample()
{
    // The example the package ships is a site file the reader takes, and it
    // shows every key the reader knows, set or commented out.
    const QString path = QStringLiteral(KESTRIN_SOURCE_DIR "/data/site.example.ini");
    // Any refusal of the shipped example fails the test with the reader's own message.
    SiteReader::Result result = SiteReader::read(path);
    if (const SiteError *error = std::get_if<SiteError>(&result))
        QFAIL(qPrintable(error->text()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // For each known key, a line must start with the key, either bare or after "# " or "; ", and
    // continue with " = ". MultilineOption lets ^ match at the start of every line.
    for (const SiteKeys::Key &key : SiteKeys::all()) {
        const QRegularExpression shown(QStringLiteral("^([#;] )?%1 = ").arg(QString(key.name)),
                                       QRegularExpression::MultilineOption);
        // On failure, the report names the key that is missing.
        QVERIFY2(text.contains(shown), key.name.data());
    }
}

void SiteReaderTest::lookup_data()
{
    // $T is a scratch folder; `files` are the site files in it.
    QTest::addColumn<QString>("explicitPath");
    // Each entry has the form NAME=VALUE, and $T stands for the scratch folder.
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("found"); // empty: none

    // This suffix is added to a folder to form the site-file path searched in it.
    const QString site = QStringLiteral("/Kestrin-3/site.ini");
    // The explicit path is returned even though no such file exists.
    QTest::newRow("--site wins, even when missing")
        << QStringLiteral("lab.ini") << QStringList{QStringLiteral("XDG_CONFIG_HOME=$T/home")}
        << QStringList{QStringLiteral("home") + site} << QStringLiteral("lab.ini");
    QTest::newRow("XDG_CONFIG_HOME before the dirs")
        << QString() << QStringList{QStringLiteral("XDG_CONFIG_HOME=$T/home"), QStringLiteral("XDG_CONFIG_DIRS=$T/a")}
        << QStringList{QStringLiteral("home") + site, QStringLiteral("a") + site} << QStringLiteral("$T/home") + site;
    QTest::newRow("HOME/.config without XDG_CONFIG_HOME")
        << QString() << QStringList{QStringLiteral("HOME=$T/h"), QStringLiteral("XDG_CONFIG_DIRS=$T/a")}
        << QStringList{QStringLiteral("h/.config") + site, QStringLiteral("a") + site} << QStringLiteral("$T/h/.config") + site;
    // An empty XDG_CONFIG_HOME is skipped, so HOME/.config is used instead.
    QTest::newRow("empty XDG_CONFIG_HOME counts as unset")
        << QString() << QStringList{QStringLiteral("XDG_CONFIG_HOME="), QStringLiteral("HOME=$T/h")}
        << QStringList{QStringLiteral("h/.config") + site} << QStringLiteral("$T/h/.config") + site;
    // The files are created with b first, but a comes first in the variable, and a wins.
    QTest::newRow("the dirs in their order")
        << QString() << QStringList{QStringLiteral("XDG_CONFIG_HOME=$T/home"), QStringLiteral("XDG_CONFIG_DIRS=$T/a:$T/b")}
        << QStringList{QStringLiteral("b") + site, QStringLiteral("a") + site} << QStringLiteral("$T/a") + site;
    // The empty entry between "::" is skipped.
    QTest::newRow("the second dir when the first has none")
        << QString() << QStringList{QStringLiteral("XDG_CONFIG_DIRS=$T/a::$T/b")}
        << QStringList{QStringLiteral("b") + site} << QStringLiteral("$T/b") + site;
    // home and a do exist under the working directory, which is the scratch folder. Only $T/b
    // counts, so relative entries are ignored rather than merely not found.
    QTest::newRow("relative folders are ignored")
        << QString() << QStringList{QStringLiteral("XDG_CONFIG_HOME=home"), QStringLiteral("XDG_CONFIG_DIRS=a:$T/b")}
        << QStringList{QStringLiteral("home") + site, QStringLiteral("a") + site, QStringLiteral("b") + site}
        << QStringLiteral("$T/b") + site;
    // Creating "x" under home's site.ini path makes that path a folder, so the search moves on to
    // a.
    QTest::newRow("a folder named site.ini is no file")
        << QString() << QStringList{QStringLiteral("XDG_CONFIG_HOME=$T/home"), QStringLiteral("XDG_CONFIG_DIRS=$T/a")}
        << QStringList{QStringLiteral("home") + site + QStringLiteral("/x"), QStringLiteral("a") + site}
        << QStringLiteral("$T/a") + site;
    // No files at all; the empty expected value means find returns nothing.
    QTest::newRow("none anywhere") << QString() << QStringList{QStringLiteral("XDG_CONFIG_HOME=$T/home"),
                                                               QStringLiteral("XDG_CONFIG_DIRS=$T/a")}
                                   << QStringList{} << QString();
}

void SiteReaderTest::lookup()
{
    QFETCH(QString, explicitPath);
    QFETCH(QStringList, environment);
    QFETCH(QStringList, files);
    QFETCH(QString, found);

    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString root = scratch.path();
    // Relative names in the variables would be taken from here.
    const QString before = QDir::currentPath();
    // With the working directory set to the scratch folder, relative names would reach the files
    // made below. This is what makes the relative-folders row meaningful.
    QVERIFY(QDir::setCurrent(root));
    for (const QString &file : std::as_const(files)) {
        // Creates the parent folders. Opening the file for writing then creates it empty.
        QVERIFY(QDir(root).mkpath(QFileInfo(file).path()));
        QFile f(root + u'/' + file);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // A fresh QProcessEnvironment is empty, so find sees only this row's variables and none of the
    // real environment.
    QProcessEnvironment env;
    for (const QString &entry : std::as_const(environment)) {
        const qsizetype equals = entry.indexOf(u'=');
        // Splits at the first '=', so a value may be empty or contain '='. $T becomes the scratch
        // path.
        env.insert(entry.left(equals), QString(entry.mid(equals + 1)).replace(QStringLiteral("$T"), root));
    }
    const std::optional<QString> got = SiteLocator::find(explicitPath, env);
    // The old directory is restored before QCOMPARE, because a failing comparison returns from the
    // slot and would leave the process inside the scratch folder.
    QDir::setCurrent(before);
    // No result compares as an empty string, which matches the rows with an empty expected value.
    QCOMPARE(got.value_or(QString()), QString(found).replace(QStringLiteral("$T"), root));
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(SiteReaderTest)
#include "sitereader_test.moc"
