/*
 * Keeps the site's open alarms by polling the bridge on one control client and sending
 * acknowledgements on another, so that an acknowledgement never waits behind a poll. The
 * single-shot timer starts again only when a poll is answered, so at most one poll is out at a
 * time. Each poll answer replaces the state, the message and the list together, then emits
 * changed(). Each answer to an acknowledgement emits acknowledged() and polls at once.
 */
#include "alarmwatch.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace kestrin {

// An empty path leaves the watch Unusable with `why` as its message; start() then never asks.
AlarmWatch::AlarmWatch(const QString &path, const QString &site, const QString &why, QObject *parent)
    : QObject(parent)
    , m_site(site)
    , m_poll(path, site)
    , m_ack(path, site)
    , m_message(why)
    , m_usable(!path.isEmpty())
{
    if (!m_usable)
        m_state = State::Unusable;
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &AlarmWatch::ask);
    connect(&m_poll, &ControlClient::finished, this, &AlarmWatch::answered);
    connect(&m_ack, &ControlClient::finished, this, [this](const ControlReply &reply) {
        Q_EMIT acknowledged(reply.status == ControlReply::Status::Ok ? QString() : reply.error);
        // The list shows the acknowledgement at once.
        m_timer.stop();
        ask();
    });
}

void AlarmWatch::start(std::chrono::milliseconds every)
{
    m_timer.setInterval(every);
    if (m_usable)
        ask();
}

void AlarmWatch::ask()
{
    ControlRequest request;
    request.kind = ControlRequest::Kind::Alarms;
    request.via = u"viewer"_s;
    m_poll.send(request);
}

void AlarmWatch::answered(const ControlReply &reply)
{
    // The next question only once this one is answered: a bridge that does
    // not answer is asked again after the client's timeout, never piled up.
    m_timer.start();
    // A reply that is Ok but whose data parse() rejects is treated like a failure, with a message
    // of its own.
    const auto list = reply.status == ControlReply::Status::Ok ? parse(reply.data) : std::nullopt;
    if (list) {
        m_state = State::Running;
        m_message.clear();
        m_alarms = *list;
    } else {
        // Every failure other than NoBridge counts as Unusable, and the list is emptied so that no
        // stale alarms stay on show.
        m_state = reply.status == ControlReply::Status::NoBridge ? State::NoBridge : State::Unusable;
        m_message = reply.status == ControlReply::Status::Ok ? u"the bridge's list of alarms cannot be read"_s : reply.error;
        m_alarms.clear();
    }
    Q_EMIT changed();
}

void AlarmWatch::acknowledge(const QStringList &alarms, const QString &comment)
{
    ControlRequest request;
    request.kind = ControlRequest::Kind::Ack;
    request.alarms = alarms;
    request.comment = comment;
    request.via = u"viewer"_s;
    m_ack.send(request);
}

// One entry without an alarm id rejects the whole answer. Other missing fields stay empty, zero or
// false, and value and limit stay unset unless they are JSON numbers.
std::optional<QList<OpenAlarm>> AlarmWatch::parse(const QJsonValue &data)
{
    const QJsonValue list = data.toObject().value("alarms"_L1);
    if (!list.isArray())
        return std::nullopt;
    QList<OpenAlarm> alarms;
    for (const QJsonValue &v : list.toArray()) {
        const QJsonObject o = v.toObject();
        OpenAlarm a;
        a.alarm = o.value("alarm"_L1).toString();
        if (a.alarm.isEmpty())
            return std::nullopt;
        a.sensor = o.value("sensor"_L1).toInt();
        a.name = o.value("name"_L1).toString();
        a.kind = o.value("kind"_L1).toString();
        a.state = o.value("state"_L1).toString();
        a.since = o.value("since"_L1).toString();
        a.acknowledged = o.value("acknowledged"_L1).toBool();
        a.user = o.value("user"_L1).toString();
        a.comment = o.value("comment"_L1).toString();
        a.acknowledgedAt = o.value("acknowledged_at"_L1).toString();
        if (o.value("value"_L1).isDouble())
            a.value = o.value("value"_L1).toDouble();
        if (o.value("limit"_L1).isDouble())
            a.limit = o.value("limit"_L1).toDouble();
        alarms.append(a);
    }
    return alarms;
}

} // namespace kestrin
