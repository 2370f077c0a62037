#pragma once

#include "alarmplatform.h"

#include <QObject>

#include <deque>

class QProcess;

namespace kestrin {

class MessageLog;

// Runs the on_alarm program: started without a shell and without
// arguments, with the facts added to its environment and its output going
// where the bridge's goes. It is not waited for: one that
// fails says so on stderr, one that runs longer than `timeoutMs` is killed.
// Beyond `maxRunning` at once, the next waits for one to end (a power cut
// raises every freezer's alarm at once); beyond `maxWaiting` waiting, the
// new one is dropped, and said so.
class AlarmCommand final : public QObject, public CommandLauncher
{
    Q_OBJECT

public:
    explicit AlarmCommand(MessageLog &log, int timeoutMs = 60000, int maxRunning = 8, int maxWaiting = 1000,
                          QObject *parent = nullptr);
    ~AlarmCommand() override;

    void launch(const QString &command, const QMap<QString, QString> &environment) override;

    int running() const { return m_running; }
    int waiting() const { return int(m_waiting.size()); }

private:
    struct Run
    {
        QString command;
        QMap<QString, QString> environment;
    };

    void start(const Run &run);
    void ended(QProcess *process);

    MessageLog &m_log;
    int m_timeoutMs;
    int m_maxRunning;
    int m_maxWaiting;
    int m_running = 0;
    std::deque<Run> m_waiting;
};

} // namespace kestrin
