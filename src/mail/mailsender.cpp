/*
 * Keeps a queue of mails, oldest first, and runs up to maxTransfers of them at once as
 * MailTransfer easy handles in one CurlMulti. send() checks and queues a mail, then calls
 * schedule(). schedule() starts the mails that are due while slots are free and arms one
 * single-shot timer for the next mail due. CurlMulti::done reaches onDone(), which either signals
 * sent() or hands the mail to retryOrGiveUp(). Every path that frees a slot or changes a due time
 * calls schedule() again.
 */
#include "mailsender.h"

#include "curlmulti.h"
#include "mailtransfer.h"

#include <QTimer>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace kestrin {

MailSender::MailSender(MailServer server, Limits limits, QObject *parent)
    : QObject(parent), m_server(std::move(server)), m_serverProblem(m_server.check()), m_limits(limits)
{
    // At least one of each: with maxQueued zero, send() would pick its oldest mail from an empty
    // queue, and with maxTransfers zero no mail would ever start.
    m_limits.maxTransfers = qMax(m_limits.maxTransfers, 1);
    m_limits.maxQueued = qMax(m_limits.maxQueued, 1);
    m_multi = new CurlMulti(this);
    connect(m_multi, &CurlMulti::done, this, &MailSender::onDone);
    m_wake = new QTimer(this);
    m_wake->setSingleShot(true);
    connect(m_wake, &QTimer::timeout, this, &MailSender::schedule);
    m_clock.start();
}

MailSender::~MailSender()
{
    // Each running easy handle leaves the multi before its MailTransfer, and with it the handle,
    // is destroyed.
    for (Mail &mail : m_mails) {
        if (mail.transfer)
            m_multi->remove(mail.transfer->handle());
    }
    m_mails.clear();
}

int MailSender::running() const
{
    return int(std::count_if(m_mails.begin(), m_mails.end(), [](const Mail &mail) { return bool(mail.transfer); }));
}

MailSender::Queued MailSender::send(const QStringList &to, const QString &subject, const QString &body)
{
    // A settings problem is found once, in the constructor, and refuses every mail; id 0 never
    // names a queued mail, since ids start at 1.
    if (m_serverProblem)
        return {0, *m_serverProblem};
    if (to.isEmpty())
        return {0, u"no recipient"_s};
    for (const QString &address : to) {
        if (const auto bad = MailMessage::checkAddress(address))
            return {0, *bad};
    }

    std::optional<Mail> dropped;
    if (int(m_mails.size()) >= m_limits.maxQueued) {
        // The oldest waiting mail has had the longest chance; a running one
        // goes only when nothing waits.
        auto oldest = std::find_if(m_mails.begin(), m_mails.end(), [](const Mail &mail) { return !mail.transfer; });
        if (oldest == m_mails.end())
            oldest = m_mails.begin();
        // A running mail's handle leaves the multi before its transfer goes; the dropped Mail is
        // kept only for its id in the signal.
        if (oldest->transfer)
            m_multi->remove(oldest->transfer->handle());
        oldest->transfer.reset();
        dropped = std::move(*oldest);
        m_mails.erase(oldest);
    }

    Mail mail;
    mail.id = m_nextId++;
    mail.to = to;
    mail.wire = MailMessage{m_server.from, to, subject, body, QDateTime::currentDateTime()}.toWire();
    mail.nextTryMs = m_clock.elapsed();
    const quint64 id = mail.id;
    m_mails.push_back(std::move(mail));
    schedule();
    // Told only after the new mail is queued and scheduled, so a slot sees the queue as it now
    // stands.
    if (dropped) {
        Q_EMIT failed(dropped->id, u"dropped unsent: %1 mails were already waiting"_s.arg(m_limits.maxQueued),
                      Failure::Dropped);
    }
    return {id, QString()};
}

void MailSender::schedule()
{
    const qint64 now = m_clock.elapsed();
    // Due mails are taken in queue order until the free slots run out, so the oldest due mails go
    // first.
    int free = m_limits.maxTransfers - running();
    QList<quint64> due;
    for (const Mail &mail : m_mails) {
        if (free > 0 && !mail.transfer && mail.nextTryMs <= now) {
            due += mail.id;
            --free;
        }
    }
    for (const quint64 id : due) {
        const auto mail = std::find_if(m_mails.begin(), m_mails.end(), [id](const Mail &m) { return m.id == id; });
        if (mail != m_mails.end())
            start(*mail);
    }

    // The next wake-up, when a transfer is free to take the next mail due.
    std::optional<qint64> next;
    if (running() < m_limits.maxTransfers) {
        for (const Mail &mail : m_mails) {
            if (!mail.transfer)
                next = qMin(next.value_or(mail.nextTryMs), mail.nextTryMs);
        }
    }
    // Capped at a day: a mail parked at the largest time while its refusal is pending would
    // otherwise give a delay too large for the timer's int.
    if (next)
        m_wake->start(int(qBound<qint64>(0, *next - m_clock.elapsed(), 24LL * 3600 * 1000)));
    else
        m_wake->stop();
}

