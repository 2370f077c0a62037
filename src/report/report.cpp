/*
 * Gives Report its per-sensor lookups into the optional site file and writes a ReportVerification
 * as one sentence. The report counts sensors from 0 and the site file from 1, so every lookup goes
 * through known(), which adds one. text() takes formatters for moments and counts, so the caller
 * decides how times and numbers are written.
 */
#include "report.h"

namespace kestrin {

namespace {

const SiteFile::Sensor *known(const std::optional<SiteFile> &site, int sensor)
{
    // Report sensor 0 is site file sensor 1; without a site file there is no entry.
    return site ? site->sensor(sensor + 1) : nullptr;
}

} // namespace

QString Report::sensorName(int sensor) const
{
    const SiteFile::Sensor *s = known(site, sensor);
    return s ? s->name : QString();
}

QString Report::sensorLabel(int sensor) const
{
    // The label is made even when the name is empty.
    return SiteFile::label(sensor + 1, sensorName(sensor));
}

QString Report::sensorRom(int sensor) const
{
    const SiteFile::Sensor *s = known(site, sensor);
    return s ? s->rom : QString();
}

const SiteFile::Sensor *Report::siteSensor(int sensor) const
{
    return known(site, sensor);
}

QString ReportVerification::text(const std::function<QString(const Moment &)> &time,
                                 const std::function<QString(qint64)> &count) const
{
    // Built before the switch because the NotVerified branch and the sealed text both end with it.
    const QString signedBy = keyFrom.isEmpty() ? QStringLiteral("signed by an unpinned key %1").arg(key)
                                               : QStringLiteral("key %1, %2").arg(key, keyFrom);
    switch (state) {
    case State::NotAsked:
        return {};
    case State::NotVerified:
        // Without a key only the reason can be given.
        if (key.isEmpty())
            return QStringLiteral("NOT VERIFIED: %1").arg(problem);
        // An unpinned key was only checked against, so it is not said to have signed.
        return QStringLiteral("NOT VERIFIED: %1; %2").arg(problem, keyFrom.isEmpty()
                                                                      ? QStringLiteral("checked against an unpinned key %1").arg(key)
                                                                      : signedBy);
    case State::Verified:
    // Verified and Unpinned share the text below and differ only in its opening words.
    case State::Unpinned:
        break;
    }
    QString said;
    // With nothing unsealed every record of the range is sealed, hence "all N records".
    if (state == State::Verified)
        said = unsealed == 0 ? QStringLiteral("Sealed and verified: all %1 records of this range").arg(count(sealed))
                             : QStringLiteral("Sealed and verified: %1 records").arg(count(sealed));
    else
        said = unsealed == 0 ? QStringLiteral("Sealed, NOT VERIFIED against a pinned key: all %1 records of this range")
                                   .arg(count(sealed))
                             : QStringLiteral("Sealed, NOT VERIFIED against a pinned key: %1 records").arg(count(sealed));
    if (unsealed > 0) {
        // E.g. sealed 1440, unsealed 12, backDated 3 gives "Sealed and verified: 1440 records; NOT
        // SEALED: 12 records ..., 3 of them stamped before ...; key ...", with the numbers as
        // `count` writes them.
        said += QStringLiteral("; NOT SEALED: %1 records of this range, appended after the seal of %2")
                    .arg(count(unsealed), time(lastSeal));
        if (backDated > 0)
            said += QStringLiteral(", %1 of them stamped before the last sealed record: out of order, back-dated")
                        .arg(count(backDated));
    }
    // Who signed always comes last.
    return said + QStringLiteral("; ") + signedBy;
}

} // namespace kestrin
