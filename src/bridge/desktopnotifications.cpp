#include "desktopnotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QVariantMap>

#include <algorithm>

namespace kestrin {

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
const QString AckAction = QStringLiteral("acknowledge");
// Notifications shown at once that an action is kept for; older ones are
// long gone from the screen.
constexpr std::size_t MaxShown = 100;

// A session bus to talk to: the one named in the environment, or the one
// systemd's user manager keeps at $XDG_RUNTIME_DIR/bus, which a user service
// may be started without being told of (D-Bus finds it there by itself).
// With neither, none is asked for: D-Bus would try to start one for an X
// display, on a server with no desktop to show a notification.
bool hasSessionBus()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

} // namespace

DesktopNotifications::DesktopNotifications(MessageLog &log, QStringList viewerArguments, QObject *parent)
    : QObject(parent)
    , m_log(log)
    , m_viewerArguments(std::move(viewerArguments))
    , m_bus(hasSessionBus() ? QDBusConnection::sessionBus() : QDBusConnection(QStringLiteral("none")))
{
    if (!m_bus.isConnected())
        return;
    // Any sender: daemons send these to the client alone, from their unique name.
    m_bus.connect(QString(), Path, Interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(actionInvoked(uint, QString)));
    m_bus.connect(QString(), Path, Interface, QStringLiteral("NotificationClosed"), this,
                  SLOT(notificationClosed(uint, uint)));
}

void DesktopNotifications::notify(const QString &summary, const QString &body, bool urgent, bool acknowledge)
{
    if (!m_bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    // An alarm stays on screen until it is dismissed; its clearing does not.
    const QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue(uchar(urgent ? 2 : 1))}};
    call << QStringLiteral("kestrin-bridge") << uint(0)
         << (urgent ? QStringLiteral("dialog-warning") : QStringLiteral("dialog-information")) << summary
         // Escaped always: daemons read the body as markup whether they say
         // so in their capabilities or not (dunst does not), and a name with
         // "<" or "&" then loses the whole body.
         << body.toHtmlEscaped() << (acknowledge ? QStringList{AckAction, QStringLiteral("Acknowledge…")} : QStringList())
         << hints << int(-1);
    if (!acknowledge) {
        m_bus.send(call);
        return;
    }
    // Not waited for: a slow daemon holds up nothing. Its id comes later.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *done) {
        const QDBusPendingReply<uint> reply = *done;
        done->deleteLater();
        if (reply.isError())
            return;
        m_withAction.push_back(reply.value());
        if (m_withAction.size() > MaxShown)
            m_withAction.pop_front();
    });
}

void DesktopNotifications::actionInvoked(uint id, const QString &action)
{
    if (action == AckAction && std::find(m_withAction.begin(), m_withAction.end(), id) != m_withAction.end())
        openViewer();
}

void DesktopNotifications::notificationClosed(uint id, uint)
{
    std::erase(m_withAction, id);
}

void DesktopNotifications::openViewer()
{
    const QString viewer = QStandardPaths::findExecutable(QLatin1String(Viewer));
    if (viewer.isEmpty()) {
        m_log.write(QStringLiteral("cannot open the Alarms panel: no %1 on PATH").arg(QLatin1String(Viewer)));
        return;
    }
    if (!QProcess::startDetached(viewer, m_viewerArguments))
        m_log.write(QStringLiteral("cannot open the Alarms panel: %1 does not start").arg(viewer));
}

} // namespace kestrin
