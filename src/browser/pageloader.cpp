/*
 * Runs one HTTP GET at a time on a single reusable libcurl easy handle, driven by a CurlMulti
 * whose done signal reports each finished transfer. start() resets the state and calls issue(),
 * which points the handle at a URL and attaches it to the multi. onDone() hands the result to
 * onTransferDone(), which either calls issue() again for a same-origin redirect or ends the load.
 * Every outcome ends in finish() and its single finished() signal. A failure that occurs before
 * any transfer begins is sent through a zero-delay timer instead of from inside start().
 */
#include "pageloader.h"

#include "appinfo.h"
#include "curlmulti.h"

#include <QTimer>

#include <curl/curl.h>

#include <optional>
#include <utility>

namespace kestrin {

namespace {

// The header stores the easy handle as void*, and this casts it back for curl calls.
CURL *easyOf(void *handle)
{
    return static_cast<CURL *>(handle);
}

struct UrlOrigin
{
    QByteArray scheme;
    QByteArray hostAndPort;
};

// Scheme, host and port of an absolute URL, parsed the way curl will use it.
std::optional<UrlOrigin> originOf(const char *url)
{
    CURLU *parsed = curl_url();
    if (!parsed)
        return std::nullopt;
    std::optional<UrlOrigin> origin;
    // CURLU_NON_SUPPORT_SCHEME lets a URL with any scheme parse, so the caller rejects schemes
    // other than http and https itself.
    if (curl_url_set(parsed, CURLUPART_URL, url, CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char *scheme = nullptr;
        char *host = nullptr;
        char *port = nullptr;
        // All three parts are required; CURLU_DEFAULT_PORT supplies the scheme's port when the URL
        // omits one.
        if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK
            && curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK
            && curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            origin = UrlOrigin{QByteArray(scheme).toLower(),
                               QByteArray(host).toLower() + ':' + QByteArray(port)};
        }
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(parsed);
    return origin;
}

// Only these statuses are followed; any other 3xx ends the load as a non-2xx result.
bool isRedirectStatus(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

// libcurl's C callback, with access to the loader it belongs to.
struct PageLoaderCurl
{
    // Called for each chunk of size*count bytes. Suppose the limit is 1048576, 1048000 bytes are
    // already held, and a 1000-byte chunk arrives: the total would be 1049000, so the load is
    // flagged too large and stops.
    static size_t write(char *data, size_t size, size_t count, void *self)
    {
        auto *loader = static_cast<PageLoader *>(self);
        const size_t bytes = size * count;
        if (loader->m_body.size() + qint64(bytes) > loader->m_options.maxBodyBytes) {
            loader->m_bodyTooLarge = true;
            return 0; // a short count aborts the transfer
        }
        loader->m_body.append(data, qsizetype(bytes));
        return bytes;
    }
};

PageLoader::PageLoader(QObject *parent, Options options)
    : QObject(parent), m_options(options)
{
    m_multi = new CurlMulti(this);
    connect(m_multi, &CurlMulti::done, this, &PageLoader::onDone);

    // Single-shot and started with a delay of 0, so an early failure still reaches finished() from
    // the event loop.
    m_reportTimer = new QTimer(this);
    m_reportTimer->setSingleShot(true);
    connect(m_reportTimer, &QTimer::timeout, this, &PageLoader::finish);

    // One easy handle for every load: with the multi handle's connection
    // cache this keeps the gateway connection alive from one read to the next.
    m_easy = curl_easy_init();
    CURL *easy = easyOf(m_easy);
    // Built once for the whole process, for example "title/2.3" for version 2.3.
    static const QByteArray userAgent = (appinfo::title() + u'/' + QString::number(appinfo::versionMajor)
                                         + u'.' + QString::number(appinfo::versionMinor))
                                            .toUtf8();
    curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // onTransferDone follows redirects itself so it can check the target's host and port first.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L); // redirects are checked here
    curl_easy_setopt(easy, CURLOPT_PROXY, "");          // never a proxy from the environment
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Lets curl refuse a body whose announced length is over the limit; the write callback catches
    // bodies with no announced length.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(m_options.maxBodyBytes));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &PageLoaderCurl::write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    static_assert(sizeof(m_errorText) >= CURL_ERROR_SIZE);
    // curl writes its detailed error text here; issue() clears it before each transfer.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorText);
}

PageLoader::~PageLoader()
{
    // The handle is taken out of the multi before it is freed.
    detachHandle();
    curl_easy_cleanup(easyOf(m_easy));
}

void PageLoader::start(const QByteArray &url)
{
    // Cancels a pending early report and detaches a running transfer, so neither can emit
    // finished() for the abandoned load.
    abort();
    m_redirects = 0;
    m_result = Result{};
    // A single deadline covers every redirect. Without qMax, a negative timeout would give a
    // deadline that never expires.
    m_deadline = QDeadlineTimer(qMax(m_options.timeoutMs, 1), Qt::PreciseTimer);
    const auto origin = originOf(url.constData());
    m_origin = origin ? origin->hostAndPort : QByteArray();

    // curl receives constData(), which would end at the first NUL, so such a URL is refused here.
    if (url.contains('\0')) {
        m_result.error = QStringLiteral("invalid address");
        m_reportTimer->start(0);
        return;
    }
    issue(url);
}

void PageLoader::abort()
{
    m_reportTimer->stop();
    detachHandle();
}

void PageLoader::issue(const QByteArray &url)
{
    m_body.clear();
    m_bodyTooLarge = false;
    m_errorText[0] = '\0';
    CURL *easy = easyOf(m_easy);
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    // Each request gets what is left of the deadline. With 15000 ms and a first request that took
    // 4000 ms, the redirect gets at most about 11000 ms. The minimum is 1 because 0 means no
    // timeout to curl.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(qMax<qint64>(m_deadline.remainingTime(), 1)));
    // add() returns an error text when the multi handle will not take the handle.
    if (const auto refused = m_multi->add(easy)) {
        m_result.error = *refused;
        m_reportTimer->start(0);
        return;
    }
    // onDone() and detachHandle() both rely on this flag to know whether the handle is in the
    // multi.
    m_attached = true;
}

void PageLoader::detachHandle()
{
    if (!m_attached)
        return;
    m_attached = false;
    m_multi->remove(m_easy);
}

void PageLoader::onDone(void *easy, int curlCode)
{
    // Ignores completions from other handles and from transfers already abandoned by abort() or
    // start().
    if (easy != m_easy || !m_attached)
        return;
    m_attached = false; // already out of the multi handle
    onTransferDone(curlCode);
}

void PageLoader::onTransferDone(int curlCode)
{
    CURL *easy = easyOf(m_easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    const char *contentType = nullptr;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &contentType);
    const char *effectiveUrl = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effectiveUrl);
    const char *redirectTarget = nullptr;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &redirectTarget);
    // Copied because issue() below reuses the handle.
    const QByteArray redirect(redirectTarget);

    m_result.httpStatus = int(status);
    m_result.contentType = QByteArray(contentType);
    m_result.finalUrl = QByteArray(effectiveUrl);

    // The two limits, the callback's and curl's, produce the same message.
    if (m_bodyTooLarge || curlCode == CURLE_FILESIZE_EXCEEDED)
        return fail(bodyLimitText());
    if (curlCode != CURLE_OK) {
        // Uses curl's detailed text when it wrote one, and the generic text for the code
        // otherwise.
        const QByteArray text = m_errorText[0] ? QByteArray(m_errorText)
                                               : QByteArray(curl_easy_strerror(CURLcode(curlCode)));
        return fail(QString::fromUtf8(text));
    }

    // A 3xx with no target curl could resolve is not followed and ends as "HTTP 302" or similar.
    if (isRedirectStatus(status) && !redirect.isEmpty()) {
        const auto target = originOf(redirect.constData());
        if (!target || (target->scheme != "http" && target->scheme != "https")
            || m_origin.isEmpty() || target->hostAndPort != m_origin)
            return fail(QStringLiteral("redirect to another host refused"));
        // The count goes up before the check, so with a limit of 5 the sixth redirect fails.
        if (++m_redirects > m_options.maxRedirects)
            return fail(QStringLiteral("too many redirects (more than %1)").arg(m_options.maxRedirects));
        issue(redirect);
        return;
    }

    m_result.body = std::move(m_body);
    // Leaves m_body empty after the move.
    m_body = QByteArray();
    // Any other status keeps its body; for example, a 404 returns the page along with the error
    // "HTTP 404".
    m_result.ok = status >= 200 && status <= 299;
    if (!m_result.ok)
        m_result.error = QStringLiteral("HTTP %1").arg(status);
    finish();
}

void PageLoader::fail(const QString &error)
{
    m_result.ok = false;
    m_result.error = error;
    // A partial body is discarded, so Result.body stays empty.
    m_body = QByteArray();
    finish();
}

void PageLoader::finish()
{
    // A copy, because a handler that calls start() resets m_result.
    const Result result = m_result; // a handler may start the next load
    Q_EMIT finished(result);
}

QString PageLoader::bodyLimitText() const
{
    // 1048576 gives "1 MiB", 2048 gives "2 KiB", and 1536 or 0 is given in bytes.
    const qint64 kib = 1024;
    const qint64 mib = 1024 * kib;
    if (m_options.maxBodyBytes > 0 && m_options.maxBodyBytes % mib == 0)
        return QStringLiteral("body larger than %1 MiB").arg(m_options.maxBodyBytes / mib);
    if (m_options.maxBodyBytes > 0 && m_options.maxBodyBytes % kib == 0)
        return QStringLiteral("body larger than %1 KiB").arg(m_options.maxBodyBytes / kib);
    return QStringLiteral("body larger than %1 bytes").arg(m_options.maxBodyBytes);
}

} // namespace kestrin
