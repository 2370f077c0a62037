/*
 * Turns the text of one site-file value into a typed value or into the phrase that follows the
 * key's name in the reader's message. Each public SiteValue function returns a Parsed that holds
 * either the value or that problem. The helpers in the anonymous namespace check ASCII digits,
 * control characters, IPv4 addresses, RFC 1123 host names, IPv6 through QUrl, host[:port]
 * endpoints and plain decimals, and the public functions build each key's shape and range on them.
 * Numbers are read only through decimal, which takes no exponent, no leading '+', no surrounding
 * blanks and no locale separators. Failing text is shown quoted and cut to 40 characters.
 */
#include "sitevalue.h"

#include "romid.h"

#include <QDir>
#include <QUrl>

#include <cmath>

namespace kestrin {

namespace {

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool allDigits(QStringView text)
{
    // An empty text is not all digits, which makes decimal refuse ".5" and "5." and makes endpoint
    // refuse an empty port.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isAsciiDigit);
}

// The first character that has no place in a line of text, if any.
std::optional<char32_t> controlCharacter(QStringView text)
{
    for (const char32_t c : text.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        // Tab counts as a control character here, unlike in Parser::line, so a tab inside a name,
        // path or text value is refused.
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            return c;
    }
    return std::nullopt;
}

// An IPv4 address in dotted decimal, four parts, no leading zeros (which
// some resolvers take as octal).
bool isIpv4(QStringView text)
{
    const QList<QStringView> parts = text.split(u'.');
    if (parts.size() != 4)
        return false;
    for (const QStringView part : parts) {
        if (!allDigits(part) || part.size() > 3 || (part.size() > 1 && part.front() == u'0') || part.toInt() > 255)
            return false;
    }
    return true;
}

// A host name of letters, digits and hyphens (RFC 1123); an international
// name goes in its xn-- form. A name whose last label is all digits would be
// read as an address, so that must be an IPv4 address.
bool isHostName(QStringView text)
{
    if (text.isEmpty() || text.size() > 253)
        return false;
    const QList<QStringView> labels = text.split(u'.');
    for (const QStringView label : labels) {
        if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-')
            return false;
        for (const QChar c : label) {
            if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != u'-')
                return false;
        }
    }
    return !allDigits(labels.back());
}

bool isIpv6(QStringView text)
{
    // The colon test keeps a plain name from passing as IPv6. QUrl in strict mode then decides
    // whether the text is a valid IPv6 host.
    if (!text.contains(u':'))
        return false;
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(text.toString(), QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty();
}

enum class Port { Optional, Required };

Parsed<SiteFile::Endpoint> endpoint(QStringView text, Port port)
{
    const QString shown = SiteValue::quoted(text);
    const auto fail = [&shown](const QString &why) { return Parsed<SiteFile::Endpoint>::fail(shown + why); };
    const QString noHost = QStringLiteral(" is no host name, IPv4 address or [IPv6] address");
    SiteFile::Endpoint result;
    QStringView portText;
    bool hasPort = false;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        const QStringView inner = close < 0 ? QStringView() : text.mid(1, close - 1);
        if (close < 0 || !isIpv6(inner))
            return fail(noHost);
        // The IPv6 host is stored lower-cased and without brackets: "[::1]:9731" gives host "::1"
        // and port 9731, while "[::1]x" fails.
        result.host = inner.toString().toLower();
        const QStringView rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (rest.front() != u':')
                return fail(noHost);
            hasPort = true;
            portText = rest.mid(1);
        }
    } else {
        // Two or more colons without brackets can only be IPv6. When the text is valid IPv6, the
        // message shows the bracketed form, for example "write [fe80::1]".
        if (text.count(u':') > 1)
            return fail(isIpv6(text) ? QStringLiteral(" is an IPv6 address without brackets: write [") + text.toString() + u']'
                                     : noHost);
        const qsizetype colon = text.indexOf(u':');
        const QStringView host = colon < 0 ? text : text.left(colon);
        if (!isIpv4(host) && !isHostName(host))
            return fail(noHost);
        result.host = host.toString();
        if (colon >= 0) {
            hasPort = true;
            portText = text.mid(colon + 1);
        }
    }
    if (!hasPort) {
        if (port == Port::Required)
            return fail(QStringLiteral(" has no port"));
        // Without a port, an optional port stays 0, which callers read as none written.
        return {result, {}};
    }
    if (portText.isEmpty())
        return fail(QStringLiteral(" has an empty port"));
    if (!allDigits(portText))
        return fail(QStringLiteral(" has port ") + SiteValue::quoted(portText) + QStringLiteral(", which is not a number"));
    // More than 9 digits becomes 0 and lands in the range error without being converted. "0" and
    // "65536" are refused as well.
    const qlonglong number = portText.size() > 9 ? 0 : portText.toLongLong();
    if (number < 1 || number > 65535)
        return fail(QStringLiteral(" has port ") + portText.toString() + QStringLiteral(", outside 1..65535"));
    result.port = static_cast<quint16>(number);
    return {result, {}};
}

