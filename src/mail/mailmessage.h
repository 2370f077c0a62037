#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrin {

// One e-mail as RFC 5322 puts it on the wire: the caller gives the words, this
// gives the form. Addresses are bare (alice@lab-a.example) and ASCII; the
// subject and the body are any Unicode text.
struct MailMessage
{
    QString from;
    QStringList to;
    QString subject;
    QString body;
    QDateTime date; // the Date header, with this moment's offset from UTC

    // The reason when an address cannot go into a header or an envelope
    // (empty, not user@domain, not ASCII, spaces or line breaks in it).
    static std::optional<QString> checkAddress(const QString &address);

    // Headers and body with CRLF line ends. The subject is kept as it is when
    // it is short printable ASCII, otherwise UTF-8 encoded words (RFC 2047)
    // folded to lines of at most 78 characters; the body is UTF-8 in base64.
    // Each call makes a new Message-ID in the sender's domain.
    QByteArray toWire() const;

    // The Subject header's value as toWire() writes it, folding included.
    static QByteArray encodeSubject(const QString &subject);
};

} // namespace kestrin
