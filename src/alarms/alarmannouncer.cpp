/*
 * Turns alarm events and alarm notices into one line of text, then passes that line to three
 * channels: the MessageLog, a desktop notification, and the site's on_alarm command with the facts
 * in its environment. text(AlarmEvent) builds the "<kind> alarm <state>: …" wording.
 * text(AlarmNotice) reuses it for raised and cleared, and builds the acknowledged, reminded and
 * escalated forms around the raised wording. Every notification's body is the line after its first
 * ": ", because the title already carries the kind and state. The announcer keeps its own copy of
 * the settings, and sensor() looks up names and limits in that copy.
 */
#include "alarmannouncer.h"

#include "alarmplatform.h"
#include "numberformat.h"
#include "terminaltext.h"

#include <QLocale>

namespace kestrin {

namespace {

QString digits(double value)
{
    // The C locale keeps "." as the decimal point whatever the system locale, matching
    // KESTRIN_VALUE.
    return NumberFormat::plainText(float(value), QLocale::c());
}

QString minutes(double value)
{
    // Only exactly 1.0 is singular; 0 or 2 give the plural form with the number in digits.
    return value == 1.0 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(digits(value));
}

} // namespace

AlarmAnnouncer::AlarmAnnouncer(const BridgeSettings &settings, MessageLog &log, DesktopNotifier &notifier,
                               CommandLauncher &launcher)
    : m_settings(settings)
    , m_log(log)
    , m_notifier(notifier)
    , m_launcher(launcher)
{
}

const SensorSettings *AlarmAnnouncer::sensor(int number) const
{
    // Linear search by configured number; nullptr for a sensor the settings do not name. The
    // pointer stays valid as long as the announcer, because it points into m_settings.
    for (const SensorSettings &s : m_settings.sensors)
        if (s.number == number)
            return &s;
    return nullptr;
}

QString AlarmAnnouncer::text(const AlarmEvent &event) const
{
    const QString head = QStringLiteral("%1 alarm %2: ")
                             .arg(alarmKindName(event.kind), event.raised ? QStringLiteral("raised") : QStringLiteral("cleared"));
    if (event.kind == AlarmKind::Stale) {
        // Stale alarms have no sensor; an unset stale_after shows as 0 minutes.
        const double after = m_settings.staleAfterMinutes.value_or(0);
        return head
            + (event.raised ? QStringLiteral("no new record for %1").arg(minutes(after))
                            : QStringLiteral("records arrive again"));
    }
    // The sensor may be missing from the settings; the name is then left out and limits below read
    // as 0.
    const SensorSettings *s = sensor(event.sensor);
    QString who = QStringLiteral("sensor %1").arg(event.sensor);
    if (s && !s->name.isEmpty())
        who += QStringLiteral(" \"%1\"").arg(s->name);
    // A missing reading is worded "nothing" rather than a number.
    const QString value = event.value ? NumberFormat::plainText(*event.value, QLocale::c()) + QStringLiteral(" °C")
                                      : QStringLiteral("nothing");
    // A cleared alarm reports only the current reading, with no limit.
    if (!event.raised)
        return head + QStringLiteral("%1 reads %2").arg(who, value);
    // For raised alarms the limit comes from the settings, falling back to 0 when the sensor or
    // that limit is unset.
    switch (event.kind) {
    case AlarmKind::Low:
        return head + QStringLiteral("%1 reads %2, below %3 °C").arg(who, value, digits(s && s->low ? *s->low : 0));
    case AlarmKind::High:
        return head + QStringLiteral("%1 reads %2, above %3 °C").arg(who, value, digits(s && s->high ? *s->high : 0));
    case AlarmKind::Silent:
        return head
            + QStringLiteral("%1 has read %2 for %3")
                  .arg(who, value, minutes(s && s->silentAfterMinutes ? *s->silentAfterMinutes : 0));
    case AlarmKind::WarnLow:
        return head + QStringLiteral("%1 reads %2, below %3 °C").arg(who, value, digits(s && s->warnLow ? *s->warnLow : 0));
    case AlarmKind::WarnHigh:
        return head + QStringLiteral("%1 reads %2, above %3 °C").arg(who, value, digits(s && s->warnHigh ? *s->warnHigh : 0));
    case AlarmKind::Stale:
        break;
    }
    // Reached only for Stale, which returned above already.
    return head + who;
}

QMap<QString, QString> AlarmAnnouncer::environment(const AlarmEvent &event) const
{
    // Stale alarms carry no sensor, so KESTRIN_SENSOR and KESTRIN_NAME stay empty for them.
    const SensorSettings *s = event.kind == AlarmKind::Stale ? nullptr : sensor(event.sensor);
    return {
        {QStringLiteral("KESTRIN_SITE"), m_settings.site},
        {QStringLiteral("KESTRIN_SENSOR"), event.kind == AlarmKind::Stale ? QString() : QString::number(event.sensor)},
        {QStringLiteral("KESTRIN_NAME"), s ? s->name : QString()},
        {QStringLiteral("KESTRIN_VALUE"), event.value ? NumberFormat::plainText(*event.value, QLocale::c()) : QString()},
        {QStringLiteral("KESTRIN_KIND"), alarmKindName(event.kind)},
        {QStringLiteral("KESTRIN_STATE"), event.raised ? QStringLiteral("raised") : QStringLiteral("cleared")},
    };
}

void AlarmAnnouncer::announce(const AlarmEvent &event)
{
    const QString line = text(event);
    m_log.write(line);
    // Both flags are event.raised here, so a raised alarm is urgent and a cleared one is not;
    // tell() derives the two separately.
    m_notifier.notify(QStringLiteral("Kestrin-3 %1: %2 alarm %3")
                          .arg(m_settings.site, alarmKindName(event.kind),
                               event.raised ? QStringLiteral("raised") : QStringLiteral("cleared")),
                      line.mid(line.indexOf(QStringLiteral(": ")) + 2), event.raised, event.raised);
    // on_alarm runs only when the site names a command.
    if (!m_settings.onAlarm.isEmpty())
        m_launcher.launch(m_settings.onAlarm, environment(event));
}

} // namespace kestrin