// A plain decimal: an optional minus, digits, and "." with more digits.
std::optional<double> decimal(QStringView text)
{
    const QStringView magnitude = text.startsWith(u'-') ? text.mid(1) : text;
    const qsizetype point = magnitude.indexOf(u'.');
    if (!allDigits(magnitude.left(point)) || (point >= 0 && !allDigits(magnitude.mid(point + 1))))
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok); // the C locale, always
    // A run of digits too large for a double reads as infinity and is refused.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString number(double value)
{
    // 'g' with 17 significant digits prints a limit in a message in the shorter of fixed and
    // exponent form.
    return QString::number(value, 'g', 17);
}

Parsed<QString> lineOfText(QStringView text, qsizetype maxLength)
{
    if (const std::optional<char32_t> c = controlCharacter(text))
        return Parsed<QString>::fail(QStringLiteral("holds a control character (") + SiteValue::codePoint(*c) + u')');
    // The length is counted in code points, so a character outside the BMP counts as one toward
    // the limit.
    const qsizetype length = text.toUcs4().size();
    if (length > maxLength)
        return Parsed<QString>::fail(QStringLiteral("is %1 characters long; at most %2").arg(length).arg(maxLength));
    return {text.toString(), {}};
}

bool inSensorRange(double celsius)
{
    return celsius >= SiteValue::MinCelsius && celsius <= SiteValue::MaxCelsius;
}

} // namespace

QString SiteValue::codePoint(char32_t c)
{
    // The code point in hex, upper case, padded to at least 4 digits: tab gives "U+0009" and
    // U+1F600 gives "U+1F600".
    return QStringLiteral("U+") + QString::number(uint(c), 16).rightJustified(4, u'0').toUpper();
}

QString SiteValue::quoted(QStringView text)
{
    constexpr qsizetype limit = 40;
    // The limit counts UTF-16 units. A longer text keeps its first 40 and ends in "..." inside the
    // quotes.
    if (text.size() > limit)
        return u'"' + text.left(limit).toString() + QStringLiteral("...\"");
    return u'"' + text.toString() + u'"';
}

Parsed<QString> SiteValue::romId(QStringView text)
{
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    // Non-ASCII text is refused before RomId::check sees any bytes. For such text, latin stays
    // empty and only the first branch below matters.
    const QByteArray latin = ascii ? text.toLatin1() : QByteArray();
    const RomId::Check check = RomId::check(std::string_view(latin.constData(), std::size_t(latin.size())));
    const QString upper = text.toString().toUpper();
    const auto hex = [](std::uint8_t byte) { return QStringLiteral("%1").arg(uint(byte), 2, 16, QLatin1Char('0')).toUpper(); };
    // The faults are reported in this order: shape first, then family, then CRC. The stored id is
    // upper case.
    if (!ascii || check.fault == RomId::Fault::Length || check.fault == RomId::Fault::NotHex)
        return Parsed<QString>::fail(quoted(text) + QStringLiteral(" is not 16 hex digits"));
    if (check.fault == RomId::Fault::Family)
        return Parsed<QString>::fail(upper + QStringLiteral(": family ") + hex(check.family)
                                     + QStringLiteral(" is not a DS18B20's (28)"));
    if (check.fault == RomId::Fault::Crc)
        return Parsed<QString>::fail(upper + QStringLiteral(": CRC-8 ") + hex(check.written)
                                     + QStringLiteral(" does not match ") + hex(check.computed)
                                     + QStringLiteral(", computed from the other digits"));
    return {upper, {}};
}

