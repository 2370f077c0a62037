/*
 * Checks the server settings in order and returns the first problem: a URL that libcurl parses
 * with a scheme and a host, a scheme of smtp or smtps, a valid sender address, a password for a
 * login and a readable CA file.
 */
#include "mailserver.h"

#include "mailmessage.h"

#include <QFileInfo>

#include <curl/curl.h>

using namespace Qt::StringLiterals;

namespace kestrin {

std::optional<QString> MailServer::check() const
{
    CURLU *parsed = curl_url();
    if (!parsed)
        return u"out of memory"_s;
    std::optional<QString> problem;
    char *scheme = nullptr;
    char *host = nullptr;
    // An embedded NUL is refused, because libcurl reads the URL only up to it.
    if (url.contains('\0') || curl_url_set(parsed, CURLUPART_URL, url.constData(), 0) != CURLUE_OK
        || curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK
        || curl_url_get(parsed, CURLUPART_HOST, &host, 0) != CURLUE_OK) {
        problem = u"smtp \"%1\" is not smtp://host[:port] or smtps://host[:port]"_s.arg(QString::fromUtf8(url));
    } else if (qstrcmp(scheme, "smtp") != 0 && qstrcmp(scheme, "smtps") != 0) {
        problem = u"smtp \"%1\": the scheme must be smtp or smtps"_s.arg(QString::fromUtf8(url));
    }
    // Freed on every path, however far the parse got.
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(parsed);
    if (problem)
        return problem;
    if (const auto bad = MailMessage::checkAddress(from))
        return u"smtp_from: "_s + *bad;
    if (hasLogin() && password.isEmpty())
        return u"a login (%1) without a password"_s.arg(username);
    if (!caFile.isEmpty() && !QFileInfo(caFile).isReadable())
        return u"CA file %1 cannot be read"_s.arg(caFile);
    return std::nullopt;
}

} // namespace kestrin