namespace kestrin {

QString AlarmAnnouncer::text(const AlarmNotice &n) const
{
    using S = AlarmNotice::State;
    if (n.state == S::Test)
        return QStringLiteral("test alarm by %1: every channel is told").arg(n.user);
    if (n.state == S::Raised || n.state == S::Cleared)
        return text(n.event);
    // openSeconds / 60 divides integers first, so whole minutes are shown: 119 s reads as "1
    // minute".
    const QString open = QStringLiteral("open for %1").arg(minutes(double(n.openSeconds / 60)));
    const QString head = QStringLiteral("%1 alarm %2: ").arg(alarmKindName(n.event.kind), noticeStateName(n.state));
    // The notice's event is rebuilt as raised, so reminders and acknowledgements reuse the raised
    // wording (value and limit). Its own head is then dropped after the first ": ".
    const QString rest = text(AlarmEvent{n.event.kind, true, n.event.sensor, n.event.value, n.event.utc});
    const QString what = rest.mid(rest.indexOf(QStringLiteral(": ")) + 2);
    if (n.state == S::Acknowledged)
        return head + QStringLiteral("by %1 (%2): \"%3\"").arg(n.user, n.via, TerminalText::escaped(n.comment));
    // Reminded and escalated notices fall through to here: the raised wording plus how long the
    // alarm has been open.
    return head + what + QStringLiteral("; unacknowledged, %1").arg(open);
}

void AlarmAnnouncer::tellNotice(const QString &summary, const QString &line, const QMap<QString, QString> &environment)
{
    m_log.write(line);
    m_notifier.notify(QStringLiteral("Kestrin-3 %1: %2").arg(m_settings.site, summary),
                      line.mid(line.indexOf(QStringLiteral(": ")) + 2), false, false);
    if (!m_settings.onAlarm.isEmpty())
        m_launcher.launch(m_settings.onAlarm, environment);
}

void AlarmAnnouncer::tell(const AlarmNotice &n)
{
    using S = AlarmNotice::State;
    const QString line = text(n);
    // The line is logged before the early returns, so even a cleared warning leaves a record.
    m_log.write(line);
    if (isWarning(n.event.kind) && n.state == S::Cleared)
        return;
    const QString summary = n.state == S::Test
        ? QStringLiteral("Kestrin-3 %1: test alarm").arg(m_settings.site)
        : QStringLiteral("Kestrin-3 %1: %2 alarm %3").arg(m_settings.site, alarmKindName(n.event.kind), noticeStateName(n.state));
    // Only raised, reminded or escalated real alarms are urgent; warnings never are.
    const bool urgent = (n.state == S::Raised || n.state == S::Reminded || n.state == S::Escalated) && !isWarning(n.event.kind);
    // An excursion nobody answered still wants someone to say what was done.
    const bool waits = urgent || (n.state == S::Cleared && !n.acknowledged && !isWarning(n.event.kind));
    m_notifier.notify(summary, line.mid(line.indexOf(QStringLiteral(": ")) + 2), urgent, waits);
    if (m_settings.onAlarm.isEmpty())
        return;
    // A test has no event, so its environment holds only the site and an empty kind, before state
    // and user are added below.
    QMap<QString, QString> env = n.state == S::Test ? QMap<QString, QString>{{QStringLiteral("KESTRIN_SITE"), m_settings.site},
                                                                            {QStringLiteral("KESTRIN_KIND"), QString()}}
                                                    : environment(n.event);
    env[QStringLiteral("KESTRIN_STATE")] = noticeStateName(n.state);
    if (n.state == S::Acknowledged || n.state == S::Test)
        env[QStringLiteral("KESTRIN_USER")] = n.user;
    if (n.state == S::Acknowledged)
        env[QStringLiteral("KESTRIN_COMMENT")] = n.comment;
    m_launcher.launch(m_settings.onAlarm, env);
}

} // namespace kestrin
