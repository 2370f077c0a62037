#pragma once

#include "calibration.h"
#include "endpoint.h"

#include <QDate>

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kestrin {

class SiteFile;

// One sensor as the bridge knows it: its column in the log (number - 1), its
// identity, its alarm limits and its calibration.
struct SensorSettings
{
    int number = 0;
    QString rom;
    QString name;
    std::optional<double> low;
    std::optional<double> high;
    double hysteresis = 0.5;
    int delay = 2; // records the condition must hold
    std::optional<double> silentAfterMinutes;
    std::optional<double> warnLow;
    std::optional<double> warnHigh;
    Calibration calibration; // applied to every reading before anything else sees it
    std::optional<QDate> calibrationDue;
};

// What the bridge does, from the [bridge] section and the sensor sections of
// the site file; without a site file, builtIn().
struct BridgeSettings
{
    QString site;
    std::optional<Endpoint> listen = Endpoint{QStringLiteral("127.0.0.1"), 9731, false}; // nullopt: off
    std::optional<Endpoint> mqtt;                                                       // nullopt: no MQTT
    QString caFile;
    QString username;
    QString passwordFile;
    QString discoveryPrefix = QStringLiteral("homeassistant");
    std::optional<double> staleAfterMinutes = 5.0;
    QString onAlarm;
    double renotifyMinutes = 30;      // 0: none
    double escalateAfterMinutes = 60; // 0: none
    double groupWaitMinutes = 0;      // mails
    double groupIntervalMinutes = 0;
    QString smtp;                     // empty: no e-mail
    QString smtpFrom;
    QString smtpUsername;
    QString smtpPasswordFile;
    QString smtpCaFile;
    QStringList email;
    QStringList escalateTo;
    QString journal;      // empty: the default place
    double sealEveryMinutes = 60;
    QString control;      // empty: the default place
    QString controlGroup;
    QString siteFile;     // its path, empty for the built-in sensors
    QString remoteWrite; // empty: no remote write
    QString remoteWriteUsername;
    QString remoteWritePasswordFile;
    std::vector<SensorSettings> sensors;

    // `packageSite` is the site a site's package was built for (its version's
    // +lab-a), empty for another build. The package installs every site's
    // file as site.ini, so for a file of that name without [bridge] site it
    // is the site's id; else the file's own name is.
    static BridgeSettings fromSite(const SiteFile &site, const QString &packageSite = {});
    // Without a site file: the built-in sensor table, without names or
    // limits, and every key's default.
    static BridgeSettings builtIn();

    // The sensors' calibrations by their column in the log (number - 1).
    std::vector<Calibration> calibrationsByColumn() const;
};

} // namespace kestrin
