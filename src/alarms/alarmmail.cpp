#include "alarmmail.h"

#include "numberformat.h"

#include <QDateTime>
#include <QEventLoop>
#include <QLocale>
#include <QTimer>

namespace kestrin {

namespace {

QString plain(double value)
{
    return NumberFormat::plainText(float(value), QLocale::c());
}

QString duration(qint64 seconds)
{
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return QStringLiteral("%1 min").arg(minutes);
    return QStringLiteral("%1 h %2 min").arg(minutes / 60).arg(minutes % 60);
}

} // namespace

AlarmMail::AlarmMail(const BridgeSettings &settings, MailServer server, MailSender::Limits limits, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_sender(std::move(server), limits)
{
    connect(&m_sender, &MailSender::sent, this, [this](quint64 id, const QStringList &) {
        Q_EMIT outcome(QStringLiteral("sent"), m_alarms[id], {}, false);
        m_alarms.erase(id);
    });
    connect(&m_sender, &MailSender::failed, this, [this](quint64 id, const QString &reason, MailSender::Failure failure) {
        const bool last = failure == MailSender::Failure::GivenUp || failure == MailSender::Failure::Dropped;
        const bool kept = last || failure == MailSender::Failure::First;
        Q_EMIT outcome(QStringLiteral("failed"), m_alarms[id],
                       last ? QStringLiteral("given up: %1").arg(reason) : reason, kept);
        if (last)
            m_alarms.erase(id);
    });
}

const SensorSettings *AlarmMail::sensor(int number) const
{
    for (const SensorSettings &s : m_settings.sensors)
        if (s.number == number)
            return &s;
    return nullptr;
}

QStringList AlarmMail::recipients(const AlarmNotice &n) const
{
    using S = AlarmNotice::State;
    const bool warning = isWarning(n.event.kind) && n.state != S::Test;
    if (n.state == S::Acknowledged || (warning && n.state == S::Cleared))
        return {};
    QStringList to = m_settings.email;
    if (n.escalated || n.state == S::Escalated)
        for (const QString &a : m_settings.escalateTo)
            if (!to.contains(a))
                to << a;
    return to;
}

QString AlarmMail::subject(const AlarmNotice &n) const
{
    const QString head = QStringLiteral("[Kestrin-3 %1] ").arg(m_settings.site);
    if (n.state == AlarmNotice::State::Test)
        return head + QStringLiteral("TEST alarm by %1: every channel is told").arg(n.user);
    const bool warning = isWarning(n.event.kind);
    const QString kind = warning ? alarmKindName(n.event.kind).mid(5).toUpper() + QStringLiteral(" warning")
                                 : alarmKindName(n.event.kind).toUpper() + QStringLiteral(" alarm");
    QString text = head + kind + u' ' + noticeStateName(n.state);
    if (n.event.kind == AlarmKind::Stale)
        return text + QStringLiteral(": no new record");
    const SensorSettings *s = sensor(n.event.sensor);
    text += QStringLiteral(": %1").arg(s && !s->name.isEmpty() ? s->name : QStringLiteral("Sensor %1").arg(n.event.sensor));
    if (n.event.value)
        text += QStringLiteral(" at %1 °C").arg(NumberFormat::plainText(*n.event.value, QLocale::c()));
    if (n.limit)
        text += QStringLiteral(" (limit %1)").arg(plain(*n.limit));
    return text;
}

QString AlarmMail::body(const AlarmNotice &n) const
{
    const QString when = QDateTime::fromSecsSinceEpoch(n.event.utc).toString(Qt::ISODate);
    QString text = subject(n).mid(subject(n).indexOf(u']') + 2) + QStringLiteral("\n\nTime: %1\nSite: %2\n").arg(when, m_settings.site);
    if (n.state != AlarmNotice::State::Test && n.event.kind != AlarmKind::Stale) {
        const SensorSettings *s = sensor(n.event.sensor);
        text += QStringLiteral("Sensor: %1, ROM id %2\n").arg(n.event.sensor).arg(s ? s->rom : QString());
    }
    if (n.state == AlarmNotice::State::Test)
        return text + QStringLiteral("\nA test of the alarms, asked for by %1. Nothing needs to be done.\n").arg(n.user);
    if (isWarning(n.event.kind))
        return text + QStringLiteral("\nA warning needs no acknowledgement.\n");
    text += QStringLiteral("Open for: %1\n").arg(duration(n.openSeconds));
    const QString site = m_settings.siteFile.isEmpty() ? QString() : QStringLiteral(" --site %1").arg(m_settings.siteFile);
    return text
        + QStringLiteral("\nTo acknowledge it, say what was done:\n    kestrin-bridge ack%1 %2 --comment \"what was done\"\n")
              .arg(site, n.alarm);
}

void AlarmMail::tellNotice(const QString &subject, const QString &body)
{
    if (m_settings.email.isEmpty())
        return;
    const MailSender::Queued queued =
        m_sender.send(m_settings.email, QStringLiteral("[Kestrin-3 %1] %2").arg(m_settings.site, subject), body);
    if (!queued.error.isEmpty()) {
        Q_EMIT outcome(QStringLiteral("failed"), {}, queued.error, true);
        return;
    }
    m_alarms[queued.id] = QString();
}

void AlarmMail::tell(const AlarmNotice &n)
{
    const QStringList to = recipients(n);
    if (to.isEmpty())
        return;
    const MailSender::Queued queued = m_sender.send(to, subject(n), body(n));
    if (!queued.error.isEmpty()) {
        Q_EMIT outcome(QStringLiteral("failed"), n.alarm, queued.error, true);
        return;
    }
    m_alarms[queued.id] = n.alarm;
}

void AlarmMail::finish(std::chrono::milliseconds grace)
{
    if (m_sender.queued() == 0)
        return;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto done = [this, &loop] {
        if (m_sender.queued() == 0)
            loop.quit();
    };
    connect(&m_sender, &MailSender::sent, &loop, done, Qt::QueuedConnection);
    connect(&m_sender, &MailSender::failed, &loop, done, Qt::QueuedConnection);
    deadline.start(grace);
    m_sender.tryAllNow();
    loop.exec();
    m_sender.giveUpAll(QStringLiteral("the bridge stopped before it was sent"));
}

} // namespace kestrin
