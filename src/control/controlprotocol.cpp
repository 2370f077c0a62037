/*
 * Encodes and decodes control messages as one compact JSON object per newline-ended line, and
 * checks requests. A request holds "request" and "via", and for ack also "alarms" and "comment";
 * an answer holds "ok" plus either "data" or "error". decodeRequest() ends with the same problem()
 * check the client runs before sending, so both ends refuse the same requests. ignoreBrokenPipes()
 * holds the SIGPIPE setting the client uses.
 */
#include "controlprotocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <csignal>

using namespace Qt::StringLiterals;

namespace kestrin {

namespace {

constexpr std::pair<ControlRequest::Kind, QLatin1StringView> kindNames[] = {
    {ControlRequest::Kind::Alarms, "alarms"_L1},
    {ControlRequest::Kind::Ack, "ack"_L1},
    {ControlRequest::Kind::TestAlarm, "test-alarm"_L1},
};

QByteArray line(const QJsonObject &object)
{
    // Compact JSON contains no newline, so the appended '\n' is the only one and marks the end of
    // the message.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::variant<QJsonObject, QString> object(QByteArrayView line)
{
    QJsonParseError error;
    // Trimmed, so a trailing "\r" or spaces do not break parsing.
    const QJsonDocument document = QJsonDocument::fromJson(line.trimmed().toByteArray(), &error);
    if (error.error != QJsonParseError::NoError)
        return u"not JSON: %1"_s.arg(error.errorString());
    if (!document.isObject())
        return u"not a JSON object"_s;
    return document.object();
}

} // namespace

QString ControlProtocol::name(ControlRequest::Kind kind)
{
    // A kind missing from the table gives an empty name, which decodeRequest() would report as
    // unknown.
    for (const auto &[k, n] : kindNames)
        if (k == kind)
            return n;
    return {};
}

QByteArray ControlProtocol::encode(const ControlRequest &request)
{
    // "via" is always sent; "alarms" and "comment" are sent only for ack.
    QJsonObject object{{u"request"_s, name(request.kind)}, {u"via"_s, request.via}};
    if (request.kind == ControlRequest::Kind::Ack) {
        object.insert(u"alarms"_s, QJsonArray::fromStringList(request.alarms));
        object.insert(u"comment"_s, request.comment);
    }
    return line(object);
}

QByteArray ControlProtocol::encode(const ControlAnswer &answer)
{
    QJsonObject object{{u"ok"_s, answer.ok}};
    if (answer.ok)
        object.insert(u"data"_s, answer.data);
    else
        object.insert(u"error"_s, answer.error);
    return line(object);
}

std::variant<ControlRequest, QString> ControlProtocol::decodeRequest(QByteArrayView text)
{
    const auto parsed = object(text);
    if (const auto *error = std::get_if<QString>(&parsed))
        return *error;
    const QJsonObject &json = std::get<QJsonObject>(parsed);
    ControlRequest request;
    // A missing or non-string "request" reads as empty and is reported as unknown "".
    const QString kind = json.value("request"_L1).toString();
    const auto *known = std::find_if(std::begin(kindNames), std::end(kindNames),
                                     [&](const auto &entry) { return entry.second == kind; });
    if (known == std::end(kindNames))
        return u"unknown request \"%1\"; known: alarms, ack, test-alarm"_s.arg(kind);
    request.kind = known->first;
    // Without "via", the default is kept; a non-string "via" reads as empty, which problem()
    // refuses.
    if (json.contains("via"_L1))
        request.via = json.value("via"_L1).toString();
    if (request.kind == ControlRequest::Kind::Ack) {
        const QJsonValue alarms = json.value("alarms"_L1);
        const QJsonValue comment = json.value("comment"_L1);
        // An ack needs both fields with the right types; an empty list passes here and is refused
        // by problem().
        if (!alarms.isArray() || !comment.isString())
            return u"ack needs \"alarms\", a list, and \"comment\", a text"_s;
        for (const QJsonValue &alarm : alarms.toArray()) {
            if (!alarm.isString())
                return u"each of \"alarms\" is a text such as \"1:high\""_s;
            request.alarms.append(alarm.toString());
        }
        request.comment = comment.toString();
    }
    if (auto problem = ControlProtocol::problem(request))
        return *problem;
    return request;
}

std::variant<ControlAnswer, QString> ControlProtocol::decodeAnswer(QByteArrayView text)
{
    const auto parsed = object(text);
    if (const auto *error = std::get_if<QString>(&parsed))
        return u"the bridge answered what is %1"_s.arg(*error);
    const QJsonObject &json = std::get<QJsonObject>(parsed);
    // "ok" must be a JSON boolean: "ok": 1 or "ok": "true" is reported as missing.
    if (!json.value("ok"_L1).isBool())
        return u"the bridge answered without \"ok\""_s;
    if (json.value("ok"_L1).toBool())
        return ControlAnswer::success(json.value("data"_L1));
    const QString error = json.value("error"_L1).toString();
    // A failure with no error text gets a stock message, so the reply always says something.
    return ControlAnswer::failure(error.isEmpty() ? u"the bridge refused without saying why"_s : error);
}

bool ControlProtocol::isAlarmId(const QString &id)
{
    // A number from 1 to 999999 with no leading zero, then a colon and a lowercase kind, or
    // exactly "stale" or "all". "1:high" matches; "01:high", "1:HIGH" and "all:high" do not.
    static const QRegularExpression pattern(u"^(?:[1-9][0-9]{0,5}:(?:low|high|silent|warn_low|warn_high)|stale|all)$"_s);
    return pattern.match(id).hasMatch();
}

std::optional<QString> ControlProtocol::problem(const ControlRequest &request)
{
    // "via" is checked for every kind, not only for ack.
    if (request.via != "cli"_L1 && request.via != "viewer"_L1)
        return u"unknown \"via\" \"%1\"; known: cli, viewer"_s.arg(request.via);
    if (request.kind != ControlRequest::Kind::Ack)
        return std::nullopt;
    if (request.alarms.isEmpty())
        return u"name the alarms to acknowledge: N:kind (1:high, 3:silent), stale, or all"_s;
    for (const QString &id : request.alarms)
        if (!isAlarmId(id))
            return u"\"%1\" is not an alarm: name one as N:kind with a kind of low, high, silent, warn_low or "
                   "warn_high (1:high, 3:silent), or stale, or all"_s.arg(id);
    // A comment of only whitespace counts as none.
    if (request.comment.trimmed().isEmpty())
        return u"a comment is required: say what was done"_s;
    return tooLong(request.comment);
}

std::optional<QString> ControlProtocol::tooLong(const QString &comment)
{
    // Each UTF-16 unit is at most 3 bytes of UTF-8: most comments are not counted.
    if (comment.size() * 3 <= MaxComment)
        return std::nullopt;
    // Encodes only when 3 × length could pass the limit. With a limit of 300, a 100-unit comment
    // skips encoding; 150 ASCII units encode to 150 bytes and pass.
    const qsizetype bytes = comment.toUtf8().size();
    if (bytes <= MaxComment)
        return std::nullopt;
    return u"the comment is %1 bytes long, more than the %2 a comment may have"_s.arg(bytes).arg(MaxComment);
}

void ControlProtocol::ignoreBrokenPipes()
{
    // SIGPIPE is ignored for the whole process, so writing to a closed socket returns an error
    // instead of ending the process.
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

} // namespace kestrin
