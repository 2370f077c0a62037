#include "report.h"

namespace kestrin {

namespace {

const SiteFile::Sensor *known(const std::optional<SiteFile> &site, int sensor)
{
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

QString ReportVerification::text(const std::function<QString(const Moment &)> &time) const
{
    switch (state) {
    case State::NotAsked:
        return {};
    case State::Verified:
        return restUnsealed ? QStringLiteral("Sealed and verified through %1; the records after it are not sealed yet")
                                  .arg(time(through))
                            : QStringLiteral("Sealed and verified through %1").arg(time(through));
    case State::NotVerified:
        break;
    }
    return QStringLiteral("NOT VERIFIED: %1").arg(problem);
}

} // namespace kestrin