Parsed<QString> SiteValue::name(QStringView text)
{
    return lineOfText(text, SiteFile::MaxNameLength);
}

Parsed<SiteFile::Endpoint> SiteValue::gatewayHost(QStringView text)
{
    return endpoint(text, Port::Optional);
}

Parsed<std::optional<SiteFile::Endpoint>> SiteValue::listenAddress(QStringView text)
{
    using Result = Parsed<std::optional<SiteFile::Endpoint>>;
    if (text == u"off")
        return {std::optional<SiteFile::Endpoint>(), {}};
    Parsed<SiteFile::Endpoint> parsed = endpoint(text, Port::Required);
    if (!parsed.value)
        return Result::fail(parsed.problem + QStringLiteral(" (host:port, [IPv6]:port or off)"));
    return {std::optional<SiteFile::Endpoint>(*parsed.value), {}};
}

Parsed<SiteFile::Broker> SiteValue::broker(QStringView text)
{
    SiteFile::Broker result;
    QStringView rest;
    if (text.startsWith(u"mqtt://")) {
        rest = text.mid(7);
    } else if (text.startsWith(u"mqtts://")) {
        result.tls = true;
        rest = text.mid(8);
    } else {
        return Parsed<SiteFile::Broker>::fail(quoted(text) + QStringLiteral(" is not mqtt://host[:port] or mqtts://host[:port]"));
    }
    if (rest.contains(u'@'))
        return Parsed<SiteFile::Broker>::fail(quoted(text)
                                              + QStringLiteral(" carries credentials: they go in username and password_file"));
    if (rest.contains(u'/') || rest.contains(u'?') || rest.contains(u'#'))
        return Parsed<SiteFile::Broker>::fail(quoted(text) + QStringLiteral(" is not mqtt://host[:port] or mqtts://host[:port]"));
    Parsed<SiteFile::Endpoint> parsed = endpoint(rest, Port::Optional);
    if (!parsed.value)
        return Parsed<SiteFile::Broker>::fail(parsed.problem);
    result.endpoint = *parsed.value;
    if (result.endpoint.port == 0)
        result.endpoint.port = result.tls ? 8883 : 1883;
    return {result, {}};
}

Parsed<QString> SiteValue::remoteWriteUrl(QStringView text)
{
    const QString why = quoted(text) + QStringLiteral(" is not http://host[:port]/path or https://host[:port]/path");
    const QUrl url(text.toString(), QUrl::StrictMode);
    if (controlCharacter(text) || !url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https")
        || url.host().isEmpty() || !text.startsWith(QString(url.scheme() + u"://")))
        return Parsed<QString>::fail(why);
    if (!url.userInfo().isEmpty())
        return Parsed<QString>::fail(quoted(text)
                                     + QStringLiteral(" carries credentials: they go in remote_write_username and "
                                                      "remote_write_password_file"));
    return {text.toString(), {}};
}

Parsed<QString> SiteValue::absolutePath(QStringView text)
{
    if (const std::optional<char32_t> c = controlCharacter(text))
        return Parsed<QString>::fail(QStringLiteral("holds a control character (") + SiteValue::codePoint(*c) + u')');
    if (!text.startsWith(u'/'))
        return Parsed<QString>::fail(quoted(text) + QStringLiteral(" is not an absolute path"));
    // The value has to start with '/'. cleanPath then folds "/var//lib/./x/" to "/var/lib/x".
    return {QDir::cleanPath(text.toString()), {}};
}

