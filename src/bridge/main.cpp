// kestrin-bridge: follows the log that kestrin-3 writes and takes each new
// record to where people look: alarms (stderr, a desktop notification, a
// command), a Prometheus endpoint, and an MQTT broker with Home Assistant
// discovery. The log file is the only interface to the logger.
//
// Threads: the log is read on one, /metrics is served on another, the
// broker is talked to on a third; the alarms and the state live on the main
// thread, which hands immutable snapshots to the other two.

#include "alarmannouncer.h"
#include "alarmcommand.h"
#include "alarmservices.h"
#include "bridgecommands.h"
#include "bridge.h"
#include "bridgestatus.h"
#include "desktopnotifications.h"
#include "journalkey.h"
#include "logfollower.h"
#include "metricsserver.h"
#include "mqttmessages.h"
#include "mqttpublisher.h"
#include "passwordfile.h"
#include "remotewritefeed.h"
#include "sitelocator.h"
#include "sitereader.h"
#include "stderrlog.h"
#include "systemclock.h"
#include "terminationwatcher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QProcessEnvironment>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

#include <mosquitto.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <variant>

#include <unistd.h>

namespace {

constexpr int UsageError = 2;

void printErr(const QString &text)
{
    std::fputs(qPrintable(QStringLiteral("kestrin-bridge: ") + text + u'\n'), stderr);
}

struct Loaded
{
    std::optional<kestrin::BridgeSettings> settings;
    QString error;
    // Which file, and what it held: SIGHUP compares them.
    QString path;
    QByteArray bytes;
};

// The site file named with --site, else the one the XDG rules find, else
// the built-in sensors.
Loaded loadSettings(const QString &sitePath)
{
    const std::optional<QString> path = kestrin::SiteLocator::find(sitePath, QProcessEnvironment::systemEnvironment());
    if (!path)
        return {kestrin::BridgeSettings::builtIn(), {}, {}, {}};
    QFile file(*path);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    const kestrin::SiteReader::Result read = kestrin::SiteReader::read(*path);
    if (const auto *error = std::get_if<kestrin::SiteError>(&read))
        return {std::nullopt, error->text(), *path, bytes};
    return {kestrin::BridgeSettings::fromSite(std::get<kestrin::SiteFile>(read), QStringLiteral(KESTRIN_PACKAGE_SITE)), {},
            *path, bytes};
}

// The address to listen on, or why not yet: at boot, a name may not resolve
// and an address may not be on any interface until the network is up.
std::variant<QHostAddress, QString> listenAddress(const QString &host)
{
    QHostAddress address;
    if (!address.setAddress(host)) {
        const QList<QHostAddress> found = QHostInfo::fromName(host).addresses();
        if (found.isEmpty())
            return QStringLiteral("the host name does not resolve");
        address = found.first();
    }
    if (address.isLoopback() || address == QHostAddress::Any || address == QHostAddress::AnyIPv4
        || address == QHostAddress::AnyIPv6)
        return address;
    for (const QHostAddress &local : QNetworkInterface::allAddresses())
        if (local.isEqual(address, QHostAddress::TolerantConversion))
            return address;
    return QStringLiteral("no interface has the address %1").arg(address.toString());
}

constexpr int ListenRetryMs = 5000;

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // From the start: a SIGTERM while the log is being read must end it.
    kestrin::TerminationWatcher watcher;
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrin-3"));
    QCoreApplication::setApplicationName(QStringLiteral("kestrin-bridge"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTRIN_VERSION));
    const QString version = QStringLiteral(KESTRIN_VERSION);

