#pragma once

#include "calibration.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kestrin {

// What a site file says: the gateway, the sensors with their ROM ids, names
// and calibrations, and the settings of kestrin-bridge and of the reports. Every value has been checked by
// SiteReader; the defaults below are what a key left out means.
class SiteFile final
{
public:
    static constexpr int MaxSensors = 11;
    static constexpr int MaxNameLength = 40;

    // host, host:port or [IPv6]:port; port 0 when none was written.
    struct Endpoint
    {
        QString host; // a name, an IPv4 address, or an IPv6 address without brackets
        quint16 port = 0;

        // As it goes into a URL: the host (IPv6 in brackets), then :port if any.
        QString authority() const;
        bool operator==(const Endpoint &) const = default;
    };

    struct Broker
    {
        bool tls = false; // mqtts://
        Endpoint endpoint; // the port is always set: 1883 or 8883 unless written
        bool operator==(const Broker &) const = default;
    };

    struct Sensor
    {
        int number = 0; // 1..MaxSensors
        QString rom;    // 16 upper-case hex digits
        QString name;   // empty: none
        std::optional<double> low;  // °C
        std::optional<double> high; // °C
        double hysteresis = 0.5;    // °C
        int delay = 2;              // records the condition must hold
        double silentAfterMinutes = 60;
        std::optional<double> warnLow;  // °C, a warning before the alarm
        std::optional<double> warnHigh; // °C
        Calibration calibration;    // none unless offset or points is given
        QString certificate;        // empty: none
        std::optional<QDate> calibrated;
        std::optional<QDate> calibrationDue; // not before calibrated
    };

    struct Bridge
    {
        QString site; // the site's id; empty: siteId() derives one
        std::optional<Endpoint> listen = Endpoint{QStringLiteral("127.0.0.1"), 9731}; // nullopt: off
        std::optional<Broker> mqtt;  // nullopt: no MQTT
        QString caFile;              // empty: the system's CAs
        QString username;            // empty: none
        QString passwordFile;        // empty: none
        QString discoveryPrefix = QStringLiteral("homeassistant");
        double staleAfterMinutes = 5;
        QString onAlarm;             // empty: no command
        double renotifyMinutes = 30;      // 0: no reminders
        double escalateAfterMinutes = 60; // 0: no escalation
        double groupWaitMinutes = 0;      // before a mail after a quiet time
        double groupIntervalMinutes = 0;  // between mails to the same people
        QString smtp;                // smtp://host[:port] or smtps://host[:port]; empty: no e-mail
        QString smtpFrom;
        QString smtpUsername;        // empty: no login
        QString smtpPasswordFile;
        QString smtpCaFile;          // empty: the system's CAs
        QStringList email;
        QStringList escalateTo;
        QString journal;             // empty: $XDG_STATE_HOME/Kestrin-3/<site>.journal
        double sealEveryMinutes = 60;     // of the records' own time
        QString control;             // empty: $XDG_RUNTIME_DIR/kestrin-bridge-<site>.sock
        QString controlGroup;        // empty: the socket is the user's alone
        QString remoteWrite;         // empty: no remote write
        QString remoteWriteUsername;
        QString remoteWritePasswordFile;
    };

    struct Report
    {
        double minCoveragePercent = 95; // a day below it is named on the report
    };

    QString fileName; // as it was given to the reader
    Endpoint gateway;
    std::vector<Sensor> sensors; // sensor n at index n - 1
    Bridge bridge;
    Report report;

    int sensorCount() const { return static_cast<int>(sensors.size()); }
    // nullptr for a number the file does not have.
    const Sensor *sensor(int number) const;

    // How the programs name sensor `number`: "1 Freezer 2" with a name,
    // "Sensor 1" without one or beyond the file's sensors.
    QString label(int number) const;
    static QString label(int number, const QString &name);

    // [bridge] site when given, else the file's base name with everything
    // but letters, digits, - and _ turned into -: "lab-a" for lab-a.ini.
    QString siteId() const;
    // The id the bridge goes by, which names its journal and its control
    // socket: `packageSite` (the site a site's package was built for) for a
    // file named site.ini without [bridge] site, as a package installs it;
    // else siteId().
    QString bridgeSiteId(const QString &packageSite) const;
};

} // namespace kestrin