Parsed<QString> SiteValue::text(QStringView text)
{
    // Only control characters and line or paragraph separators are refused, and there is no length
    // limit.
    if (const std::optional<char32_t> c = controlCharacter(text))
        return Parsed<QString>::fail(QStringLiteral("holds a control character (") + SiteValue::codePoint(*c) + u')');
    return {text.toString(), {}};
}

Parsed<QString> SiteValue::siteId(QStringView text)
{
    // ASCII letters, digits, - and _ only, so an accented letter is refused. The length check
    // follows the character check.
    const bool plain = std::all_of(text.begin(), text.end(), [](QChar c) {
        return isAsciiLetter(c) || isAsciiDigit(c) || c == u'-' || c == u'_';
    });
    if (!plain)
        return Parsed<QString>::fail(quoted(text) + QStringLiteral(" may hold only letters, digits, - and _"));
    if (text.size() > MaxSiteIdLength)
        return Parsed<QString>::fail(QStringLiteral("is %1 characters long; at most %2").arg(text.size()).arg(MaxSiteIdLength));
    return {text.toString(), {}};
}

Parsed<QString> SiteValue::publicKey(QStringView text)
{
    // Exactly 64 hex digits in either case, stored lower-cased.
    const bool hex = text.size() == 64 && std::all_of(text.begin(), text.end(), [](QChar c) {
        return isAsciiDigit(c) || (c.toLower() >= u'a' && c.toLower() <= u'f');
    });
    if (!hex)
        return Parsed<QString>::fail(quoted(text) + QStringLiteral(" is no public key: give the 64 hex digits that "
                                                                   "kestrin-bridge --public-key prints"));
    return {text.toString().toLower(), {}};
}

Parsed<QString> SiteValue::topicPrefix(QStringView text)
{
    const QString why = quoted(text) + QStringLiteral(" is no MQTT topic prefix (levels joined by /, none empty, no + or #)");
    if (controlCharacter(text) || text.contains(u'+') || text.contains(u'#'))
        return Parsed<QString>::fail(why);
    // Each level between slashes must be non-empty: "homeassistant" and "a/b" pass, while "/a",
    // "a/" and "a//b" are refused. '+' and '#' are refused earlier.
    for (const QStringView level : text.split(u'/')) {
        if (level.isEmpty())
            return Parsed<QString>::fail(why);
    }
    return {text.toString(), {}};
}

Parsed<double> SiteValue::celsius(QStringView text)
{
    const std::optional<double> value = decimal(text);
    if (!value)
        return Parsed<double>::fail(quoted(text) + QStringLiteral(" is not a temperature in °C (digits, \".\" as the decimal point)"));
    // The bounds are inclusive.
    if (*value < MinCelsius || *value > MaxCelsius)
        return Parsed<double>::fail(text.toString() + QStringLiteral(" is outside the DS18B20's range -55..125 °C"));
    return {*value, {}};
}

Parsed<double> SiteValue::celsiusDifference(QStringView text)
{
    const std::optional<double> value = decimal(text);
    if (!value)
        return Parsed<double>::fail(quoted(text) + QStringLiteral(" is not a temperature difference in °C (digits, \".\" as the decimal point)"));
    // The largest allowed difference is the whole span from MinCelsius to MaxCelsius, and 0 is
    // allowed.
    if (*value < 0 || *value > MaxCelsius - MinCelsius)
        return Parsed<double>::fail(text.toString() + QStringLiteral(" is outside 0..180 °C"));
    return {*value, {}};
}

