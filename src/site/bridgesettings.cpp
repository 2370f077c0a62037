/*
 * Builds the bridge's settings from a parsed site file. It copies the [bridge] keys and each
 * sensor's fields, and works out the site id. calibrationsByColumn regroups the sensors'
 * calibrations by log column. builtIn fills a site file with only the built-in sensor table and
 * passes it through the same fromSite path, so both sources end with the same defaults.
 */
#include "bridgesettings.h"

#include "builtintable.h"
#include "sitefile.h"

#include <QFileInfo>

namespace kestrin {

BridgeSettings BridgeSettings::fromSite(const SiteFile &site, const QString &packageSite)
{
    BridgeSettings settings;
    const SiteFile::Bridge &b = site.bridge;
    // completeBaseName drops only the last suffix, so "site.ini" matches and "site.old.ini" does
    // not.
    const bool installedName = QFileInfo(site.fileName).completeBaseName() == QLatin1String("site");
    // The package's site is used only when [bridge] names no site, the file is called site and a
    // package site is given; otherwise siteId() decides.
    settings.site = b.site.isEmpty() && installedName && !packageSite.isEmpty() ? packageSite : site.siteId();
    if (b.listen)
        settings.listen = Endpoint{b.listen->host, b.listen->port, false};
    else
        settings.listen.reset();
    // The broker's tls flag is taken from the site file's mqtt entry, and mqtt stays nullopt when
    // there is none.
    if (b.mqtt)
        settings.mqtt = Endpoint{b.mqtt->endpoint.host, b.mqtt->endpoint.port, b.mqtt->tls};
    settings.caFile = b.caFile;
    settings.username = b.username;
    settings.passwordFile = b.passwordFile;
    settings.discoveryPrefix = b.discoveryPrefix;
    settings.staleAfterMinutes = b.staleAfterMinutes;
    settings.onAlarm = b.onAlarm;
    settings.renotifyMinutes = b.renotifyMinutes;
    settings.escalateAfterMinutes = b.escalateAfterMinutes;
    settings.groupWaitMinutes = b.groupWaitMinutes;
    settings.groupIntervalMinutes = b.groupIntervalMinutes;
    settings.smtp = b.smtp;
    settings.smtpFrom = b.smtpFrom;
    settings.smtpUsername = b.smtpUsername;
    settings.smtpPasswordFile = b.smtpPasswordFile;
    settings.smtpCaFile = b.smtpCaFile;
    settings.email = b.email;
    settings.escalateTo = b.escalateTo;
    settings.journal = b.journal;
    settings.sealEveryMinutes = b.sealEveryMinutes;
    settings.control = b.control;
    settings.controlGroup = b.controlGroup;
    settings.siteFile = site.fileName;
    settings.remoteWrite = b.remoteWrite;
    settings.remoteWriteUsername = b.remoteWriteUsername;
    settings.remoteWritePasswordFile = b.remoteWritePasswordFile;
    // Sensors keep the site file's order and are copied field by field into SensorSettings.
    for (const SiteFile::Sensor &s : site.sensors)
        settings.sensors.push_back({s.number, s.rom, s.name, s.low, s.high, s.hysteresis, s.delay,
                                    s.silentAfterMinutes, s.warnLow, s.warnHigh, s.calibration, s.calibrationDue});
    return settings;
}

std::vector<Calibration> BridgeSettings::calibrationsByColumn() const
{
    std::vector<Calibration> byColumn;
    for (const SensorSettings &s : sensors) {
        // The vector grows to the highest number seen so far, so sensors may come in any order.
        // Columns no sensor fills keep a default Calibration, which corrects nothing: sensors 3
        // and 1 give three entries with the second empty.
        if (byColumn.size() < std::size_t(s.number))
            byColumn.resize(std::size_t(s.number));
        byColumn[std::size_t(s.number - 1)] = s.calibration;
    }
    return byColumn;
}

BridgeSettings BridgeSettings::builtIn()
{
    SiteFile site;
    const auto &ids = BuiltInTable::romIds();
    // Sensors are numbered from 1 in table order and get only a ROM id, with no name or limits.
    for (int i = 0; i < BuiltInTable::SensorCount; ++i) {
        SiteFile::Sensor sensor;
        sensor.number = i + 1;
        sensor.rom = QString::fromLatin1(ids[std::size_t(i)]);
        site.sensors.push_back(sensor);
    }
    return fromSite(site);
}

} // namespace kestrin
