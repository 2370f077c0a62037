#pragma once

#include "alarmbook.h"
#include "alarmlifesnapshot.h"
#include "calibrationdue.h"
#include "controlhandler.h"

#include <QObject>

#include <map>
#include <memory>

namespace kestrin {

class AlarmAnnouncer;
class AlarmMail;
class Clock;
class JournalWriter;
class MessageLog;

// What the bridge does with the alarms the engine raises and clears: keeps
// them in the book (journaled), tells every channel of each step, and
// answers the control socket (alarms, ack, test-alarm) with the user the
// kernel names.
class AlarmLife final : public QObject, public ControlHandler
{
    Q_OBJECT

public:
    // `journal` and `mail` may be null: no journal, no e-mail.
    AlarmLife(const BridgeSettings &settings, Clock &clock, MessageLog &log, AlarmAnnouncer &announcer,
              JournalWriter *journal, AlarmMail *mail, QObject *parent = nullptr);

    // At a start: reads the journal back and says a broken chain loudly.
    void restore();

    void take(const std::vector<AlarmEvent> &events);
    // Once the engine is live: `holds` says what it has raised.
    void settle(const std::function<bool(AlarmKind, int)> &holds);
    void tick();
    void journal(const QString &event, const JournalLine &members);

    ControlAnswer handle(const ControlRequest &request, const ControlPeer &peer) override;
    // Every open alarm, for a channel with no answer to give (Home
    // Assistant): what was done, or why nothing was, goes to stderr.
    void acknowledgeAll(const QString &comment, const QString &user, const QString &via);

    const AlarmBook &book() const { return m_book; }
    // (channel, result) -> count.
    const std::map<std::pair<QString, QString>, qint64> &notifications() const { return m_notifications; }
    qint64 journalBroken() const { return m_journalBroken; }
    AlarmLifeSnapshot snapshot() const;

Q_SIGNALS:
    // Something /metrics tells changed.
    void changed();

private:
    AlarmEngine::Moment now() const;
    void tell(const std::vector<AlarmNotice> &notices);
    // Journals and tells the calibrations that fall due.
    void checkCalibrations();

    BridgeSettings m_settings;
    Clock &m_clock;
    MessageLog &m_log;
    AlarmAnnouncer &m_announcer;
    JournalWriter *m_journal;
    AlarmMail *m_mail;
    AlarmBook m_book;
    CalibrationDue m_calibrations;
    std::map<std::pair<QString, QString>, qint64> m_notifications;
    qint64 m_journalBroken = 0;
};

} // namespace kestrin
