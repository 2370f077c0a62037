#include "mailmessage.h"

#include <QUuid>

using namespace Qt::StringLiterals;

namespace kestrin {

namespace {

constexpr qsizetype MaxLine = 78;
// 45 bytes make 60 base64 characters: with "=?UTF-8?B?" and "?=" a word of
// 72, within RFC 2047's 75 and, after the folding space, within a line. The
// first word shares its line with "Subject: ", so it takes 42 bytes (68).
constexpr qsizetype WordBytes = 45;
constexpr qsizetype FirstWordBytes = 42;

bool isPlainHeaderText(const QString &text)
{
    if (text.size() + 9 > MaxLine || text.contains(u"=?"_s))
        return false;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

QByteArray encodedWord(const QByteArray &utf8)
{
    return "=?UTF-8?B?" + utf8.toBase64() + "?=";
}

QByteArray domainOf(const QString &address)
{
    const qsizetype at = address.lastIndexOf(u'@');
    return at > 0 ? address.mid(at + 1).toLatin1() : QByteArrayLiteral("kestrin.invalid");
}

} // namespace

std::optional<QString> MailMessage::checkAddress(const QString &address)
{
    const qsizetype at = address.lastIndexOf(u'@');
    if (address.isEmpty())
        return u"empty address"_s;
    if (at <= 0 || at == address.size() - 1)
        return u"\"%1\" is not an address (user@domain)"_s.arg(address);
    for (const QChar c : address) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f || c == u'<' || c == u'>' || c == u',' || c == u'"')
            return u"\"%1\" is not an address: only ASCII without spaces, quotes, commas or <>"_s.arg(address.simplified());
    }
    return std::nullopt;
}

QByteArray MailMessage::encodeSubject(const QString &subject)
{
    QString text = subject;
    text.replace(u'\r', u' ').replace(u'\n', u' ');
    if (isPlainHeaderText(text))
        return text.toLatin1();

    // Whole characters only in each word: a UTF-8 sequence is never split.
    QByteArray folded;
    QByteArray word;
    const auto flush = [&] {
        if (!folded.isEmpty())
            folded += "\r\n ";
        folded += encodedWord(word);
        word.clear();
    };
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray bytes = text.mid(i, length).toUtf8();
        if (word.size() + bytes.size() > (folded.isEmpty() ? FirstWordBytes : WordBytes))
            flush();
        word += bytes;
        i += length;
    }
    if (!word.isEmpty() || folded.isEmpty())
        flush();
    return folded;
}

QByteArray MailMessage::toWire() const
{
    const QByteArray messageId = '<' + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + '@' + domainOf(from) + '>';
    QByteArray wire;
    const QDateTime when = date.isValid() ? date : QDateTime::currentDateTime();
    wire += "Date: " + when.toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    wire += "From: " + from.toLatin1() + "\r\n";
    QByteArray toLine = "To: ";
    for (qsizetype i = 0; i < to.size(); ++i) {
        const QByteArray address = to.at(i).toLatin1();
        if (i > 0) {
            // Folded between addresses so that long lists keep short lines.
            const qsizetype lineStart = toLine.lastIndexOf('\n') + 1;
            toLine += toLine.size() - lineStart + 2 + address.size() > MaxLine ? ",\r\n " : ", ";
        }
        toLine += address;
    }
    wire += toLine + "\r\n";
    wire += "Message-ID: " + messageId + "\r\n";
    wire += "Subject: " + encodeSubject(subject) + "\r\n";
    wire += "MIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=UTF-8\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            // RFC 3834: no vacation replies to alarms.
            "Auto-Submitted: auto-generated\r\n"
            "\r\n";
    // Text travels with CRLF line ends (RFC 2046), whatever the caller used.
    QString text = body;
    text.replace(u"\r\n"_s, u"\n"_s).replace(u'\n', u"\r\n"_s);
    const QByteArray body64 = text.toUtf8().toBase64();
    for (qsizetype i = 0; i < body64.size(); i += 76)
        wire += body64.mid(i, 76) + "\r\n";
    return wire;
}

} // namespace kestrin
