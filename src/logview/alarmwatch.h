#pragma once

#include "controlclient.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

namespace kestrin {

// An open alarm as the bridge lists it on its control socket.
struct OpenAlarm
{
    QString alarm, name, kind, state, since, user, comment, acknowledgedAt;
    int sensor = 0;
    bool acknowledged = false;
    std::optional<double> value, limit;
};

// Asks the site's bridge for its open alarms every few seconds, and sends
// acknowledgements, over the control socket; nothing waits on an answer.
class AlarmWatch final : public QObject
{
    Q_OBJECT

public:
    enum class State { Asking, Running, NoBridge, Unusable };

    // `path` empty: no socket can be named, and `why` says why.
    AlarmWatch(const QString &path, const QString &site, const QString &why = {}, QObject *parent = nullptr);

    void start(std::chrono::milliseconds every = std::chrono::seconds(3));
    State state() const { return m_state; }
    // Why there is no list: no bridge, no answer, a denied socket.
    const QString &message() const { return m_message; }
    const QList<OpenAlarm> &alarms() const { return m_alarms; }
    const QString &site() const { return m_site; }

    void acknowledge(const QStringList &alarms, const QString &comment);

    // The alarms of a `{"alarms":[...]}` answer, or what is wrong with it.
    static std::optional<QList<OpenAlarm>> parse(const QJsonValue &data);

Q_SIGNALS:
    void changed();
    // The bridge's answer to acknowledge(): empty, or why it failed.
    void acknowledged(const QString &error);

private:
    void ask();
    void answered(const kestrin::ControlReply &reply);

    QString m_site;
    ControlClient m_poll, m_ack;
    QTimer m_timer;
    State m_state = State::Asking;
    QString m_message;
    QList<OpenAlarm> m_alarms;
    bool m_usable = true;
};

} // namespace kestrin