void MailSender::start(Mail &mail)
{
    // Only the first start sets firstTryMs, from which giveUpAfter is counted.
    if (mail.firstTryMs < 0)
        mail.firstTryMs = m_clock.elapsed();
    mail.transfer = std::make_unique<MailTransfer>(m_server, mail.wire, mail.to, m_limits.attemptTimeout);
    if (const auto refused = m_multi->add(mail.transfer->handle())) {
        mail.transfer.reset();
        const quint64 id = mail.id;
        // Told from the event loop, as every other outcome.
        QTimer::singleShot(0, this, [this, id, reason = *refused] { retryOrGiveUp(id, reason); });
        // Parked at the largest time so that schedule() does not start it again before the
        // deferred retryOrGiveUp() sets its real next try.
        mail.nextTryMs = std::numeric_limits<qint64>::max();
    }
}

void MailSender::onDone(void *easy, int curlCode)
{
    const auto mail = std::find_if(m_mails.begin(), m_mails.end(), [easy](const Mail &m) {
        return m.transfer && m.transfer->handle() == easy;
    });
    if (mail == m_mails.end())
        return;
    // The outcome is read before the transfer is destroyed, because it reads the easy handle's
    // error state.
    const MailTransfer::Outcome outcome = mail->transfer->outcome(curlCode);
    mail->transfer.reset();
    if (!outcome.ok)
        return retryOrGiveUp(mail->id, outcome.reason);
    const quint64 id = mail->id;
    // Erased and rescheduled before sent(), so a slot sees the freed place.
    m_mails.erase(mail);
    schedule();
    Q_EMIT sent(id, outcome.refused);
}

void MailSender::tryAllNow()
{
    const qint64 now = m_clock.elapsed();
    for (Mail &mail : m_mails)
        if (!mail.transfer)
            mail.nextTryMs = qMin(mail.nextTryMs, now);
    schedule();
}

void MailSender::giveUpAll(const QString &why)
{
    // The queue is emptied before any failed() goes out, so a slot that calls send() or queued()
    // meets an empty queue and not the one being walked.
    std::deque<Mail> mails = std::move(m_mails);
    m_mails.clear();
    m_wake->stop();
    for (Mail &mail : mails) {
        if (mail.transfer)
            m_multi->remove(mail.transfer->handle());
        Q_EMIT failed(mail.id, mail.lastFailure.isEmpty() ? why : u"%1; the last try: %2"_s.arg(why, mail.lastFailure),
                      Failure::GivenUp);
    }
}

void MailSender::retryOrGiveUp(quint64 id, const QString &reason)
{
    const auto mail = std::find_if(m_mails.begin(), m_mails.end(), [id](const Mail &m) { return m.id == id; });
    if (mail == m_mails.end())
        return;
    mail->lastFailure = reason;
    const qint64 now = m_clock.elapsed();
    // With the defaults, and if each try fails at once, tries come at 0, 30, 90, 210, 450 and 930
    // s, then every 600 s. The last try is moved to 3600 s, and a failure at or after that gives
    // up.
    const qint64 giveUpAt = mail->firstTryMs + m_limits.giveUpAfter.count();
    ++mail->failures;
    Failure failure = mail->failures == 1 ? Failure::First : Failure::Again;
    if (now >= giveUpAt) {
        failure = Failure::GivenUp;
        m_mails.erase(mail);
    } else {
        mail->nextTryMs = qMin(now + delayAfter(mail->failures).count(), giveUpAt);
    }
    schedule();
    Q_EMIT failed(id, reason, failure);
}

std::chrono::milliseconds MailSender::delayAfter(int failures) const
{
    std::chrono::milliseconds delay = m_limits.firstDelay;
    // Doubling stops once maxDelay is reached, so a high failure count cannot overflow the delay.
    for (int i = 1; i < failures && delay < m_limits.maxDelay; ++i)
        delay *= 2;
    return qMin(delay, m_limits.maxDelay);
}

} // namespace kestrin
