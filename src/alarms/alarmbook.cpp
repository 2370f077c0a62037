/*
 * Keeps the book of open alarms and raised warnings, records each step as a journal event, and
 * appends AlarmNotices to the caller's vector for whatever tells them. restore() rebuilds the book
 * from journal text at start-up. take() and settle() apply raised and cleared events. tick()
 * retries queued journal writes and emits escalations and reminders. acknowledge() and test()
 * serve control commands, and listing() answers with JSON. Journal events queue in m_waiting, so a
 * failed write delays them without losing them, up to MaxWaitingLines. Open durations are measured
 * on the monotonic clock of AlarmEngine::Moment. An alarm leaves the book only once it is both
 * cleared and acknowledged.
 */
#include "alarmbook.h"

#include "alarmplatform.h"
#include "controlprotocol.h"
#include "journalwriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <algorithm>
#include <charconv>

namespace kestrin {

namespace {

// The value as the log wrote it: -14.3, not the float's -14.300000190734863.
double asLogged(float value)
{
    char text[32];
    // to_chars gives the shortest text that reads back as the same float: -14.3f becomes "-14.3",
    // which parses to the double -14.3.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    double result = 0;
    std::from_chars(text, end, result);
    return result;
}

QString isoMs(qint64 ms)
{
    // Always written in UTC, with milliseconds.
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(Qt::ISODateWithMs);
}

qint64 parseMs(const QString &iso)
{
    return QDateTime::fromString(iso, Qt::ISODateWithMs).toMSecsSinceEpoch();
}

// A comment longer than any channel takes now, from a journal written before
// the limit: listed cut, so that the answer to `alarms` stays a line a client
// reads. The journal keeps it whole.
QString listable(const QString &comment)
{
    if (!ControlProtocol::tooLong(comment))
        return comment;
    const QByteArray bytes = comment.toUtf8();
    qsizetype end = ControlProtocol::MaxComment;
    // The loop backs up while the byte at `end` is a UTF-8 continuation byte (10xxxxxx), so the
    // cut falls before a character's first byte. If MaxComment lands on the second byte of "é",
    // the whole "é" is dropped.
    while (end > 0 && (bytes[end] & 0xC0) == 0x80)
        --end; // not inside a character
    // The note gives the full length in bytes, so the listing shows how much was cut.
    return QString::fromUtf8(bytes.first(end))
        + QStringLiteral(" … [cut here: %1 bytes in the journal]").arg(bytes.size());
}

} // namespace

AlarmBook::AlarmBook(const BridgeSettings &settings, MessageLog &log, JournalWriter *journal)
    : m_settings(settings)
    , m_log(log)
    , m_journal(journal)
{
}

QString AlarmBook::alarmId(AlarmKind kind, int sensor)
{
    // Stale has a single id with no sensor; other alarms are "<sensor>:<kind>", for example
    // "3:high".
    return kind == AlarmKind::Stale ? QStringLiteral("stale") : QStringLiteral("%1:%2").arg(sensor).arg(alarmKindName(kind));
}

const SensorSettings *AlarmBook::sensor(int number) const
{
    for (const SensorSettings &s : m_settings.sensors)
        if (s.number == number)
            return &s;
    return nullptr;
}

// Silent and stale alarms have no threshold; a sensor missing from the settings has none either.
std::optional<double> AlarmBook::limitOf(AlarmKind kind, int number) const
{
    const SensorSettings *s = sensor(number);
    if (!s)
        return std::nullopt;
    switch (kind) {
    case AlarmKind::Low:
        return s->low;
    case AlarmKind::High:
        return s->high;
    case AlarmKind::WarnLow:
        return s->warnLow;
    case AlarmKind::WarnHigh:
        return s->warnHigh;
    case AlarmKind::Silent:
    case AlarmKind::Stale:
        break;
    }
    return std::nullopt;
}

JournalLine AlarmBook::describe(AlarmKind kind, int number, std::optional<float> value) const
{
    JournalLine line;
    line.add(QLatin1StringView("alarm"), alarmId(kind, number));
    // Stale alarms carry no sensor number or name in the journal.
    if (kind != AlarmKind::Stale) {
        line.add(QLatin1StringView("sensor"), number);
        const SensorSettings *s = sensor(number);
        line.add(QLatin1StringView("name"), s ? s->name : QString());
    }
    line.add(QLatin1StringView("kind"), alarmKindName(kind));
    if (value)
        line.add(QLatin1StringView("value"), asLogged(*value));
    if (const std::optional<double> limit = limitOf(kind, number))
        line.add(QLatin1StringView("limit"), *limit);
    return line;
}

AlarmNotice AlarmBook::notice(AlarmNotice::State state, const Alarm &alarm, AlarmEngine::Moment now) const
{
    AlarmNotice n;
    n.state = state;
    // The event's raised flag mirrors whether the alarm still holds, so the notice wording follows
    // its current state.
    n.event = {alarm.kind, alarm.holds, alarm.sensor, alarm.value, now.utc};
    n.alarm = alarm.id;
    n.limit = alarm.limit;
    // On the clock that never jumps: a wall clock set back does not shorten it.
    n.openSeconds = std::max<qint64>(0, qint64(now.monotonic - alarm.sinceMonotonic));
    n.escalated = alarm.escalated;
    n.acknowledged = alarm.acknowledged;
    n.user = alarm.user;
    n.comment = alarm.comment;
    return n;
}

void AlarmBook::journal(const QString &event, const JournalLine &members, AlarmEngine::Moment now)
{
    // Without a journal, nothing is queued or written.
    if (!m_journal)
        return;
    // The queue is capped: at MaxWaitingLines the oldest waiting event is dropped and the loss is
    // logged.
    if (m_waiting.size() >= MaxWaitingLines) {
        m_waiting.pop_front();
        m_log.write(QStringLiteral("%1: more than %2 events wait to be written: the oldest is lost")
                        .arg(m_journal->path())
                        .arg(MaxWaitingLines));
    }
    m_waiting.push_back({event, members, QDateTime::fromMSecsSinceEpoch(now.ms(), QTimeZone::utc())});
    // A write is tried at once; on failure the event stays queued for tick() to retry.
    flush();
}

void AlarmBook::flush()
{
    while (!m_waiting.empty()) {
        const Waiting &w = m_waiting.front();
        // Events are written strictly in order: the first failure stops the loop and leaves that
        // event and all later ones queued.
        if (const std::optional<QString> error = m_journal->append(w.event, w.members, w.time)) {
            // The failure is logged once until a write succeeds again; m_saidWaiting also triggers
            // the "written again" line.
            if (!m_saidWaiting)
                m_log.write(QStringLiteral("%1; %2 events wait and are tried again every second")
                                .arg(*error)
                                .arg(m_waiting.size()));
            m_saidWaiting = true;
            return;
        }
        if (m_saidWaiting)
            m_log.write(QStringLiteral("%1: written again").arg(m_journal->path()));
        m_saidWaiting = false;
        ++m_journalEvents;
        m_waiting.pop_front();
    }
}

void AlarmBook::restore(QByteArrayView journal, AlarmEngine::Moment now)
{
    const QByteArrayList lines = journal.toByteArray().split('\n');
    // A clock now before the journal's latest line was set back while the
    // bridge was stopped: how long it was stopped cannot be known, so the
    // latest line is taken as now, and what waits is told at once.
    qint64 latestMs = 0;
    // First pass: find the newest timestamp in the whole journal, before replaying any line.
    for (const QByteArray &line : lines)
        latestMs = std::max(latestMs, parseMs(QJsonDocument::fromJson(line)[QLatin1StringView("time")].toString()));
    const bool behind = latestMs > now.ms();
    const qint64 nowMs = behind ? latestMs : now.ms();
    for (const QByteArray &line : lines) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        const QString event = o.value(QLatin1StringView("event")).toString();
        const QString id = o.value(QLatin1StringView("alarm")).toString();
        const qint64 ms = parseMs(o.value(QLatin1StringView("time")).toString());
        const double monotonic = now.monotonic - double(nowMs - ms) / 1000.0;
        const auto open = [&](auto &&fn) {
            for (Alarm &a : m_alarms)
                if (a.id == id)
                    fn(a);
        };
        if (event == QLatin1String("raised")) {
            const std::optional<AlarmKind> kind = alarmKindFromName(o.value(QLatin1StringView("kind")).toString());
            // Lines with an unknown kind are skipped, so later events for that id find no alarm.
            if (!kind)
                continue;
            Alarm a;
            a.id = id;
            a.kind = *kind;
            a.sensor = o.value(QLatin1StringView("sensor")).toInt();
            a.sinceMs = ms;
            a.sinceMonotonic = a.toldMonotonic = monotonic;
            if (o.value(QLatin1StringView("value")).isDouble())
                a.value = float(o.value(QLatin1StringView("value")).toDouble());
            a.limit = limitOf(a.kind, a.sensor);
            m_alarms.push_back(a);
        } else if (event == QLatin1String("acknowledged")) {
            open([&](Alarm &a) {
                // Only the first acknowledgement of an alarm is kept.
                if (a.acknowledged)
                    return;
                a.acknowledged = true;
                a.user = o.value(QLatin1StringView("user")).toString();
                // Comments longer than the control channel allows are cut for listing; the journal
                // keeps them whole.
                a.comment = listable(o.value(QLatin1StringView("comment")).toString());
                a.acknowledgedMs = ms;
            });
        } else if (event == QLatin1String("cleared")) {
            open([&](Alarm &a) { a.holds = false; });
        } else if (event == QLatin1String("reminded")) {
            open([&](Alarm &a) { a.toldMonotonic = monotonic; });
        } else if (event == QLatin1String("escalated")) {
            open([&](Alarm &a) { a.escalated = true; });
        } else if (event == QLatin1String("started")) {
            m_lastSiteSha256 = o.value(QLatin1StringView("site_sha256")).toString();
        } else if (event == QLatin1String("warning")) {
            m_warnings.insert(id);
        } else if (event == QLatin1String("warning-cleared")) {
            m_warnings.erase(id);
        }
        // The book is pruned after every line, so an alarm that is acknowledged and cleared is
        // gone before the next line is read.
        std::erase_if(m_alarms, [](const Alarm &a) { return a.acknowledged && !a.holds; });
    }
    if (!behind)
        return;
    for (Alarm &a : m_alarms)
        a.toldMonotonic = std::min(a.toldMonotonic, now.monotonic - m_settings.renotifyMinutes * 60);
    const QString latest = isoMs(latestMs);
    m_log.write(QStringLiteral("the clock (%1) is behind the journal, whose latest line is of %2: how long the bridge "
                               "was stopped cannot be known: the open alarms' reminders are due now and count from now")
                    .arg(isoMs(now.ms()), latest));
    // The clock jump is itself journalled, with the journal's latest time.
    this->journal(QStringLiteral("clock-behind"), JournalLine().add(QLatin1StringView("journal_time"), latest), now);
}

