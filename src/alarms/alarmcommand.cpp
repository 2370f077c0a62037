/*
 * Starts each on_alarm command as a child QProcess while fewer than the running limit are going,
 * otherwise queues it first-in first-out up to the waiting limit, and logs and drops anything
 * beyond that. Each started process owns a single-shot timeout timer. Whether the process fails to
 * start or finishes, ended() lowers the running count, schedules the process for deletion and
 * starts the oldest waiting run.
 */
#include "alarmcommand.h"

#include <QProcess>
#include <QTimer>

namespace kestrin {

AlarmCommand::AlarmCommand(MessageLog &log, int timeoutMs, int maxRunning, int maxWaiting, QObject *parent)
    : QObject(parent)
    , m_log(log)
    , m_timeoutMs(timeoutMs)
    , m_maxRunning(maxRunning)
    , m_maxWaiting(maxWaiting)
{
}

AlarmCommand::~AlarmCommand()
{
    // The bridge is ending; a command still running goes with it, all at
    // once, then each is waited for.
    const QList<QProcess *> processes = findChildren<QProcess *>();
    for (QProcess *process : processes) {
        // Disconnecting first keeps the signals that kill() provokes from reaching ended(), which
        // would start queued runs while this object is being destroyed.
        process->disconnect(this);
        process->kill();
    }
    // Every process was killed before any wait, so they end side by side; each wait is capped at
    // one second.
    for (QProcess *process : processes)
        process->waitForFinished(1000);
}

void AlarmCommand::launch(const QString &command, const QMap<QString, QString> &environment)
{
    if (m_running < m_maxRunning) {
        start({command, environment});
        return;
    }
    if (int(m_waiting.size()) < m_maxWaiting) {
        m_waiting.push_back({command, environment});
        return;
    }
    // The sensor part of the message is left out when the environment has no KESTRIN_SENSOR.
    const QString sensor = environment.value(QStringLiteral("KESTRIN_SENSOR"));
    m_log.write(QStringLiteral("on_alarm: %1 commands running and %2 waiting, %3 not started for %4%5 %6")
                    .arg(m_running)
                    .arg(m_waiting.size())
                    .arg(command, sensor.isEmpty() ? QString() : QStringLiteral("sensor %1 ").arg(sensor),
                         environment.value(QStringLiteral("KESTRIN_KIND")),
                         environment.value(QStringLiteral("KESTRIN_STATE"))));
}

void AlarmCommand::ended(QProcess *process)
{
    --m_running;
    process->deleteLater();
    // One run has just ended, so starting one waiting run keeps m_running at or below the limit.
    if (!m_waiting.empty() && m_running < m_maxRunning) {
        const Run next = std::move(m_waiting.front());
        m_waiting.pop_front();
        start(next);
    }
}

void AlarmCommand::start(const Run &run)
{
    auto *process = new QProcess(this);
    process->setProgram(run.command);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = run.environment.cbegin(); it != run.environment.cend(); ++it)
        env.insert(it.key(), it.value());
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    const QString name = run.command;

    auto *timeout = new QTimer(process);
    timeout->setSingleShot(true);
    connect(timeout, &QTimer::timeout, process, [this, process, name] {
        m_log.write(QStringLiteral("on_alarm: %1 still runs after %2 s, killed").arg(name).arg(m_timeoutMs / 1000.0));
        process->kill();
    });
    connect(process, &QProcess::errorOccurred, this, [this, process, name](QProcess::ProcessError error) {
        // For FailedToStart, QProcess emits no finished(), so ended() is called here. Other errors
        // are followed by finished(), which calls ended() itself, so returning here keeps the
        // count from dropping twice.
        if (error != QProcess::FailedToStart)
            return;
        m_log.write(QStringLiteral("on_alarm: cannot start %1: %2").arg(name, process->errorString()));
        ended(process);
    });
    connect(process, &QProcess::finished, this, [this, process, name, timeout](int code, QProcess::ExitStatus status) {
        // A crash while the timer is still active is a signal from outside. After the timer fired,
        // the kill was already logged.
        if (status == QProcess::CrashExit && timeout->isActive())
            m_log.write(QStringLiteral("on_alarm: %1 ended by a signal").arg(name));
        else if (status == QProcess::NormalExit && code != 0)
            m_log.write(QStringLiteral("on_alarm: %1 exited with status %2").arg(name).arg(code));
        ended(process);
    });
    // Counted before start() so that the decrement in ended() on a failure to start always has its
    // increment.
    ++m_running;
    // The timer starts before the process, so the time spent starting counts toward the timeout.
    timeout->start(m_timeoutMs);
    process->start();
}

} // namespace kestrin
