/*
 * Sets up one libcurl easy handle to send one mail over SMTP and reads its dialogue to explain a
 * failure. The read callback feeds the wire bytes to curl. The debug callback passes each command
 * sent to onCommand() and each reply line to onServerLine(). Between them they keep the last verb,
 * the last recipient named, the last reply and the refused recipients. outcome() then turns the
 * curl code, or the server's last 4xx or 5xx reply, into plain words.
 */
#include "mailtransfer.h"

#include <curl/curl.h>

#include <cctype>
#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

namespace kestrin {

namespace {

bool isRefusal(const QByteArray &reply)
{
    // A reply starting with 4 is a temporary refusal and one starting with 5 a permanent one; both
    // count.
    return reply.size() >= 3 && (reply.at(0) == '4' || reply.at(0) == '5');
}

QString connectWords(long osErrno)
{
    // osErrno is the OS error behind a failed connect, as CURLINFO_OS_ERRNO reports it.
    switch (osErrno) {
    case ECONNREFUSED:
        return u"connection refused"_s;
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETUNREACH:
        return u"server unreachable"_s;
    default:
        return u"could not connect"_s;
    }
}

// What the failed command was for, when the server refused it.
QString refusalWords(const QByteArray &command, int curlCode)
{
    if (curlCode == CURLE_LOGIN_DENIED || command == "AUTH")
        return u"login refused"_s;
    if (command == "RCPT")
        return u"recipient refused"_s;
    if (command == "MAIL")
        return u"sender refused"_s;
    if (command == "DATA")
        return u"message refused"_s;
    if (command == "STARTTLS")
        return u"STARTTLS refused"_s;
    // No command had been sent yet, so the refusal was the server's greeting.
    if (command.isEmpty())
        return u"server turned the connection away"_s;
    return u"server refused %1"_s.arg(QString::fromLatin1(command));
}

} // namespace

struct MailTransferCallbacks
{
    static size_t read(char *buffer, size_t size, size_t count, void *self)
    {
        auto *transfer = static_cast<MailTransfer *>(self);
        // Copies what fits in curl's buffer, starting where the last call stopped. Once everything
        // is sent it returns 0, which curl takes as the end of the upload. A 10000-byte mail and a
        // 16384-byte buffer take one call, and the next call returns 0.
        const size_t bytes = qMin<size_t>(size * count, size_t(transfer->m_wire.size() - transfer->m_sent));
        std::memcpy(buffer, transfer->m_wire.constData() + transfer->m_sent, bytes);
        transfer->m_sent += qsizetype(bytes);
        return bytes;
    }

    static int debug(CURL *, curl_infotype type, char *data, size_t size, void *self)
    {
        auto *transfer = static_cast<MailTransfer *>(self);
        const QByteArrayView text(data, qsizetype(size));
        // Incoming header data are server reply lines, at times several in one call; trimming
        // drops the CR before each LF.
        if (type == CURLINFO_HEADER_IN) {
            for (const QByteArrayView line : QByteArray::fromRawData(data, qsizetype(size)).split('\n'))
                transfer->onServerLine(line.trimmed());
        } else if (type == CURLINFO_HEADER_OUT) {
            transfer->onCommand(text);
        }
        // curl expects 0 back from a debug callback.
        return 0;
    }
};

MailTransfer::MailTransfer(const MailServer &server, QByteArray wire, const QStringList &recipients,
                           std::chrono::milliseconds timeout)
    : m_wire(std::move(wire)), m_login(server.hasLogin())
{
    m_easy = curl_easy_init();
    CURL *easy = m_easy;
    curl_slist *list = nullptr;
    for (const QString &recipient : recipients)
        list = curl_slist_append(list, QByteArray('<' + recipient.toLatin1() + '>').constData());
    m_recipients = list;

    curl_easy_setopt(easy, CURLOPT_URL, server.url.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(easy, CURLOPT_PROXY, ""); // never a proxy from the environment
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Alarms are rare: a connection ends with its mail rather than idling
    // at the server until it drops it.
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(timeout.count()));
    // The connect phase gets at most 30 s of the whole attempt's time.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(qMin<qint64>(timeout.count(), 30000)));
    // A password goes only over TLS: STARTTLS is then required, not tried.
    curl_easy_setopt(easy, CURLOPT_USE_SSL, long(m_login ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!server.caFile.isEmpty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, server.caFile.toLocal8Bit().constData());
    if (m_login) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, server.username.toUtf8().constData());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, server.password.constData());
    }
    curl_easy_setopt(easy, CURLOPT_MAIL_FROM, QByteArray('<' + server.from.toLatin1() + '>').constData());
    curl_easy_setopt(easy, CURLOPT_MAIL_RCPT, list);
    // One mistyped address must not keep the alarm from the others. (Spelt
    // as in curl 7.88; later versions keep this name beside the mended one.)
    curl_easy_setopt(easy, CURLOPT_MAIL_RCPT_ALLLOWFAILS, 1L);
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &MailTransferCallbacks::read);
    curl_easy_setopt(easy, CURLOPT_READDATA, this);
    // The dialogue, for the server's words; nothing of it is printed.
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &MailTransferCallbacks::debug);
    curl_easy_setopt(easy, CURLOPT_DEBUGDATA, this);
    // curl writes up to CURL_ERROR_SIZE bytes into this buffer, so it must be at least that large.
    static_assert(sizeof(m_errorText) >= CURL_ERROR_SIZE);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorText);
}

