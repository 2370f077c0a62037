#pragma once

#include "alarmnotice.h"
#include "bridgesettings.h"
#include "mailsender.h"

#include <QObject>

#include <chrono>
#include <map>
#include <memory>

namespace kestrin {

// Alarms by e-mail: to `email` when an alarm is raised, reminded, cleared or
// tested and when a warning is raised; to `escalate_to` as well from the
// escalation on. Sent by a MailSender, so nothing waits for the server; a
// failure is a signal for the journal and the metrics, and holds up no
// other channel.
class AlarmMail final : public QObject
{
    Q_OBJECT

public:
    AlarmMail(const BridgeSettings &settings, MailServer server, MailSender::Limits limits = {},
              QObject *parent = nullptr);

    void tell(const AlarmNotice &notice);
    // At a stop: the mails still queued are tried at once and given at most
    // `grace` (the event loop runs meanwhile); those left are given up, each
    // an outcome() the journal keeps.
    void finish(std::chrono::milliseconds grace);
    // A notice that is no alarm, to `email`.
    void tellNotice(const QString &subject, const QString &body);

    // Without sending: the subject and the body, and whom to.
    QStringList recipients(const AlarmNotice &notice) const;
    QString subject(const AlarmNotice &notice) const;
    QString body(const AlarmNotice &notice) const;

Q_SIGNALS:
    // result: "sent" or "failed"; firstOrLast: a failure the journal keeps
    // (the first of a mail, or its giving up).
    void outcome(const QString &result, const QString &alarm, const QString &error, bool firstOrLast);

private:
    const SensorSettings *sensor(int number) const;

    BridgeSettings m_settings;
    MailSender m_sender;
    std::map<quint64, QString> m_alarms; // mail id -> alarm id, while it is under way
};

} // namespace kestrin
