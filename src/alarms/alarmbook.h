#pragma once

#include "alarmengine.h"
#include "alarmnotice.h"
#include "bridgesettings.h"
#include "journalline.h"

#include <QDateTime>
#include <QJsonObject>
#include <QStringList>

#include <deque>
#include <map>
#include <functional>
#include <set>
#include <variant>
#include <vector>

namespace kestrin {

class JournalWriter;
class MessageLog;

// The alarms' life after the engine raised them: open until a person
// acknowledges them with a comment, reminded every `renotify` minutes while
// they hold unacknowledged, escalated once after `escalate_after` minutes
// unacknowledged. One that clears unacknowledged stays open until someone
// acknowledges it; a raise after a clear is a new alarm. Warnings are told
// once and kept only so that a restart does not tell them again.
//
// Every step is journaled; a line the journal refuses (a full disk) waits,
// in order, and is tried again at each tick. At a start, restore() reads the
// journal back so that a restart neither raises again nor forgets.
//
// Timed by the Moments it is given, never by a clock of its own.
class AlarmBook final
{
public:
    struct Alarm
    {
        QString id; // "1:high", "stale"
        AlarmKind kind = AlarmKind::High;
        int sensor = 0;
        bool holds = true; // false: cleared, waiting for acknowledgement
        bool acknowledged = false;
        bool escalated = false;
        qint64 sinceMs = 0; // UTC
        double sinceMonotonic = 0;
        double toldMonotonic = 0; // raised or last reminded
        std::optional<float> value;
        std::optional<double> limit;
        QString user;
        QString comment;
        qint64 acknowledgedMs = 0;
        // The seq of its raised event in the journal (0 while not yet
        // written), which the events about it name as raised_seq.
        qint64 raisedSeq = 0;
        quint64 serial = 0; // this book's own, until raisedSeq is known
    };

    static constexpr std::size_t MaxWaitingLines = 10000;

    AlarmBook(const BridgeSettings &settings, MessageLog &log, JournalWriter *journal = nullptr);

    // The journal's bytes, read at a start.
    void restore(QByteArrayView journal, AlarmEngine::Moment now);

    void take(const AlarmEvent &event, AlarmEngine::Moment now, std::vector<AlarmNotice> &out);
    // Once live: what the journal had open that no longer holds is cleared.
    void settle(const std::function<bool(AlarmKind, int sensor)> &holds, AlarmEngine::Moment now,
                std::vector<AlarmNotice> &out);
    // Reminders, escalations, and the journal's waiting lines.
    void tick(AlarmEngine::Moment now, std::vector<AlarmNotice> &out);

    // The ids acknowledged, or why none was: an id that is not open, a blank
    // comment. All of them or none.
    std::variant<QStringList, QString> acknowledge(const QStringList &ids, const QString &comment, const QString &user,
                                                   const QString &via, AlarmEngine::Moment now,
                                                   std::vector<AlarmNotice> &out);
    void test(const QString &user, const QString &via, AlarmEngine::Moment now, std::vector<AlarmNotice> &out);

    // Any other event (started, stopped, log-replaced, notify-failed ...).
    void journal(const QString &event, const JournalLine &members, AlarmEngine::Moment now);

    const std::vector<Alarm> &alarms() const { return m_alarms; }
    int unacknowledged() const;
    // The `alarms` answer of the control socket.
    QJsonObject listing() const;

    qint64 journalEvents() const { return m_journalEvents; }
    qint64 journalWaiting() const { return qint64(m_waiting.size()); }

    // The site file's SHA-256 of the last `started` the journal holds.
    const QString &lastSiteSha256() const { return m_lastSiteSha256; }

    static QString alarmId(AlarmKind kind, int sensor);

private:
    struct Waiting
    {
        QString event;
        JournalLine members;
        QDateTime time;
        quint64 raiseOf = 0;  // the raised event of the alarm with this serial
        quint64 refersTo = 0; // an event about it, written before its raise had a seq
    };
    // An event about one alarm: it names the alarm's raised event by its seq.
    void journalAbout(const QString &event, JournalLine members, const Alarm &alarm, AlarmEngine::Moment now);

    const SensorSettings *sensor(int number) const;
    std::optional<double> limitOf(AlarmKind kind, int sensor) const;
    JournalLine describe(AlarmKind kind, int sensor, std::optional<float> value) const;
    AlarmNotice notice(AlarmNotice::State state, const Alarm &alarm, AlarmEngine::Moment now) const;
    void flush();

    BridgeSettings m_settings;
    MessageLog &m_log;
    JournalWriter *m_journal;
    std::vector<Alarm> m_alarms; // oldest first
    std::set<QString> m_warnings; // warnings that hold
    std::deque<Waiting> m_waiting;
    bool m_saidWaiting = false;
    quint64 m_serials = 0;
    std::map<quint64, qint64> m_raisedSeqs; // serial -> seq, while lines wait
    QString m_lastSiteSha256;
    qint64 m_journalEvents = 0;
};

} // namespace kestrin
