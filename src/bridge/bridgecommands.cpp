/*
 * Client side of the ack, alarms and test-alarm commands: the arguments become a ControlRequest,
 * which is checked by ControlProtocol before the site's control socket is resolved and the request
 * exchanged. The answer goes to `out` and every refusal to `err`, with exit status 0 or Refused.
 * alarms prints one tab-separated line per alarm, with typed text escaped through TerminalText.
 */
#include "bridgecommands.h"

#include "controlclient.h"
#include "controlpath.h"
#include "terminaltext.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

namespace kestrin {

namespace {

// The exit status of every refusal, whether in the arguments, the path or the bridge's reply.
constexpr int Refused = 2;

void say(std::FILE *to, const QString &text)
{
    // A newline is added and the text is converted by qPrintable before writing.
    std::fputs(qPrintable(text + u'\n'), to);
}

QString local(const QString &iso)
{
    // The bridge's ISO time with milliseconds, shown in local time to the second.
    return QDateTime::fromString(iso, Qt::ISODateWithMs).toLocalTime().toString(Qt::ISODate);
}

QString celsius(const QJsonValue &v)
{
    // A value that is not a number, such as null or absent, prints as "-".
    return v.isDouble() ? QString::number(v.toDouble()) + QStringLiteral(" °C") : QStringLiteral("-");
}

} // namespace

bool BridgeCommands::isCommand(const QString &word)
{
    return word == QLatin1String("ack") || word == QLatin1String("alarms") || word == QLatin1String("test-alarm");
}

int BridgeCommands::run(const QString &command, const QStringList &arguments, const BridgeSettings &settings,
                        std::FILE *out, std::FILE *err)
{
    ControlRequest request;
    request.via = QStringLiteral("cli");
    if (command == QLatin1String("ack")) {
        request.kind = ControlRequest::Kind::Ack;
        bool comment = false;
        // "--comment TEXT" and "--comment=TEXT" are both taken, a later one replacing an earlier;
        // every other word is an alarm name, including a trailing "--comment" with nothing after
        // it.
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            if (arguments[i] == QLatin1String("--comment") && i + 1 < arguments.size()) {
                request.comment = arguments[++i];
                comment = true;
            } else if (arguments[i].startsWith(QLatin1String("--comment="))) {
                // Skips the ten characters of "--comment=".
                request.comment = arguments[i].mid(10);
                comment = true;
            } else {
                request.alarms << arguments[i];
            }
        }
        // A comment of only spaces counts as none.
        if (!comment || request.comment.trimmed().isEmpty()) {
            say(err, QStringLiteral("kestrin-bridge ack: give --comment TEXT, saying what was done"));
            return Refused;
        }
        if (request.alarms.isEmpty()) {
            say(err, QStringLiteral("kestrin-bridge ack: name the alarms: 1:high, 3:silent, stale, or all"));
            return Refused;
        }
    } else {
        // alarms and test-alarm take no arguments; anything else is test-alarm.
        request.kind = command == QLatin1String("alarms") ? ControlRequest::Kind::Alarms : ControlRequest::Kind::TestAlarm;
        if (!arguments.isEmpty()) {
            say(err, QStringLiteral("kestrin-bridge %1: unexpected %2").arg(command, arguments.first()));
            return Refused;
        }
    }
    // Checked locally before any connection is tried.
    if (const std::optional<QString> problem = ControlProtocol::problem(request)) {
        say(err, QStringLiteral("kestrin-bridge %1: %2").arg(command, *problem));
        return Refused;
    }
    const auto path = ControlPath::resolve(settings.site, settings.control, settings.controlGroup);
    if (const auto *why = std::get_if<QString>(&path)) {
        say(err, QStringLiteral("kestrin-bridge %1: %2").arg(command, *why));
        return Refused;
    }
    const ControlReply reply = ControlClient::exchange(std::get<ControlPath>(path).path(), settings.site, request);
    if (reply.status != ControlReply::Status::Ok) {
        say(err, QStringLiteral("kestrin-bridge %1: %2").arg(command, reply.error));
        return Refused;
    }
    const QJsonObject data = reply.data.toObject();
    if (request.kind == ControlRequest::Kind::Ack) {
        QStringList done;
        // The acknowledged alarm names are printed comma-separated, as the reply gives them.
        for (const QJsonValue v : data.value(QLatin1StringView("acknowledged")).toArray())
            done << v.toString();
        say(out, QStringLiteral("acknowledged: %1").arg(done.join(QStringLiteral(", "))));
    } else if (request.kind == ControlRequest::Kind::TestAlarm) {
        say(out, QStringLiteral("test alarm sent through every channel of site %1").arg(settings.site));
    } else {
        for (const QJsonValue v : data.value(QLatin1StringView("alarms")).toArray()) {
            const QJsonObject a = v.toObject();
            // Name, user and comment are typed text, so they are escaped before printing; the
            // other fields are printed as the reply gives them.
            const QString name = TerminalText::escaped(a.value(QLatin1StringView("name")).toString());
            // Fields are alarm, state with its acknowledgement, since, value and limit, separated
            // by tabs; a name and the acknowledgement's author, time and comment follow when
            // present.
            QString line = QStringLiteral("%1\t%2%3\tsince %4\tvalue %5\tlimit %6")
                               .arg(a.value(QLatin1StringView("alarm")).toString(),
                                    a.value(QLatin1StringView("state")).toString(),
                                    a.value(QLatin1StringView("acknowledged")).toBool() ? QStringLiteral(", acknowledged")
                                                                                       : QStringLiteral(", unacknowledged"),
                                    local(a.value(QLatin1StringView("since")).toString()),
                                    celsius(a.value(QLatin1StringView("value"))), celsius(a.value(QLatin1StringView("limit"))));
            if (!name.isEmpty())
                line += QStringLiteral("\t\"%1\"").arg(name);
            if (a.value(QLatin1StringView("acknowledged")).toBool())
                line += QStringLiteral("\tby %1 at %2: %3")
                            .arg(TerminalText::escaped(a.value(QLatin1StringView("user")).toString()),
                                 local(a.value(QLatin1StringView("acknowledged_at")).toString()),
                                 TerminalText::escaped(a.value(QLatin1StringView("comment")).toString()));
            say(out, line);
        }
    }
    return 0;
}

} // namespace kestrin