void AlarmBook::take(const AlarmEvent &event, AlarmEngine::Moment now, std::vector<AlarmNotice> &out)
{
    const QString id = alarmId(event.kind, event.sensor);
    JournalLine line = describe(event.kind, event.sensor, event.value);
    if (isWarning(event.kind)) {
        // Warnings live only in m_warnings: a repeat of the current state (raised while raised,
        // cleared while cleared) is ignored without a notice.
        if (event.raised == m_warnings.contains(id))
            return; // told before a restart
        if (event.raised)
            m_warnings.insert(id);
        else
            m_warnings.erase(id);
        journal(event.raised ? QStringLiteral("warning") : QStringLiteral("warning-cleared"), line, now);
        AlarmNotice n;
        n.state = event.raised ? AlarmNotice::State::Raised : AlarmNotice::State::Cleared;
        n.event = event;
        n.alarm = id;
        n.limit = limitOf(event.kind, event.sensor);
        out.push_back(n);
        return;
    }
    const auto holding = std::find_if(m_alarms.begin(), m_alarms.end(),
                                      [&](const Alarm &a) { return a.id == id && a.holds; });
    if (event.raised) {
        if (holding != m_alarms.end()) {
            // A raise for an alarm that still holds only refreshes its value and tells nothing
            // new.
            holding->value = event.value; // open since before a restart
            return;
        }
        Alarm a;
        a.id = id;
        a.kind = event.kind;
        a.sensor = event.sensor;
        a.sinceMs = now.ms();
        a.sinceMonotonic = a.toldMonotonic = now.monotonic;
        a.value = event.value;
        a.limit = limitOf(event.kind, event.sensor);
        m_alarms.push_back(a);
        journal(QStringLiteral("raised"), line, now);
        out.push_back(notice(AlarmNotice::State::Raised, a, now));
        return;
    }
    // A clear for an alarm that does not hold is ignored.
    if (holding == m_alarms.end())
        return;
    holding->holds = false;
    holding->value = event.value;
    journal(QStringLiteral("cleared"), line, now);
    out.push_back(notice(AlarmNotice::State::Cleared, *holding, now));
    // A cleared alarm stays in the book until someone acknowledges it; one already acknowledged
    // leaves now.
    if (holding->acknowledged)
        m_alarms.erase(holding);
}