Parsed<double> SiteValue::minutes(QStringView text)
{
    const std::optional<double> value = decimal(text);
    if (!value)
        return Parsed<double>::fail(quoted(text) + QStringLiteral(" is not a number of minutes (digits, \".\" as the decimal point)"));
    // Zero is refused; minutesOrNone is the form that takes 0 to mean none.
    if (*value <= 0)
        return Parsed<double>::fail(text.toString() + QStringLiteral(" is not above 0"));
    if (*value > MaxMinutes)
        return Parsed<double>::fail(text.toString() + QStringLiteral(" is more than a year (%1 minutes)").arg(number(MaxMinutes)));
    return {*value, {}};
}

Parsed<double> SiteValue::minutesOrNone(QStringView text)
{
    // A text that is no decimal gives nullopt, which is not equal to 0.0, so it falls through to
    // minutes and gets its message there. "0", "0.0" and "-0" all give 0.
    if (decimal(text) == 0.0)
        return {0.0, {}};
    return minutes(text);
}

Parsed<QString> SiteValue::smtpServer(QStringView text)
{
    QStringView rest;
    if (text.startsWith(u"smtp://"))
        rest = text.mid(7);
    else if (text.startsWith(u"smtps://"))
        rest = text.mid(8);
    // Any other scheme leaves rest empty and gets the shape message. The host and port are checked
    // but the text is stored as written, and no default port is filled in.
    if (rest.isEmpty() || rest.contains(u'/') || rest.contains(u'?') || rest.contains(u'#'))
        return Parsed<QString>::fail(quoted(text) + QStringLiteral(" is not smtp://host[:port] or smtps://host[:port]"));
    if (rest.contains(u'@'))
        return Parsed<QString>::fail(quoted(text)
                                     + QStringLiteral(" carries credentials: they go in smtp_username and smtp_password_file"));
    Parsed<SiteFile::Endpoint> parsed = endpoint(rest, Port::Optional);
    if (!parsed.value)
        return Parsed<QString>::fail(parsed.problem);
    return {text.toString(), {}};
}

Parsed<QString> SiteValue::mailAddress(QStringView text)
{
    const qsizetype at = text.indexOf(u'@');
    // Exactly one '@', neither first nor last, and only printable ASCII without space, comma or
    // angle brackets. "a@b" passes because the domain is not checked further.
    bool plain = at > 0 && at < text.size() - 1 && text.count(u'@') == 1;
    for (const QChar c : text)
        plain = plain && c.unicode() > 32 && c.unicode() < 127 && c != u',' && c != u'<' && c != u'>';
    if (!plain)
        return Parsed<QString>::fail(quoted(text) + QStringLiteral(" is not an e-mail address (user@domain)"));
    return {text.toString(), {}};
}

Parsed<QStringList> SiteValue::mailAddresses(QStringView text)
{
    QStringList addresses;
    for (QStringView part : text.split(u',')) {
        // Each part is trimmed, so "a@x, b@y" gives two addresses. A trailing comma leaves an
        // empty part, which fails as having no '@'.
        Parsed<QString> one = mailAddress(part.trimmed());
        if (!one.value)
            return Parsed<QStringList>::fail(one.problem);
        addresses << *one.value;
    }
    return {addresses, {}};
}

Parsed<int> SiteValue::records(QStringView text)
{
    if (!allDigits(text))
        return Parsed<int>::fail(quoted(text) + QStringLiteral(" is not a whole number of records"));
    // More than 6 digits is set past MaxDelay, so it fails the range check without going through
    // toInt. "0" is refused too.
    const int value = text.size() > 6 ? MaxDelay + 1 : text.toInt();
    if (value < 1 || value > MaxDelay)
        return Parsed<int>::fail(text.toString() + QStringLiteral(" is outside 1..%1 records").arg(MaxDelay));
    return {value, {}};
}