    // kestrin-bridge ack|alarms|test-alarm [--site FILE] ...: talks to the running bridge.
    if (QStringList args = QCoreApplication::arguments(); args.size() > 1 && kestrin::BridgeCommands::isCommand(args[1])) {
        const QString command = args[1];
        args = args.mid(2);
        QString sitePath;
        for (qsizetype i = 0; i < args.size(); ++i)
            if (args[i] == QLatin1String("--site") && i + 1 < args.size()) {
                sitePath = args[i + 1];
                args.remove(i, 2);
                break;
            }
        const Loaded loaded = loadSettings(sitePath);
        if (!loaded.settings) {
            std::fputs(qPrintable(loaded.error + u'\n'), stderr);
            return UsageError;
        }
        return kestrin::BridgeCommands::run(command, args, *loaded.settings, stdout, stderr);
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Follows a Kestrin-3 log and takes every new record to where people look:\n"
                       "alarms, a Prometheus endpoint, and an MQTT broker with Home Assistant discovery.\n"
                       "Its settings are the [bridge] and sensor sections of the site file.\n\n"
                       "Talking to the running bridge of the site:\n"
                       "  kestrin-bridge ack [--site FILE] ALARM... --comment TEXT   (ALARM: 1:high, stale, all)\n"
                       "  kestrin-bridge alarms [--site FILE]\n"
                       "  kestrin-bridge test-alarm [--site FILE]"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption site(QStringLiteral("site"),
                                  QStringLiteral("The site file (default: Kestrin-3/site.ini in $XDG_CONFIG_HOME, "
                                                 "then in $XDG_CONFIG_DIRS)."),
                                  QStringLiteral("FILE"));
    const QCommandLineOption locale(QStringLiteral("locale"),
                                    QStringLiteral("The locale the log was written under (default: this one's), e.g. de_DE."),
                                    QStringLiteral("NAME"));
    const QCommandLineOption publicKey(QStringLiteral("public-key"),
                                       QStringLiteral("Print the public key the journal is signed with (64 hex digits), "
                                                      "making the key at the first use."));
    parser.addOptions({site, locale, publicKey});
    parser.addPositionalArgument(QStringLiteral("LOG"), QStringLiteral("The log that kestrin-3 writes."));
    if (!parser.parse(QCoreApplication::arguments())) {
        printErr(QStringLiteral("%1\nTry kestrin-bridge --help.").arg(parser.errorText()));
        return UsageError;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("kestrin-bridge %s\n", KESTRIN_VERSION);
        return 0;
    }
    const QString keyPath = kestrin::JournalKey::defaultPath(QProcessEnvironment::systemEnvironment());
    if (parser.isSet(publicKey)) {
        if (const Loaded checked = loadSettings(parser.value(site)); !checked.settings) {
            std::fputs(qPrintable(checked.error + u'\n'), stderr);
            return UsageError;
        }
        const auto key = kestrin::JournalKey::loadOrCreate(keyPath);
        if (const QString *error = std::get_if<QString>(&key)) {
            printErr(*error);
            return UsageError;
        }
        std::printf("%s\n", std::get<kestrin::JournalKey>(key).publicKeyHex().constData());
        return 0;
    }
    if (parser.positionalArguments().size() != 1) {
        printErr(QStringLiteral("give one LOG\nTry kestrin-bridge --help."));
        return UsageError;
    }
    const QString logPath = parser.positionalArguments().first();
    QLocale readLocale = QLocale::system();
    if (parser.isSet(locale)) {
        readLocale = QLocale(parser.value(locale));
        if (readLocale == QLocale::c() && !parser.value(locale).startsWith(u'C')) {
            printErr(QStringLiteral("unknown locale %1").arg(parser.value(locale)));
            return UsageError;
        }
    }

    const Loaded loaded = loadSettings(parser.value(site));
    if (!loaded.settings) {
        std::fputs(qPrintable(loaded.error + u'\n'), stderr);
        return UsageError;
    }
    const kestrin::BridgeSettings &settings = *loaded.settings;

    // The journal's key, refused as the password files are when others can read it.
    const auto key = kestrin::JournalKey::loadOrCreate(keyPath);
    if (const QString *error = std::get_if<QString>(&key)) {
        printErr(*error);
        return UsageError;
    }
    const kestrin::JournalKey &journalKey = std::get<kestrin::JournalKey>(key);

    std::optional<QByteArray> password;
    if (settings.mqtt && !settings.passwordFile.isEmpty()) {
        const kestrin::PasswordFile file = kestrin::PasswordFile::read(settings.passwordFile);
        if (!file.password) {
            printErr(file.error);
            return UsageError;
        }
        password = file.password;
    }
    QByteArray remotePassword;
    if (!settings.remoteWrite.isEmpty() && !settings.remoteWritePasswordFile.isEmpty()) {
        const kestrin::PasswordFile file = kestrin::PasswordFile::read(settings.remoteWritePasswordFile);
        if (!file.password) {
            printErr(file.error);
            return UsageError;
        }
        remotePassword = *file.password;
    }
    const bool remoteTls = settings.remoteWrite.startsWith(QLatin1String("https://"));
    if (((settings.mqtt && settings.mqtt->tls) || remoteTls) && !settings.caFile.isEmpty()) {
        QFile ca(settings.caFile);
        if (!ca.open(QIODevice::ReadOnly)) {
            printErr(QStringLiteral("%1: %2").arg(settings.caFile, ca.errorString()));
            return UsageError;
        }
    }

    kestrin::StderrLog log;
    kestrin::SystemClock clock;
    // "Acknowledge…" on a notification: the viewer's Alarms panel for this site and log.
    QStringList viewer{QStringLiteral("--alarms")};
    if (!loaded.path.isEmpty())
        viewer << QStringLiteral("--site") << QFileInfo(loaded.path).absoluteFilePath();
    kestrin::DesktopNotifications notifier(log, viewer << QFileInfo(logPath).absoluteFilePath());
    kestrin::AlarmCommand command(log);
    kestrin::AlarmAnnouncer announcer(settings, log, notifier, command);
    kestrin::BridgeStatus status;

    // /metrics first: a port in use ends the start before anything else runs.
    // An address or a name that is not there yet is tried again, on the
    // metrics thread: a slow name lookup holds up no alarm.
    QThread httpThread;
    httpThread.setObjectName(QStringLiteral("metrics"));
    if (settings.listen) {
        auto *server = new kestrin::MetricsServer(status, version);
        server->moveToThread(&httpThread);
        QObject::connect(&httpThread, &QThread::finished, server, &QObject::deleteLater);
        auto *retry = new QTimer;
        retry->setSingleShot(true);
        retry->setInterval(ListenRetryMs);
        retry->moveToThread(&httpThread);
        QObject::connect(&httpThread, &QThread::finished, retry, &QObject::deleteLater);
        httpThread.start();
        // On the metrics thread; the reason it never can.
        const auto listen = [&log, &settings, server, retry, said = std::make_shared<bool>(false)]() -> std::optional<QString> {
            const std::variant<QHostAddress, QString> address = listenAddress(settings.listen->host);
            if (const auto *notYet = std::get_if<QString>(&address)) {
                if (!*said)
                    log.write(QStringLiteral("cannot listen on %1: %2; trying again every %3 s")
                                  .arg(settings.listen->text(), *notYet)
                                  .arg(ListenRetryMs / 1000));
                *said = true;
                retry->start();
                return std::nullopt;
            }
            if (const std::optional<QString> error = server->open(std::get<QHostAddress>(address), settings.listen->port))
                return QStringLiteral("cannot listen on %1: %2").arg(settings.listen->text(), *error);
            log.write(QStringLiteral("serving /metrics on http://%1/metrics").arg(settings.listen->text()));
            return std::nullopt;
        };
        QObject::connect(retry, &QTimer::timeout, server, [listen] {
            if (const std::optional<QString> error = listen()) {
                printErr(*error);
                QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(UsageError); });
            }
        });
        std::optional<QString> error;
        QMetaObject::invokeMethod(server, [&] { error = listen(); }, Qt::BlockingQueuedConnection);
        if (error) {
            printErr(*error);
            httpThread.quit();
            httpThread.wait();
            return UsageError;
        }
    }

    mosquitto_lib_init();
    QThread mqttThread;
    mqttThread.setObjectName(QStringLiteral("mqtt"));
    kestrin::MqttPublisher *publisher = nullptr;
    if (settings.mqtt) {
        kestrin::MqttPublisher::Options options;
        options.broker = *settings.mqtt;
        options.caFile = settings.caFile;
        options.username = settings.username;
        options.password = password;
        options.clientId = kestrin::MqttMessages::clientId(settings.site, QSysInfo::machineUniqueId());
        publisher = new kestrin::MqttPublisher(
            options, kestrin::MqttMessages(settings, version, QStringLiteral(KESTRIN_WEB_URL)), status, log);
        publisher->moveToThread(&mqttThread);
        QObject::connect(&mqttThread, &QThread::finished, publisher, &QObject::deleteLater);
        mqttThread.start();
        QMetaObject::invokeMethod(publisher, &kestrin::MqttPublisher::start);
    }

    kestrin::Bridge bridge(settings, logPath, status, clock, log, announcer);

    auto started = kestrin::AlarmServices::start(settings, clock, log, announcer, {version, logPath, loaded.path, loaded.bytes, readLocale, journalKey.signer(), journalKey.publicKeyHex()});
    if (const auto *error = std::get_if<QString>(&started)) {
        printErr(*error);
        return UsageError;
    }
    kestrin::AlarmServices &alarms = *std::get<0>(started);
    bridge.setLife(&alarms.life());
    kestrin::BridgeSealer *sealer = alarms.sealer();
    if (sealer)
        bridge.setSealer(sealer);
    if (publisher) {
        QObject::connect(&bridge, &kestrin::Bridge::changed, publisher, &kestrin::MqttPublisher::publish);
        QObject::connect(&bridge, &kestrin::Bridge::sealed, publisher, &kestrin::MqttPublisher::publishSeal);
        QObject::connect(publisher, &kestrin::MqttPublisher::acknowledge, &bridge, [&alarms](const QString &comment) {
            alarms.life().acknowledgeAll(comment, QStringLiteral("home-assistant"), QStringLiteral("mqtt"));
        });
    }

    // Remote write on this thread: libcurl's sockets on its event loop, and
    // the log read a batch's worth at a time between other events.
    std::unique_ptr<kestrin::RemoteWriteFeed> feed;
    if (!settings.remoteWrite.isEmpty()) {
        kestrin::RemoteWriter::Settings remote;
        remote.sender.url = settings.remoteWrite.toUtf8();
        remote.sender.username = settings.remoteWriteUsername.toUtf8();
        remote.sender.password = remotePassword;
        remote.sender.caFile = settings.caFile;
        remote.maxSamples = 50000;
        remote.statePath = kestrin::RemoteWriteFeed::statePath(settings.site, QProcessEnvironment::systemEnvironment());
        QDir().mkpath(QFileInfo(remote.statePath).absolutePath());
        feed = std::make_unique<kestrin::RemoteWriteFeed>(remote, settings, logPath, readLocale, status, clock, log);
        feed->journalTo(&alarms.life());
    }

    QThread followThread;
    followThread.setObjectName(QStringLiteral("log"));
    auto *follower = new kestrin::LogFollower(logPath, readLocale);
    follower->moveToThread(&followThread);
    QObject::connect(&followThread, &QThread::finished, follower, &QObject::deleteLater);
    QObject::connect(follower, &kestrin::LogFollower::batchRead, &bridge, &kestrin::Bridge::take);
    QObject::connect(follower, &kestrin::LogFollower::caughtUp, &bridge, &kestrin::Bridge::caughtUp);
    QObject::connect(follower, &kestrin::LogFollower::restarted, &bridge, &kestrin::Bridge::restarted);
    if (sealer) {
        QObject::connect(follower, &kestrin::LogFollower::batchRead, sealer,
                         [sealer](const kestrin::LogBatchPtr &batch) { sealer->take(batch->fileOffset); });
        QObject::connect(follower, &kestrin::LogFollower::caughtUp, sealer, &kestrin::BridgeSealer::caughtUp);
        QObject::connect(follower, &kestrin::LogFollower::restarted, sealer, &kestrin::BridgeSealer::restarted);
    }
    QObject::connect(follower, &kestrin::LogFollower::moreSkipped, &bridge, &kestrin::Bridge::moreSkipped);
    QObject::connect(follower, &kestrin::LogFollower::failed, &bridge, &kestrin::Bridge::failed);
    if (feed) {
        QObject::connect(follower, &kestrin::LogFollower::batchRead, feed.get(), &kestrin::RemoteWriteFeed::pump);
        QObject::connect(follower, &kestrin::LogFollower::restarted, feed.get(), &kestrin::RemoteWriteFeed::look);
        feed->look();
    }
    followThread.start();
    QMetaObject::invokeMethod(follower, &kestrin::LogFollower::start);

    // Ended by a signal: say offline to the broker, then go. SIGHUP (as
    // logrotate's habit sends) reads the site file again: other settings
    // start the program again with them, as the same process, which reads
    // the log again; the same settings go on, the log opened again by its
    // name at once (as at every look: a rotated log is followed without it).
    bool startAgain = false;
    const auto end = [&] {
        // First from this thread: the follower may be waiting for the bridge,
        // on this thread, to take a batch, and would not get to a queued stop.
        follower->requestStop();
        QMetaObject::invokeMethod(follower, &kestrin::LogFollower::stop, Qt::BlockingQueuedConnection);
        // The seal at the stop, to the broker too.
        if (sealer)
            sealer->stop();
        if (!publisher) {
            QCoreApplication::quit();
            return;
        }
        QObject::connect(publisher, &kestrin::MqttPublisher::stopped, &app, &QCoreApplication::quit);
        QMetaObject::invokeMethod(publisher, &kestrin::MqttPublisher::stop);
        QTimer::singleShot(900, &app, &QCoreApplication::quit);
    };
    QObject::connect(&watcher, &kestrin::TerminationWatcher::terminationRequested, &app, [&](int signalNumber) {
        if (signalNumber != SIGHUP || startAgain) {
            end();
            return;
        }
        const Loaded again = loadSettings(parser.value(site));
        if (!again.settings) {
            log.write(QStringLiteral("SIGHUP: %1; going on as before").arg(again.error));
        } else if (again.path != loaded.path || again.bytes != loaded.bytes) {
            log.write(QStringLiteral("SIGHUP: the site file changed: starting again with it"));
            startAgain = true;
            end();
        } else {
            log.write(QStringLiteral("SIGHUP: the site file is unchanged; opening %1 again").arg(logPath));
            QMetaObject::invokeMethod(follower, &kestrin::LogFollower::start); // a look at once
        }
    });

    const int code = QCoreApplication::exec();
    feed.reset(); // keeps what was read and not sent, beside the position
    alarms.stopped();
    follower->requestStop();
    for (QThread *thread : {&followThread, &mqttThread, &httpThread}) {
        thread->quit();
        thread->wait();
    }
    mosquitto_lib_cleanup();
    if (startAgain && code == 0) {
        ::execv("/proc/self/exe", argv);
        printErr(QStringLiteral("cannot start again: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return 1;
    }
    return code;
}