void AlarmBook::settle(const std::function<bool(AlarmKind, int)> &holds, AlarmEngine::Moment now,
                       std::vector<AlarmNotice> &out)
{
    // Ended alarms are collected first and passed to take() afterwards, because take() erases from
    // m_alarms and m_warnings, which would break these loops.
    std::vector<AlarmEvent> ended;
    for (const Alarm &a : m_alarms)
        if (a.holds && !holds(a.kind, a.sensor))
            ended.push_back({a.kind, false, a.sensor, a.value, now.utc});
    for (const QString &id : m_warnings) {
        // Warning ids have the form "<sensor>:<kind>": "3:warn_high" gives sensor 3 and kind
        // warn_high.
        const qsizetype colon = id.indexOf(u':');
        const std::optional<AlarmKind> kind = alarmKindFromName(id.mid(colon + 1));
        if (kind && !holds(*kind, id.left(colon).toInt()))
            ended.push_back({*kind, false, id.left(colon).toInt(), std::nullopt, now.utc});
    }
    for (const AlarmEvent &e : ended)
        take(e, now, out);
}

void AlarmBook::tick(AlarmEngine::Moment now, std::vector<AlarmNotice> &out)
{
    // Queued journal events are retried here on every tick.
    if (m_journal && !m_waiting.empty())
        flush();
    const double renotify = m_settings.renotifyMinutes * 60;
    const double escalate = m_settings.escalateAfterMinutes * 60;
    for (Alarm &a : m_alarms) {
        if (a.acknowledged)
            continue;
        // Escalation happens once per unacknowledged alarm, even after it has cleared. A setting
        // of 0 turns it off.
        if (escalate > 0 && !a.escalated && now.monotonic - a.sinceMonotonic >= escalate) {
            a.escalated = true;
            // Escalating also resets the reminder clock, and the else-if below gives each alarm at
            // most one notice per tick.
            a.toldMonotonic = now.monotonic;
            journal(QStringLiteral("escalated"), describe(a.kind, a.sensor, a.value), now);
            out.push_back(notice(AlarmNotice::State::Escalated, a, now));
        } else if (renotify > 0 && a.holds && now.monotonic - a.toldMonotonic >= renotify) {
            a.toldMonotonic = now.monotonic;
            journal(QStringLiteral("reminded"), describe(a.kind, a.sensor, a.value), now);
            out.push_back(notice(AlarmNotice::State::Reminded, a, now));
        }
    }
}

