#pragma once

#include "alarmplatform.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include <deque>

namespace kestrin {

// org.freedesktop.Notifications on the session bus. Without a session bus
// (a server, a system service) nothing is shown and nothing is said; a
// user service finds the bus systemd keeps at $XDG_RUNTIME_DIR/bus.
//
// A notification of an alarm that waits for someone's answer (raised,
// reminded, escalated, or cleared before anyone answered) has the action
// "Acknowledge…", which starts kestrin-logview from PATH with
// `viewerArguments`, detached: its Alarms panel asks for the comment. A
// viewer that cannot be started is said on the log, and that is all.
class DesktopNotifications final : public QObject, public DesktopNotifier
{
    Q_OBJECT

public:
    explicit DesktopNotifications(MessageLog &log, QStringList viewerArguments = {}, QObject *parent = nullptr);

    void notify(const QString &summary, const QString &body, bool urgent, bool acknowledge) override;

    static constexpr const char *Viewer = "kestrin-logview";

private Q_SLOTS:
    // D-Bus signals, which only string-based connections reach.
    void actionInvoked(uint id, const QString &action);
    void notificationClosed(uint id, uint reason);

private:
    void openViewer();

    MessageLog &m_log;
    QStringList m_viewerArguments;
    QDBusConnection m_bus;
    std::deque<uint> m_withAction; // ids of ours still shown, newest last
};

} // namespace kestrin
