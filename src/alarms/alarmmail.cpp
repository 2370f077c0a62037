/*
 * Turns alarm notices into e-mail, grouped by recipient list. tell() and tellNotice() build an
 * Item and hold it in the group keyed by the joined recipients. arm() starts that group's
 * single-shot timer for when group_wait and group_interval allow. flush() sends up to MaxListed
 * items as one letter through MailSender, and the sender's sent and failed signals release the
 * mail so arm() can schedule the next. A group has at most one mail under way, and m_underWay maps
 * each sender id back to its group, alarms and notice count for outcome(). finish() empties every
 * group at a stop and waits a grace period for the queue.
 */
#include "alarmmail.h"

#include "numberformat.h"

#include <QDateTime>
#include <QEventLoop>
#include <QLocale>
#include <QTimer>

namespace kestrin {

namespace {

QString plain(double value)
{
    // Goes through float, so a double limit prints at float precision, in the C locale.
    return NumberFormat::plainText(float(value), QLocale::c());
}

QString duration(qint64 seconds)
{
    // Truncates to whole minutes: 59 s gives "0 min", and 3725 s gives 62 minutes, "1 h 2 min".
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return QStringLiteral("%1 min").arg(minutes);
    return QStringLiteral("%1 h %2 min").arg(minutes / 60).arg(minutes % 60);
}

} // namespace

AlarmMail::AlarmMail(const BridgeSettings &settings, MailServer server, MailSender::Limits limits, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_sender(std::move(server), limits)
    , m_wait(qint64(settings.groupWaitMinutes * 60000))
    , m_interval(qint64(settings.groupIntervalMinutes * 60000))
{
    // m_clock runs from construction, and every heldMs and wentMs value is measured on it.
    m_clock.start();
    connect(&m_sender, &MailSender::sent, this, [this](quint64 id, const QStringList &) {
        // The entry is read before released() erases it.
        const UnderWay &mail = m_underWay[id];
        Q_EMIT outcome(QStringLiteral("sent"), mail.alarms, mail.notices, {}, false);
        released(id);
    });
    connect(&m_sender, &MailSender::failed, this, [this](quint64 id, const QString &reason, MailSender::Failure failure) {
        // GivenUp and Dropped end the mail, so its group is released; any other failure leaves the
        // mail under way for a retry.
        const bool last = failure == MailSender::Failure::GivenUp || failure == MailSender::Failure::Dropped;
        // The first failure and the last one are kept for the journal; failures in between are
        // only counted and logged.
        const bool kept = last || failure == MailSender::Failure::First;
        const UnderWay &mail = m_underWay[id];
        Q_EMIT outcome(QStringLiteral("failed"), mail.alarms, mail.notices,
                       last ? QStringLiteral("given up: %1").arg(reason) : reason, kept);
        if (last)
            released(id);
    });
}

AlarmMail::~AlarmMail() = default;

const SensorSettings *AlarmMail::sensor(int number) const
{
    for (const SensorSettings &s : m_settings.sensors)
        if (s.number == number)
            return &s;
    return nullptr;
}

QStringList AlarmMail::recipients(const AlarmNotice &n) const
{
    using S = AlarmNotice::State;
    // A test of a warning kind counts as an alarm here, so it is mailed.
    const bool warning = isWarning(n.event.kind) && n.state != S::Test;
    // Acknowledgements are never mailed, nor is a warning's clearing; a cleared WarnHigh gets no
    // recipients.
    if (n.state == S::Acknowledged || (warning && n.state == S::Cleared))
        return {};
    QStringList to = m_settings.email;
    // Escalation appends each escalate_to address after the email ones, skipping any address
    // already listed.
    if (n.escalated || n.state == S::Escalated)
        for (const QString &a : m_settings.escalateTo)
            if (!to.contains(a))
                to << a;
    return to;
}

QString AlarmMail::subject(const AlarmNotice &n) const
{
    const QString head = QStringLiteral("[Kestrin-3 %1] ").arg(m_settings.site);
    if (n.state == AlarmNotice::State::Test)
        return head + QStringLiteral("TEST alarm by %1: every channel is told").arg(n.user);
    const bool warning = isWarning(n.event.kind);
    // A warning loses its "warn_" prefix, so "warn_high" becomes "HIGH warning"; other kinds are
    // upper-cased and followed by " alarm".
    const QString kind = warning ? alarmKindName(n.event.kind).mid(5).toUpper() + QStringLiteral(" warning")
                                 : alarmKindName(n.event.kind).toUpper() + QStringLiteral(" alarm");
    QString text = head + kind + u' ' + noticeStateName(n.state);
    // Stale has no sensor or value, so its subject ends here.
    if (n.event.kind == AlarmKind::Stale)
        return text + QStringLiteral(": no new record");
    const SensorSettings *s = sensor(n.event.sensor);
    // An unknown or unnamed sensor shows as "Sensor N".
    text += QStringLiteral(": %1").arg(s && !s->name.isEmpty() ? s->name : QStringLiteral("Sensor %1").arg(n.event.sensor));
    if (n.event.value)
        text += QStringLiteral(" at %1 °C").arg(NumberFormat::plainText(*n.event.value, QLocale::c()));
    if (n.limit)
        text += QStringLiteral(" (limit %1)").arg(plain(*n.limit));
    return text;
}

QString AlarmMail::siteOption() const
{
    return m_settings.siteFile.isEmpty() ? QString() : QStringLiteral(" --site %1").arg(m_settings.siteFile);
}

AlarmMail::Item AlarmMail::item(const AlarmNotice &n) const
{
    using S = AlarmNotice::State;
    Item i;
    i.alarm = n.alarm;
    // Drops the bracketed prefix and the space after it: "[Kestrin-3 lab] HIGH alarm raised: Tank"
    // gives "HIGH alarm raised: Tank".
    i.headline = subject(n).mid(subject(n).indexOf(u']') + 2);
    i.heldMs = m_clock.elapsed();
    const bool warning = isWarning(n.event.kind) && n.state != S::Test;
    // step labels the notice in a grouped subject, and steps is its plural. Tests and warnings
    // each share one label, whatever their state.
    i.step = n.state == S::Test ? QStringLiteral("test") : warning ? QStringLiteral("warning") : noticeStateName(n.state);
    i.steps = n.state == S::Test ? QStringLiteral("tests") : warning ? QStringLiteral("warnings") : i.step;
    // Only an alarm that is not yet acknowledged asks for the ack command; tests and warnings
    // never do.
    i.waits = !warning && n.state != S::Test && !n.acknowledged;
    QString sensorLine;
    if (n.state != S::Test && n.event.kind != AlarmKind::Stale) {
        const SensorSettings *s = sensor(n.event.sensor);
        // The ROM id is empty when the sensor is not in the settings.
        sensorLine = QStringLiteral("Sensor: %1, ROM id %2\n").arg(n.event.sensor).arg(s ? s->rom : QString());
    }
    QString rest;
    if (n.state == S::Test)
        rest = QStringLiteral("\nA test of the alarms, asked for by %1. Nothing needs to be done.\n").arg(n.user);
    else if (warning)
        rest = QStringLiteral("\nA warning needs no acknowledgement.\n");
    else
        rest = QStringLiteral("Open for: %1\n").arg(duration(n.openSeconds));
    const QString time = QStringLiteral("Time: %1\n").arg(QDateTime::fromSecsSinceEpoch(n.event.utc).toString(Qt::ISODate));
    // details drops rest's leading blank line, since the grouped list indents each line and skips
    // empty ones.
    i.details = time + sensorLine + (rest.startsWith(u'\n') ? rest.mid(1) : rest);
    // single keeps the blank line before rest and adds the site line.
    i.single = i.headline + QStringLiteral("\n\n") + time + QStringLiteral("Site: %1\n").arg(m_settings.site) + sensorLine + rest;
    if (i.waits)
        i.single += QStringLiteral("\nTo acknowledge it, say what was done:\n    kestrin-bridge ack%1 %2 --comment \"what was done\"\n")
                        .arg(siteOption(), n.alarm);
    return i;
}

QString AlarmMail::body(const AlarmNotice &n) const
{
    return item(n).single;
}

std::pair<QString, QString> AlarmMail::letter(const std::vector<AlarmNotice> &notices) const
{
    std::vector<Item> items;
    for (const AlarmNotice &n : notices)
        items.push_back(item(n));
    return letter(items, 0);
}

std::pair<QString, QString> AlarmMail::letter(const std::vector<Item> &items, qint64 unlisted) const
{
    const QString head = QStringLiteral("[Kestrin-3 %1] ").arg(m_settings.site);
    // With one item and nothing unlisted, the mail is that notice's own subject and body.
    if (items.size() == 1 && unlisted == 0)
        return {head + items.front().headline, items.front().single};
    // "37 notices: 30 raised, 5 cleared, 2 tests", steps in the order they came.
    std::vector<std::pair<const Item *, int>> steps;
    QStringList waiting;
    for (const Item &i : items) {
        // The linear search keeps steps in first-seen order; the first item of each step supplies
        // its singular and plural labels.
        const auto step = std::find_if(steps.begin(), steps.end(), [&](const auto &s) { return s.first->step == i.step; });
        if (step == steps.end())
            steps.emplace_back(&i, 1);
        else
            ++step->second;
        // Each waiting alarm is named once in the ack command, however many of its notices came.
        if (i.waits && !waiting.contains(i.alarm))
            waiting << i.alarm;
    }
    QStringList parts;
    for (const auto &[i, count] : steps)
        parts << QStringLiteral("%1 %2").arg(count).arg(count == 1 ? i->step : i->steps);
    // "1 notice" appears only when a single item comes with unlisted notices.
    const QString count = items.size() == 1 ? QStringLiteral("1 notice") : QStringLiteral("%1 notices").arg(items.size());
    const QString subject = head + count + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
    QString body = QStringLiteral("%1 notices of site %2, mailed together, in the order they came:\n")
                       .arg(items.size())
                       .arg(m_settings.site);
    int number = 0;
    for (const Item &i : items) {
        body += QStringLiteral("\n%1. %2\n").arg(++number).arg(i.headline);
        // Each details line is indented three spaces under its numbered headline.
        for (const QString &line : i.details.split(u'\n', Qt::SkipEmptyParts))
            body += QStringLiteral("   ") + line + u'\n';
    }
    if (unlisted > 0)
        body += QStringLiteral("\n%1 more notices came while these waited, more than a mail lists: the journal and "
                               "the bridge's standard error have them all.\n")
                    .arg(unlisted);
    if (!waiting.isEmpty())
        body += QStringLiteral("\nTo acknowledge them, say what was done:\n    kestrin-bridge ack%1 %2 --comment \"what was done\"\n")
                    .arg(siteOption(), waiting.join(u' '));
    return {subject, body};
}

void AlarmMail::tellNotice(const QString &subject, const QString &body)
{
    // With no email addresses set, notices that are no alarm are dropped.
    if (m_settings.email.isEmpty())
        return;
    Item i;
    // The subject's text before its first colon, lower-cased, names the step: "Calibration due:
    // Sensor 3" gives "calibration due".
    i.step = i.steps = subject.left(subject.indexOf(u':')).toLower();
    i.headline = subject;
    i.details = body;
    i.single = body;
    i.heldMs = m_clock.elapsed();
    hold(m_settings.email, std::move(i));
}

void AlarmMail::tell(const AlarmNotice &n)
{
    const QStringList to = recipients(n);
    // Notices with no recipients, such as acknowledgements, are not held.
    if (!to.isEmpty())
        hold(to, item(n));
}

void AlarmMail::hold(const QStringList &to, Item item)
{
    // The key keeps the list's order, so the same addresses in another order form another group.
    const QString key = to.join(u',');
    Group &group = m_groups[key];
    // The timer is made once per group, parented to this object, and reused after that.
    if (!group.timer) {
        group.to = to;
        group.timer = new QTimer(this);
        group.timer->setSingleShot(true);
        connect(group.timer, &QTimer::timeout, this, [this, key] {
            // A timeout while a mail is under way does nothing; released() arms the group again
            // afterwards.
            if (!m_groups[key].underWay)
                flush(key);
        });
    }
    // Past MaxHeld, notices are only counted, and flush() reports that count.
    if (qsizetype(group.held.size()) >= MaxHeld)
        ++group.unlisted;
    else
        group.held.push_back(std::move(item));
    arm(key);
}

// The next mail of the group goes when none is on its way, `group_interval`
// after the last went, and `group_wait` after its oldest notice came; at
// the earliest once the event loop has taken every notice of this moment.
void AlarmMail::arm(const QString &key)
{
    Group &group = m_groups[key];
    // Nothing is scheduled while a mail is under way, when nothing is held, or while the timer
    // already runs, so an earlier deadline is kept.
    if (group.underWay || group.held.empty() || group.timer->isActive())
        return;
    const qint64 now = m_clock.elapsed();
    // Oldest held at 10000 ms with a 60000 ms wait, last mail at 30000 ms with a 300000 ms
    // interval: at = max(70000, 330000) = 330000.
    qint64 at = group.held.front().heldMs + m_wait.count();
    if (group.wentMs >= 0)
        at = std::max(at, group.wentMs + m_interval.count());
    // The delay is clamped to 0..24 h to fit the int QTimer takes. A zero delay still waits for
    // the event loop, so notices of one moment go together.
    group.timer->start(int(std::clamp<qint64>(at - now, 0, 24LL * 3600 * 1000)));
}

void AlarmMail::flush(const QString &key)
{
    Group &group = m_groups[key];
    if (group.held.empty())
        return;
    // At most MaxListed items go in one mail; the rest stay held for the next.
    const qsizetype count = std::min<qsizetype>(qsizetype(group.held.size()), MaxListed);
    std::vector<Item> items(std::make_move_iterator(group.held.begin()), std::make_move_iterator(group.held.begin() + count));
    group.held.erase(group.held.begin(), group.held.begin() + count);
    // Unlisted notices are reported only with the mail that empties the held queue, and the count
    // is then reset.
    const qint64 unlisted = group.held.empty() ? std::exchange(group.unlisted, 0) : 0;
    UnderWay mail{key, {}, int(items.size())};
    for (const Item &i : items)
        if (!i.alarm.isEmpty() && !mail.alarms.contains(i.alarm))
            mail.alarms << i.alarm;
    // The unlisted notices are reported at once as a kept failure, apart from the mail that
    // mentions them.
    if (unlisted > 0)
        Q_EMIT outcome(QStringLiteral("failed"), {}, int(unlisted),
                       QStringLiteral("%1 notices not mailed: more than %2 waited for %3").arg(unlisted).arg(MaxHeld).arg(key),
                       true);
    const auto [subject, body] = letter(items, unlisted);
    const MailSender::Queued queued = m_sender.send(group.to, subject, body);
    // wentMs is set even when queueing fails, so the next try waits a full group_interval.
    group.wentMs = m_clock.elapsed();
    if (!queued.error.isEmpty()) {
        Q_EMIT outcome(QStringLiteral("failed"), mail.alarms, mail.notices, queued.error, true);
        // No mail is under way, so arm() schedules whatever is still held.
        arm(key);
        return;
    }
    // The group now waits for this id's sent signal, or its final failed one, before its next
    // mail.
    group.underWay = queued.id;
    m_underWay[queued.id] = std::move(mail);
}

void AlarmMail::released(quint64 id)
{
    const auto mail = m_underWay.find(id);
    if (mail == m_underWay.end())
        return;
    const QString key = mail->second.group;
    m_underWay.erase(mail);
    Group &group = m_groups[key];
    // Only the group's current mail clears underWay; an id that finish() has already set aside
    // does not.
    if (group.underWay == id) {
        group.underWay = 0;
        arm(key);
    }
}

void AlarmMail::finish(std::chrono::milliseconds grace)
{
    for (auto &[key, group] : m_groups) {
        group.timer->stop();
        group.underWay = 0; // what waits goes now, beside what is on its way
        // Flushes MaxListed items at a time until nothing is held, each batch a separate mail.
        while (!group.held.empty())
            flush(key);
    }
    // With nothing queued, no event loop is run.
    if (m_sender.queued() == 0)
        return;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The loop quits when the sender's queue empties or the deadline fires, whichever comes first.
    const auto done = [this, &loop] {
        if (m_sender.queued() == 0)
            loop.quit();
    };
    // Queued, so queued() is read only after the sender's own signal handling has returned.
    connect(&m_sender, &MailSender::sent, &loop, done, Qt::QueuedConnection);
    connect(&m_sender, &MailSender::failed, &loop, done, Qt::QueuedConnection);
    deadline.start(grace);
    m_sender.tryAllNow();
    loop.exec();
    // Whatever is left after the loop is given up, and each one reaches outcome() through the
    // failed handler.
    m_sender.giveUpAll(QStringLiteral("the bridge stopped before it was sent"));
}

} // namespace kestrin