std::variant<QStringList, QString> AlarmBook::acknowledge(const QStringList &ids, const QString &comment,
                                                          const QString &user, const QString &via,
                                                          AlarmEngine::Moment now, std::vector<AlarmNotice> &out)
{
    // A blank or too-long comment is refused before any alarm is touched.
    if (comment.trimmed().isEmpty())
        return QStringLiteral("the comment must not be blank: say what was done");
    if (const std::optional<QString> tooLong = ControlProtocol::tooLong(comment))
        return *tooLong;
    const bool all = ids.contains(QStringLiteral("all"));
    QStringList done;
    // Every named id must be an open, unacknowledged alarm; a single unknown id refuses the whole
    // request and acknowledges nothing.
    for (const QString &id : ids) {
        if (id == QLatin1String("all"))
            continue;
        if (std::none_of(m_alarms.begin(), m_alarms.end(), [&](const Alarm &a) { return a.id == id && !a.acknowledged; }))
            return QStringLiteral("%1 is not an open alarm").arg(id);
    }
    for (Alarm &a : m_alarms) {
        // "all" acknowledges every alarm still unacknowledged; otherwise only the ids named.
        if (a.acknowledged || (!all && !ids.contains(a.id)))
            continue;
        a.acknowledged = true;
        a.user = user;
        a.comment = comment;
        a.acknowledgedMs = now.ms();
        JournalLine line = describe(a.kind, a.sensor, a.value);
        line.add(QLatin1StringView("user"), user).add(QLatin1StringView("via"), via).add(QLatin1StringView("comment"), comment);
        journal(QStringLiteral("acknowledged"), line, now);
        AlarmNotice n = notice(AlarmNotice::State::Acknowledged, a, now);
        n.via = via;
        out.push_back(n);
        // `done` lists each id once, even when several entries share it.
        if (!done.contains(a.id))
            done << a.id;
    }
    if (done.isEmpty())
        return QStringLiteral("no alarm waits for acknowledgement");
    // Alarms that are acknowledged and already cleared leave the book now.
    std::erase_if(m_alarms, [](const Alarm &a) { return a.acknowledged && !a.holds; });
    return done;
}

