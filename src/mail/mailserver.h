#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kestrin {

// Where and how mail is handed over. smtp://host[:port] (port 25 unless
// given; submission is 587) upgrades with STARTTLS; smtps://host[:port] (465)
// speaks TLS from the start. With a login, an smtp:// server that does
// not offer STARTTLS is refused rather than sent the password in clear;
// without one, STARTTLS is used when offered (a local relay may have none).
struct MailServer
{
    QByteArray url;
    QString from;       // the envelope sender and the From header
    QString username;   // empty: no login
    QByteArray password;
    QString caFile;     // empty: the system's trusted certificates

    // The reason when these settings cannot send anything.
    std::optional<QString> check() const;
    bool hasLogin() const { return !username.isEmpty(); }
};

} // namespace kestrin