MailTransfer::~MailTransfer()
{
    curl_easy_cleanup(m_easy);
    // The recipient list is kept for as long as the handle and freed only after it.
    curl_slist_free_all(static_cast<curl_slist *>(m_recipients));
}

void MailTransfer::onCommand(QByteArrayView line)
{
    const qsizetype space = line.indexOf(' ');
    // The verb is the first word, upper-cased: "rcpt TO:<bob@lab-b.example>" gives RCPT.
    QByteArray verb = line.first(space < 0 ? line.size() : space).trimmed().toByteArray().toUpper();
    static const QByteArrayList verbs = {"EHLO", "HELO", "STARTTLS", "AUTH", "MAIL", "RCPT", "DATA", "QUIT"};
    if (!verbs.contains(verb))
        return; // the rest of a login, say
    // The goodbye after a failure would hide the refusal that caused it.
    m_quitting = verb == "QUIT";
    if (m_quitting)
        return;
    if (verb == "RCPT") {
        const QByteArray rest = line.toByteArray();
        const qsizetype open = rest.indexOf('<');
        const qsizetype close = rest.indexOf('>', open);
        // The address between the brackets, such as bob@lab-b.example; empty when the brackets are
        // not found.
        m_lastRecipient = open >= 0 && close > open ? rest.mid(open + 1, close - open - 1) : QByteArray();
    }
    m_lastCommand = verb;
}

void MailTransfer::onServerLine(QByteArrayView line)
{
    // Only lines that start with a digit count, and none after QUIT.
    if (line.size() < 3 || !std::isdigit(uchar(line.at(0))) || m_quitting)
        return;
    m_lastReply = line.toByteArray();
    if (m_lastCommand == "RCPT" && isRefusal(m_lastReply) && !m_lastRecipient.isEmpty()
        && (line.size() == 3 || line.at(3) == ' ')) {
        m_refused += QString::fromLatin1(m_lastRecipient);
        m_lastRecipient.clear();
    }
}

MailTransfer::Outcome MailTransfer::outcome(int curlCode) const
{
    Outcome outcome;
    // Refused recipients are passed on even when the send succeeds.
    outcome.refused = m_refused;
    if (curlCode == CURLE_OK) {
        outcome.ok = true;
        return outcome;
    }
    long osErrno = 0;
    curl_easy_getinfo(m_easy, CURLINFO_OS_ERRNO, &osErrno);
    // curl's own error text when it wrote one, otherwise the general text for the code.
    const QString curlText = m_errorText[0] ? QString::fromUtf8(m_errorText)
                                            : QString::fromUtf8(curl_easy_strerror(CURLcode(curlCode)));
    QString words;
    QString detail = curlText;
    // A refusal from the server says more than the curl code: the command it answered gives the
    // words, and its reply gives the detail.
    if (isRefusal(m_lastReply)) {
        words = refusalWords(m_lastCommand, curlCode);
        detail = QString::fromUtf8(m_lastReply);
    } else {
        switch (curlCode) {
        case CURLE_COULDNT_CONNECT:
            words = connectWords(osErrno);
            break;
        case CURLE_COULDNT_RESOLVE_HOST:
            words = u"host not found"_s;
            break;
        case CURLE_OPERATION_TIMEDOUT:
            words = u"no answer in time"_s;
            break;
        case CURLE_PEER_FAILED_VERIFICATION:
            words = u"certificate not trusted"_s;
            break;
        case CURLE_SSL_CACERT_BADFILE:
            words = u"CA file unusable"_s;
            break;
        case CURLE_SSL_CONNECT_ERROR:
            words = u"TLS handshake failed"_s;
            break;
        case CURLE_USE_SSL_FAILED:
            words = m_login ? u"the server offers no STARTTLS, and the password is not sent in clear"_s
                            : u"STARTTLS failed"_s;
            break;
        case CURLE_LOGIN_DENIED:
            words = u"login refused"_s;
            break;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
            words = u"connection lost"_s;
            break;
        case CURLE_WEIRD_SERVER_REPLY:
            words = u"unexpected reply from the server"_s;
            break;
        default:
            words = QString::fromUtf8(curl_easy_strerror(CURLcode(curlCode)));
            break;
        }
    }
    // The detail is left off when it would only repeat the words. For example, a refused RCPT
    // answered "550 5.1.1 no such user" reads "recipient refused: 550 5.1.1 no such user".
    outcome.reason = detail.isEmpty() || detail == words ? words : words + u": "_s + detail;
    return outcome;
}

} // namespace kestrin
