/*
 * Connects the alarm book to the channels around it. take(), settle() and tick() pass the current
 * moment to AlarmBook, which fills a list of notices. tell() hands those notices to the mail queue
 * and the announcer, counting each under (channel, result). handle() answers the control socket's
 * requests, and acknowledgeAll() builds an "ack all" request for channels that have no answer to
 * give. restore() reads the journal back into the book and the calibrations. Mail outcomes come
 * back by signal and are counted, logged and, when kept, journaled; changed() is emitted whenever
 * a count that /metrics shows moves.
 */
#include "alarmlife.h"

#include "alarmannouncer.h"
#include "alarmmail.h"
#include "alarmplatform.h"
#include "journalwriter.h"

#include <QFile>
#include <QJsonArray>

namespace kestrin {

AlarmLife::AlarmLife(const BridgeSettings &settings, Clock &clock, MessageLog &log, AlarmAnnouncer &announcer,
                     JournalWriter *journal, AlarmMail *mail, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_clock(clock)
    , m_log(log)
    , m_announcer(announcer)
    , m_journal(journal)
    , m_mail(mail)
    , m_book(settings, log, journal)
    , m_calibrations(settings)
{
    // The signal is connected only when mail exists; with a null m_mail no e-mail counts ever
    // appear.
    if (m_mail)
        connect(m_mail, &AlarmMail::outcome, this,
                [this](const QString &result, const QStringList &alarms, int notices, const QString &error, bool kept) {
                    // Counts notices, not mails: one grouped mail of 37 notices adds 37 to
                    // ("email", result).
                    m_notifications[{QStringLiteral("email"), result}] += notices;
                    Q_EMIT changed();
                    // A sent mail is only counted; only failures reach the log and the journal.
                    if (result == QLatin1String("sent"))
                        return;
                    // At most ten alarm ids are listed; twelve give "a, …, j, …". Several notices
                    // then make " of 12 notices (…)", while one notice makes " of 1:high".
                    QString of = alarms.mid(0, 10).join(QStringLiteral(", ")) + (alarms.size() > 10 ? QStringLiteral(", …") : QString());
                    if (notices > 1)
                        of = QStringLiteral(" of %1 notices%2").arg(notices).arg(of.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(of));
                    else if (!of.isEmpty())
                        of.prepend(QStringLiteral(" of "));
                    m_log.write(QStringLiteral("e-mail%1 not sent: %2").arg(of, error));
                    // kept is set only for a mail's first failure or its giving up, so retries
                    // between them are logged but not journaled.
                    if (!kept)
                        return;
                    JournalLine line;
                    // One alarm uses the member "alarm" and several a comma-joined "alarms"; a
                    // mail with no alarm ids, such as a test's, gets neither.
                    if (alarms.size() == 1)
                        line.add(QLatin1StringView("alarm"), alarms.first());
                    else if (alarms.size() > 1)
                        line.add(QLatin1StringView("alarms"), alarms.join(u','));
                    if (notices > 1)
                        line.add(QLatin1StringView("notices"), notices);
                    line.add(QLatin1StringView("channel"), "email").add(QLatin1StringView("error"), error);
                    this->journal(QStringLiteral("notify-failed"), line);
                });
}

AlarmEngine::Moment AlarmLife::now() const
{
    // One reading of the wall clock gives both the whole seconds and the milliseconds, so they
    // agree; 12345678 ms gives utc 12345.
    const qint64 ms = m_clock.utcMilliseconds();
    return {ms / 1000, m_clock.monotonicSeconds(), ms};
}

void AlarmLife::restore()
{
    // Without a journal there is nothing to read back.
    if (!m_journal)
        return;
    const JournalCheck &check = m_journal->check();
    // A broken chain is logged and counted but does not stop the start; reading goes on.
    if (!check.intact()) {
        ++m_journalBroken;
        m_log.write(QStringLiteral("%1: THE JOURNAL'S CHAIN IS BROKEN at line %2: %3 (%4 bad lines); going on from its end")
                        .arg(m_journal->path())
                        .arg(check.firstBadLine)
                        .arg(check.problem)
                        .arg(check.badLines));
    }
    QFile file(m_journal->path());
    if (file.open(QIODevice::ReadOnly)) {
        // Only the first check.wholeBytes bytes are read, so anything past that count is left out
        // of the restore.
        const QByteArray bytes = file.read(check.wholeBytes);
        m_book.restore(bytes, now());
        // The book and the calibrations each read the same bytes.
        m_calibrations.restore(bytes);
    }
    // The chain-broken line is journaled after the file was read, so this restore does not see it.
    if (!check.intact())
        journal(QStringLiteral("chain-broken"), JournalLine()
                                                    .add(QLatin1StringView("line"), check.firstBadLine)
                                                    .add(QLatin1StringView("error"), check.problem));
}

void AlarmLife::tell(const std::vector<AlarmNotice> &notices)
{
    // Each notice goes to the mail queue, if there is one, and to the announcer; the stderr count
    // rises once per notice.
    for (const AlarmNotice &n : notices) {
        // The mail is only queued here: a server that is down holds up nothing.
        if (m_mail)
            m_mail->tell(n);
        m_announcer.tell(n);
        ++m_notifications[{QStringLiteral("stderr"), QStringLiteral("sent")}];
    }
    // changed() fires once per batch, and not at all for an empty batch.
    if (!notices.empty())
        Q_EMIT changed();
}

AlarmLifeSnapshot AlarmLife::snapshot() const
{
    AlarmLifeSnapshot s;
    // enabled is always true here, while an AlarmLifeSnapshot left at its default has it false.
    s.enabled = true;
    // Only acknowledged alarms that still hold are listed; an acknowledged alarm that has cleared
    // is left out.
    for (const AlarmBook::Alarm &a : m_book.alarms())
        if (a.holds && a.acknowledged)
            s.acknowledged.push_back(a.id);
    s.unacknowledged = m_book.unacknowledged();
    s.notifications = m_notifications;
    s.journalEvents = m_book.journalEvents();
    s.journalBroken = m_journalBroken;
    return s;
}

void AlarmLife::take(const std::vector<AlarmEvent> &events)
{
    std::vector<AlarmNotice> notices;
    // now() is read for each event; the notices from the whole batch are told together afterwards.
    for (const AlarmEvent &e : events)
        m_book.take(e, now(), notices);
    tell(notices);
}

void AlarmLife::settle(const std::function<bool(AlarmKind, int)> &holds)
{
    std::vector<AlarmNotice> notices;
    // holds(kind, sensor) answers whether the engine holds that alarm.
    m_book.settle(holds, now(), notices);
    tell(notices);
}

void AlarmLife::tick()
{
    std::vector<AlarmNotice> notices;
    m_book.tick(now(), notices);
    tell(notices);
    // Calibrations are checked on every tick, after the alarm notices have been told.
    checkCalibrations();
}

void AlarmLife::checkCalibrations()
{
    // Each due notice that check() returns for this UTC second is journaled, announced, counted
    // and mailed.
    const std::vector<CalibrationDue::Notice> due = m_calibrations.check(now().utc);
    for (const CalibrationDue::Notice &n : due) {
        journal(QStringLiteral("calibration-due"), JournalLine()
                                                       .add(QLatin1StringView("sensor"), n.sensor)
                                                       .add(QLatin1StringView("name"), n.name)
                                                       .add(QLatin1StringView("due"), n.due.toString(Qt::ISODate))
                                                       .add(QLatin1StringView("stage"), CalibrationDue::stageName(n.stage))
                                                       .add(QLatin1StringView("days_left"), n.daysLeft));
        const QString line = CalibrationDue::text(n);
        m_announcer.tellNotice(QStringLiteral("calibration due"), line, m_calibrations.environment(n));
        ++m_notifications[{QStringLiteral("stderr"), QStringLiteral("sent")}];
        // An unnamed sensor is called "Sensor 3" for number 3.
        const QString who = n.name.isEmpty() ? QStringLiteral("Sensor %1").arg(n.sensor) : n.name;
        if (m_mail)
            m_mail->tellNotice(line.left(line.indexOf(u':')) + QStringLiteral(": ") + who, line + QStringLiteral("\n\nSite: %1\n").arg(m_settings.site));
    }
    if (!due.empty())
        Q_EMIT changed();
}

void AlarmLife::journal(const QString &event, const JournalLine &members)
{
    m_book.journal(event, members, now());
}

void AlarmLife::acknowledgeAll(const QString &comment, const QString &user, const QString &via)
{
    // Builds the same request the control socket would send, with alarms ["all"], so the book's
    // acknowledgement rules apply unchanged.
    ControlRequest request;
    request.kind = ControlRequest::Kind::Ack;
    request.alarms = {QStringLiteral("all")};
    request.comment = comment;
    request.via = via;
    // Of the peer, handle() reads only the user; the numeric fields are zero.
    const ControlAnswer answer = handle(request, ControlPeer{0, 0, 0, user});
    // There is no caller to answer, so a failure goes to the log.
    if (!answer.ok)
        m_log.write(QStringLiteral("acknowledgement by %1 via %2: nothing acknowledged: %3").arg(user, via, answer.error));
}

ControlAnswer AlarmLife::handle(const ControlRequest &request, const ControlPeer &peer)
{
    // Notices from acknowledge or test are told before the answer returns, whether the request
    // succeeded or not.
    std::vector<AlarmNotice> notices;
    switch (request.kind) {
    case ControlRequest::Kind::Alarms:
        return ControlAnswer::success(m_book.listing());
    case ControlRequest::Kind::Ack: {
        // acknowledge() returns either an error text or the ids it acknowledged.
        const auto done = m_book.acknowledge(request.alarms, request.comment, peer.user, request.via, now(), notices);
        tell(notices);
        if (const auto *error = std::get_if<QString>(&done))
            return ControlAnswer::failure(*error);
        return ControlAnswer::success(
            QJsonObject{{QStringLiteral("acknowledged"), QJsonArray::fromStringList(std::get<QStringList>(done))}});
    }
    case ControlRequest::Kind::TestAlarm:
        m_book.test(peer.user, request.via, now(), notices);
        tell(notices);
        return ControlAnswer::success(QJsonObject{{QStringLiteral("test"), true}});
    }
    // Reached only for a request kind outside the switch's cases.
    return ControlAnswer::failure(QStringLiteral("unknown request"));
}

} // namespace kestrin
