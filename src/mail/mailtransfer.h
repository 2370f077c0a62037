#pragma once

#include "mailserver.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>

namespace kestrin {

// One attempt to hand one mail to the server: a libcurl easy handle set up
// for SMTP, to be run by a CurlMulti. It keeps what the server last said, so
// that a failure reads as what went wrong ("login refused: 535 5.7.8 ...")
// rather than as a curl code.
class MailTransfer final
{
    Q_DISABLE_COPY_MOVE(MailTransfer)

public:
    struct Outcome
    {
        bool ok = false;
        QString reason;     // empty when ok
        QStringList refused; // recipients the server refused when others took it
    };

    MailTransfer(const MailServer &server, QByteArray wire, const QStringList &recipients,
                 std::chrono::milliseconds timeout);
    ~MailTransfer();

    void *handle() const { return m_easy; }
    // What the attempt came to, from its CURLcode.
    Outcome outcome(int curlCode) const;

private:
    friend struct MailTransferCallbacks;

    void onServerLine(QByteArrayView line);
    void onCommand(QByteArrayView line);

    void *m_easy = nullptr;
    void *m_recipients = nullptr; // curl_slist
    QByteArray m_wire;
    qsizetype m_sent = 0;
    bool m_login = false;

    bool m_quitting = false;
    QByteArray m_lastCommand; // the verb only: an AUTH line holds the password
    QByteArray m_lastRecipient;
    QByteArray m_lastReply;
    QStringList m_refused;
    char m_errorText[256] = {};
};

} // namespace kestrin