void AlarmBook::test(const QString &user, const QString &via, AlarmEngine::Moment now, std::vector<AlarmNotice> &out)
{
    // A test is journalled and told without touching any alarm.
    journal(QStringLiteral("test"), JournalLine().add(QLatin1StringView("user"), user).add(QLatin1StringView("via"), via), now);
    AlarmNotice n;
    n.state = AlarmNotice::State::Test;
    n.event.utc = now.utc;
    n.user = user;
    n.via = via;
    out.push_back(n);
}

int AlarmBook::unacknowledged() const
{
    // Counts raised and cleared alarms alike, as long as they are unacknowledged.
    return int(std::count_if(m_alarms.begin(), m_alarms.end(), [](const Alarm &a) { return !a.acknowledged; }));
}

QJsonObject AlarmBook::listing() const
{
    QJsonArray list;
    for (const Alarm &a : m_alarms) {
        const SensorSettings *s = sensor(a.sensor);
        QJsonObject o{
            {QStringLiteral("alarm"), a.id},
            {QStringLiteral("sensor"), a.sensor},
            {QStringLiteral("rom"), s ? s->rom : QString()},
            {QStringLiteral("name"), s ? s->name : QString()},
            {QStringLiteral("kind"), alarmKindName(a.kind)},
            {QStringLiteral("state"), a.holds ? QStringLiteral("raised") : QStringLiteral("cleared")},
            {QStringLiteral("acknowledged"), a.acknowledged},
            {QStringLiteral("since"), isoMs(a.sinceMs)},
            {QStringLiteral("value"), a.value ? QJsonValue(asLogged(*a.value)) : QJsonValue()},
            {QStringLiteral("limit"), a.limit ? QJsonValue(*a.limit) : QJsonValue()},
        };
        // Who acknowledged, their comment and when appear only for acknowledged alarms.
        if (a.acknowledged) {
            o.insert(QStringLiteral("user"), a.user);
            o.insert(QStringLiteral("comment"), a.comment);
            o.insert(QStringLiteral("acknowledged_at"), isoMs(a.acknowledgedMs));
        }
        list.append(o);
    }
    return {{QStringLiteral("site"), m_settings.site}, {QStringLiteral("alarms"), list}};
}

} // namespace kestrin
