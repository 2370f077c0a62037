/*
 * Maps each AlarmKind to the lower-case name users and commands see, and back again. The reverse
 * lookup tries each kind in turn through the forward switch, so both must list the same kinds.
 */
#include "alarmevent.h"

namespace kestrin {

QString alarmKindName(AlarmKind kind)
{
    switch (kind) {
    case AlarmKind::Low:
        return QStringLiteral("low");
    case AlarmKind::High:
        return QStringLiteral("high");
    case AlarmKind::Silent:
        return QStringLiteral("silent");
    case AlarmKind::Stale:
        return QStringLiteral("stale");
    case AlarmKind::WarnLow:
        return QStringLiteral("warn_low");
    case AlarmKind::WarnHigh:
        return QStringLiteral("warn_high");
    }
    return {};
}

std::optional<AlarmKind> alarmKindFromName(const QString &name)
{
    for (AlarmKind kind : {AlarmKind::Low, AlarmKind::High, AlarmKind::Silent, AlarmKind::Stale, AlarmKind::WarnLow,
                           AlarmKind::WarnHigh})
        if (alarmKindName(kind) == name)
            return kind;
    // Matching is exact, so a name in other case, such as "High", or an unknown name gives
    // nullopt.
    return std::nullopt;
}

} // namespace kestrin
