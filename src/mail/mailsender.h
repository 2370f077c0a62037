#pragma once

#include "mailmessage.h"
#include "mailserver.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

class QTimer;

namespace kestrin {

class CurlMulti;
class MailTransfer;

// How hard a mail is tried, and how many are kept. Declared outside the class
// so it can serve as a defaulted constructor argument.
struct MailSenderLimits
{
    // After a failure: wait firstDelay, then twice as long each time up to
    // maxDelay, the last try at giveUpAfter from the first; then give up.
    std::chrono::milliseconds firstDelay{30000};
    std::chrono::milliseconds maxDelay{600000};
    std::chrono::milliseconds giveUpAfter{3600000};
    std::chrono::milliseconds attemptTimeout{120000}; // one try, connection to the server's last reply
    int maxTransfers = 4; // at once
    int maxQueued = 200;  // waiting or being sent; beyond, the oldest is dropped
};

// Sends mails to one SMTP server from the event loop, each mail a transfer of
// its own, several at once: a mail that fails waits for its next try without
// holding up the others. Every outcome is a signal, so that the caller can
// count and journal it.
class MailSender final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MailSender)

public:
    using Limits = MailSenderLimits;

    enum class Failure {
        First,   // the mail's first failed try; it will be tried again
        Again,   // a later failed try; it will be tried again
        GivenUp, // its last try failed (with no First before it if that was its only try)
        Dropped, // taken out of a full queue for a newer mail, unsent
    };
    Q_ENUM(Failure)

    explicit MailSender(MailServer server, Limits limits = {}, QObject *parent = nullptr);
    ~MailSender() override;

    // Queues a mail to these recipients, From the server's sender and Date
    // now; the first try starts at once. Its id, or the reason it cannot be
    // sent at all (no recipient, a bad address, settings check() refuses).
    struct Queued
    {
        quint64 id = 0;
        QString error; // empty when queued
    };
    Queued send(const QStringList &to, const QString &subject, const QString &body);

    int queued() const { return int(m_mails.size()); }
    int running() const;

    // At a stop: every mail waiting for its next try is tried now.
    void tryAllNow();
    // Then those still queued are given up (failed(GivenUp)), `why` and the
    // last try's failure as the reason.
    void giveUpAll(const QString &why);

Q_SIGNALS:
    // One failed() a failed try, so that each counts; then one sent() or a
    // last failed(GivenUp or Dropped). Always from an event handler, except
    // failed(Dropped), which comes from inside the send() that needs the place.
    //
    // The server took it; refused lists recipients it refused while taking it
    // for the others.
    void sent(quint64 id, const QStringList &refused);
    void failed(quint64 id, const QString &reason, kestrin::MailSender::Failure failure);

private:
    struct Mail
    {
        quint64 id = 0;
        QStringList to;
        QByteArray wire;
        qint64 firstTryMs = -1; // on m_clock
        qint64 nextTryMs = 0;
        int failures = 0;
        QString lastFailure;
        std::unique_ptr<MailTransfer> transfer;
    };

    void schedule();
    void start(Mail &mail);
    void onDone(void *easy, int curlCode);
    void retryOrGiveUp(quint64 id, const QString &reason);
    std::chrono::milliseconds delayAfter(int failures) const;

    MailServer m_server;
    std::optional<QString> m_serverProblem;
    Limits m_limits;
    CurlMulti *m_multi = nullptr;
    QTimer *m_wake = nullptr;
    QElapsedTimer m_clock; // monotonic: a clock set back does not stall a retry
    std::deque<Mail> m_mails; // oldest first
    quint64 m_nextId = 1;
};

} // namespace kestrin
