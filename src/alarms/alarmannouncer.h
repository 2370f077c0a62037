#pragma once

#include "alarmevent.h"
#include "alarmnotice.h"
#include "bridgesettings.h"

#include <QMap>
#include <QString>

namespace kestrin {

class CommandLauncher;
class DesktopNotifier;
class MessageLog;

// Tells the world of an alarm that was raised or cleared: a line on
// stderr, a desktop notification and, when the site names one, the
// on_alarm command, whose facts are in its environment:
//   KESTRIN_SITE, KESTRIN_SENSOR (empty for stale), KESTRIN_NAME,
//   KESTRIN_VALUE (with "."; empty for stale), KESTRIN_KIND (low, high,
//   silent, stale, warn_low, warn_high), KESTRIN_STATE (raised, cleared,
//   acknowledged, reminded, escalated, test), KESTRIN_USER, KESTRIN_COMMENT.
class AlarmAnnouncer final
{
public:
    AlarmAnnouncer(const BridgeSettings &settings, MessageLog &log, DesktopNotifier &notifier,
                   CommandLauncher &launcher);

    void announce(const AlarmEvent &event);
    // A step of the alarm's life: the same channels, KESTRIN_STATE its
    // state, and for an acknowledgement KESTRIN_USER and KESTRIN_COMMENT. A
    // cleared warning is a line on stderr alone.
    void tell(const AlarmNotice &notice);
    QString text(const AlarmNotice &notice) const;
    // A notice that is no alarm (a calibration falling due): the line on
    // stderr, a desktop notification, and on_alarm with `environment`.
    void tellNotice(const QString &summary, const QString &line, const QMap<QString, QString> &environment);

    // What is said, without saying it.
    QString text(const AlarmEvent &event) const;
    QMap<QString, QString> environment(const AlarmEvent &event) const;

private:
    const SensorSettings *sensor(int number) const;

    BridgeSettings m_settings;
    MessageLog &m_log;
    DesktopNotifier &m_notifier;
    CommandLauncher &m_launcher;
};

} // namespace kestrin