Parsed<Calibration> SiteValue::offset(QStringView text)
{
    // A certificate writes a correction with its sign either way.
    const bool plus = text.startsWith(u'+') && !text.startsWith(u"+-");
    // "+0.3" gives 0.3. "+-0.3" keeps its '+', which decimal refuses. The bound is on the absolute
    // value.
    const std::optional<double> value = decimal(plus ? text.mid(1) : text);
    if (!value)
        return Parsed<Calibration>::fail(quoted(text) + QStringLiteral(" is not a temperature difference in °C (digits, \".\" as the decimal point)"));
    if (std::abs(*value) > MaxCorrection)
        return Parsed<Calibration>::fail(text.toString() + QStringLiteral(" is outside -%1..%1 °C").arg(number(MaxCorrection)));
    return {Calibration::offset(*value), {}};
}

Parsed<Calibration> SiteValue::calibrationPoints(QStringView text)
{
    using Result = Parsed<Calibration>;
    std::vector<Calibration::Point> points;
    QStringView previous;
    for (QStringView pair : text.split(u',')) {
        pair = pair.trimmed();
        const QList<QStringView> parts = pair.split(u':');
        // A pair must split into exactly two parts at ':', each part trimmed: "0:0.2, 50:50.3"
        // gives two points.
        const std::optional<double> reference = parts.size() == 2 ? decimal(parts[0].trimmed()) : std::nullopt;
        const std::optional<double> reading = parts.size() == 2 ? decimal(parts[1].trimmed()) : std::nullopt;
        if (!reference || !reading)
            return Result::fail(QStringLiteral("pair ") + quoted(pair)
                                + QStringLiteral(" is not reference:reading (°C, \".\" as the decimal point)"));
        if (!inSensorRange(*reference) || !inSensorRange(*reading))
            return Result::fail(pair.toString() + QStringLiteral(" is outside the DS18B20's range -55..125 °C"));
        if (std::abs(*reference - *reading) > MaxCorrection)
            return Result::fail(QStringLiteral("%1 is %2 °C apart; at most %3")
                                    .arg(pair.toString(), QString::number(std::abs(*reference - *reading), 'g', 6), number(MaxCorrection)));
        // Rising strictly: a line between two pairs needs two readings apart.
        if (!points.empty() && !(*reference > points.back().reference && *reading > points.back().reading))
            return Result::fail(QStringLiteral("%1 follows %2; references and readings rise from pair to pair")
                                    .arg(pair.toString(), previous.toString()));
        points.push_back({*reference, *reading});
        previous = pair;
    }
    // A bad pair returns earlier and the reader passes no empty value, so only a single valid pair
    // reaches this check.
    if (points.size() < 2)
        return Result::fail(QStringLiteral("has 1 pair; at least 2 (reference:reading, ...)"));
    return {Calibration::points(std::move(points)), {}};
}

Parsed<QString> SiteValue::certificate(QStringView text)
{
    return lineOfText(text, MaxCertificateLength);
}

Parsed<QDate> SiteValue::date(QStringView text)
{
    // QDate's own reading takes more forms than the one a file should hold.
    const bool shaped = text.size() == 10 && text[4] == u'-' && text[7] == u'-' && allDigits(text.left(4))
        && allDigits(text.mid(5, 2)) && allDigits(text.mid(8));
    // QDate rejects days that do not exist, so "2023-02-30" fails, and "2024-2-5" already fails
    // the shape test.
    const QDate date = shaped ? QDate(text.left(4).toInt(), text.mid(5, 2).toInt(), text.mid(8).toInt()) : QDate();
    if (!date.isValid())
        return Parsed<QDate>::fail(quoted(text) + QStringLiteral(" is not a date as YYYY-MM-DD"));
    return {date, {}};
}

Parsed<double> SiteValue::percent(QStringView text)
{
    const std::optional<double> value = decimal(text);
    if (!value)
        return Parsed<double>::fail(quoted(text) + QStringLiteral(" is not a percentage (digits, \".\" as the decimal point)"));
    // Both bounds are inclusive: 0 and 100 are accepted.
    if (*value < 0 || *value > 100)
        return Parsed<double>::fail(text.toString() + QStringLiteral(" is outside 0..100 %"));
    return {*value, {}};
}

} // namespace kestrin
