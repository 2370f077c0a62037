#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace kestrin {

// What a client asks of the bridge: one JSON object on one line.
//   {"request":"alarms","via":"cli"}
//   {"request":"ack","alarms":["1:high","stale"],"comment":"door closed","via":"viewer"}
//   {"request":"test-alarm","via":"cli"}
// Who asks is never part of it: the server takes that from the kernel.
struct ControlRequest
{
    enum class Kind { Alarms, Ack, TestAlarm };

    Kind kind = Kind::Alarms;
    QStringList alarms; // ack: "N:kind", "stale" or "all"
    QString comment;    // ack: required, not blank
    QString via = QStringLiteral("cli"); // "cli" or "viewer", for the journal
};

// The bridge's answer, one JSON object on one line:
//   {"ok":true,"data":...}   or   {"ok":false,"error":"TEXT"}
struct ControlAnswer
{
    bool ok = false;
    QJsonValue data;
    QString error;

    static ControlAnswer success(QJsonValue data = {}) { return {true, std::move(data), {}}; }
    static ControlAnswer failure(QString error) { return {false, {}, std::move(error)}; }
};

class ControlProtocol final
{
public:
    // The longest comment, in bytes of UTF-8, whichever way it comes.
    static constexpr qsizetype MaxComment = 64 * 1024;
    // Longest line either side reads, newline included: a request with the
    // longest comment, each byte of it escaped (\u001b). A longer one drops
    // the connection, since nothing after it can be trusted to start a line.
    static constexpr qsizetype MaxLine = 8 * MaxComment;

    static QByteArray encode(const ControlRequest &request);
    static QByteArray encode(const ControlAnswer &answer);
    // The request, or why it is refused: bad JSON, unknown request, and what
    // problem() finds.
    static std::variant<ControlRequest, QString> decodeRequest(QByteArrayView line);
    static std::variant<ControlAnswer, QString> decodeAnswer(QByteArrayView line);

    // Why the bridge must not be asked this, or nothing.
    static std::optional<QString> problem(const ControlRequest &request);
    // A comment longer than MaxComment, or nothing.
    static std::optional<QString> tooLong(const QString &comment);
    // "3:high", "12:warn_low", "stale", "all".
    static bool isAlarmId(const QString &id);

    static QString name(ControlRequest::Kind kind);

    // A write to a peer that went away must not end the bridge or the viewer:
    // SIGPIPE is ignored for the process, as Qt does for its TCP sockets but
    // not always for local ones (QProcess gives children the default back).
    // The server and the client call it when made.
    static void ignoreBrokenPipes();
};

} // namespace kestrin
