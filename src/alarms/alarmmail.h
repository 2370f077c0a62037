#pragma once

#include "alarmnotice.h"
#include "bridgesettings.h"
#include "mailsender.h"

#include <QElapsedTimer>
#include <QObject>

#include <chrono>
#include <deque>
#include <map>
#include <memory>

class QTimer;

namespace kestrin {

// Alarms by e-mail: to `email` when an alarm is raised, reminded, cleared or
// tested and when a warning is raised; to `escalate_to` as well from the
// escalation on. Sent by a MailSender, so nothing waits for the server; a
// failure is a signal for the journal and the metrics, and holds up no
// other channel.
//
// Grouped, as Alertmanager groups: the recipients have one mail on its way
// at a time. The notices that come meanwhile wait, and go together in the
// next mail, which lists them all (at most MaxListed; the rest in the one
// after), once the one before is sent or given up and `group_interval` has
// passed since it went. The first notice after a quiet time waits
// `group_wait` for others; those of one moment (a record, a start) always go
// together. So a storm costs a few mails, and a slow server loses none.
class AlarmMail final : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxListed = 500;
    // Beyond, a notice for the same recipients is only counted, and the
    // next mail says how many were not listed.
    static constexpr int MaxHeld = 10000;

    AlarmMail(const BridgeSettings &settings, MailServer server, MailSender::Limits limits = {},
              QObject *parent = nullptr);
    ~AlarmMail() override;

    void tell(const AlarmNotice &notice);
    // At a stop: the notices waiting go at once, the mails still queued are
    // tried at once and given at most `grace` (the event loop runs
    // meanwhile); those left are given up, each an outcome() the journal
    // keeps.
    void finish(std::chrono::milliseconds grace);
    // A notice that is no alarm, to `email`.
    void tellNotice(const QString &subject, const QString &body);

    // Without sending: the subject and the body, and whom to.
    QStringList recipients(const AlarmNotice &notice) const;
    QString subject(const AlarmNotice &notice) const;
    QString body(const AlarmNotice &notice) const;
    // The mail of notices that waited together, oldest first: one notice's
    // own subject and body, or a list of them all.
    std::pair<QString, QString> letter(const std::vector<AlarmNotice> &notices) const;

Q_SIGNALS:
    // result: "sent" or "failed", for a mail of `notices` notices of these
    // alarms (each once, none for a test); kept: a failure the journal keeps
    // (the first of a mail, or its giving up).
    void outcome(const QString &result, const QStringList &alarms, int notices, const QString &error, bool kept);

private:
    // A notice as a mail tells it.
    struct Item
    {
        QString alarm;    // empty for a test or a notice that is no alarm
        QString step;     // "raised", "test", "calibration due" ...
        QString steps;    // "raised", "tests", "calibration due" ...
        QString headline; // the subject after "[Kestrin-3 site] "
        QString details;  // lines under it
        QString single;   // the whole body when it goes alone
        bool waits = false; // for an acknowledgement
        qint64 heldMs = 0;
    };
    struct Group
    {
        QStringList to;
        std::deque<Item> held;
        qint64 unlisted = 0;  // beyond MaxHeld
        quint64 underWay = 0; // mail id, 0: none
        qint64 wentMs = -1;   // when the last mail went
        QTimer *timer = nullptr;
    };
    struct UnderWay
    {
        QString group;
        QStringList alarms;
        int notices = 0;
    };

    const SensorSettings *sensor(int number) const;
    QString siteOption() const; // " --site FILE" for the ack command, or nothing
    Item item(const AlarmNotice &notice) const;
    std::pair<QString, QString> letter(const std::vector<Item> &items, qint64 unlisted) const;
    void hold(const QStringList &to, Item item);
    void arm(const QString &key);
    void flush(const QString &key);
    void released(quint64 id);

    BridgeSettings m_settings;
    MailSender m_sender;
    QElapsedTimer m_clock;
    std::chrono::milliseconds m_wait;
    std::chrono::milliseconds m_interval;
    std::map<QString, Group> m_groups; // by the recipients, joined
    std::map<quint64, UnderWay> m_underWay;
};

} // namespace kestrin
