#include "remotewritesender.h"

#include "appinfo.h"
#include "curlmulti.h"

#include <QTimer>

#include <curl/curl.h>

#include <utility>

namespace kestrin {

namespace {

CURL *easyOf(void *handle)
{
    return static_cast<CURL *>(handle);
}

// The start of an answer, on one line, for a journal or a log.
QString answerText(const QByteArray &answer)
{
    return QString::fromUtf8(answer).simplified();
}

// A 4xx that concerns this batch, not the store's address or the login:
// sending it again would be refused again.
bool refusesBatch(long status)
{
    switch (status) {
    case 401: // unauthorized
    case 403: // forbidden
    case 404: // not found
    case 407: // proxy authentication required
    case 408: // request timeout
    case 429: // too many requests
        return false;
    default:
        return status >= 400 && status <= 499;
    }
}

} // namespace

// libcurl's C callback, with access to the sender it belongs to.
struct RemoteWriteCurl
{
    static size_t write(char *data, size_t size, size_t count, void *self)
    {
        auto *sender = static_cast<RemoteWriteSender *>(self);
        const size_t bytes = size * count;
        const qsizetype room = RemoteWriteSender::AnswerBytes - sender->m_answer.size();
        sender->m_answer.append(data, qMin(room, qsizetype(bytes)));
        return bytes; // the rest is read and dropped
    }
};

RemoteWriteSender::RemoteWriteSender(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    m_multi = new CurlMulti(this);
    connect(m_multi, &CurlMulti::done, this, &RemoteWriteSender::onDone);

    m_retryTimer = new QTimer(this);
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, &RemoteWriteSender::post);

    curl_slist *headers = nullptr;
    headers = curl_slist_append(headers, "Content-Encoding: snappy");
    headers = curl_slist_append(headers, "Content-Type: application/x-protobuf");
    headers = curl_slist_append(headers, "X-Prometheus-Remote-Write-Version: 0.1.0");
    headers = curl_slist_append(headers, "Expect:"); // no 100-continue round trip per batch
    m_headers = headers;

    // One easy handle for every request keeps the connection to the store.
    m_easy = curl_easy_init();
    CURL *easy = easyOf(m_easy);
    static const QByteArray userAgent = (appinfo::title() + u'/' + QString::number(appinfo::versionMajor)
                                         + u'.' + QString::number(appinfo::versionMinor))
                                            .toUtf8();
    curl_easy_setopt(easy, CURLOPT_URL, m_options.url.constData());
    curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(qMax(m_options.timeoutMs, 1)));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &RemoteWriteCurl::write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    static_assert(sizeof(m_errorText) >= CURL_ERROR_SIZE);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorText);
    if (!m_options.username.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(easy, CURLOPT_USERNAME, m_options.username.constData());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, m_options.password.constData());
    }
    if (!m_options.caFile.isEmpty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, m_options.caFile.toLocal8Bit().constData());
}

RemoteWriteSender::~RemoteWriteSender()
{
    detachHandle();
    curl_easy_cleanup(easyOf(m_easy));
    curl_slist_free_all(static_cast<curl_slist *>(m_headers));
}

void RemoteWriteSender::send(RemoteWriteBatch batch)
{
    Q_ASSERT(!m_busy);
    abandon();
    m_busy = true;
    m_batch = std::move(batch);
    m_nextRetryMs = qMax(m_options.firstRetryMs, 1);
    post();
}

void RemoteWriteSender::abandon()
{
    m_retryTimer->stop();
    detachHandle();
    m_busy = false;
    m_batch = RemoteWriteBatch{};
}

void RemoteWriteSender::post()
{
    m_answer.clear();
    m_errorText[0] = '\0';
    CURL *easy = easyOf(m_easy);
    // The batch's bytes stay put until the transfer is done with them.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, m_batch.body.constData());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_batch.body.size()));
    if (const auto refused = m_multi->add(easy))
        return retryLater(0, *refused);
    m_attached = true;
}

void RemoteWriteSender::detachHandle()
{
    if (!m_attached)
        return;
    m_attached = false;
    m_multi->remove(m_easy);
}

void RemoteWriteSender::onDone(void *easy, int curlCode)
{
    if (easy != m_easy || !m_attached)
        return;
    m_attached = false; // already out of the multi handle
    onTransferDone(curlCode);
}

void RemoteWriteSender::onTransferDone(int curlCode)
{
    long status = 0;
    curl_easy_getinfo(easyOf(m_easy), CURLINFO_RESPONSE_CODE, &status);

    if (curlCode != CURLE_OK) {
        const QByteArray text = m_errorText[0] ? QByteArray(m_errorText)
                                               : QByteArray(curl_easy_strerror(CURLcode(curlCode)));
        return retryLater(0, QString::fromUtf8(text));
    }
    const QString answer = answerText(m_answer);
    const QString statusText = answer.isEmpty() ? QStringLiteral("HTTP %1").arg(status)
                                                : QStringLiteral("HTTP %1: %2").arg(status).arg(answer);
    if ((status >= 200 && status <= 299) || refusesBatch(status)) {
        Outcome outcome;
        outcome.kind = status <= 299 ? Outcome::Kind::Accepted : Outcome::Kind::Rejected;
        outcome.httpStatus = int(status);
        if (outcome.kind == Outcome::Kind::Rejected)
            outcome.text = statusText;
        const RemoteWriteBatch batch = std::move(m_batch);
        m_batch = RemoteWriteBatch{};
        m_busy = false;
        Q_EMIT finished(batch, outcome);
        return;
    }
    // 5xx, 429, the answers to a wrong address or login, and whatever else
    // no store should answer (a redirect): the log keeps the records until
    // the store or the settings are mended.
    retryLater(int(status), statusText);
}

void RemoteWriteSender::retryLater(int httpStatus, const QString &text)
{
    Outcome outcome;
    outcome.kind = Outcome::Kind::Retrying;
    outcome.httpStatus = httpStatus;
    outcome.text = text;
    outcome.retryInMs = m_nextRetryMs;
    m_retryTimer->start(m_nextRetryMs);
    m_nextRetryMs = int(qMin<qint64>(qint64(m_nextRetryMs) * 2, qMax(m_options.maxRetryMs, 1)));
    Q_EMIT retrying(outcome);
}

} // namespace kestrin
