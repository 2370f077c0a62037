/*
 * Reads the bridge's journal of JSON lines into JournalEvent records and works out where that
 * journal lives. read() first runs JournalChain::check over the whole file and then parses only
 * bytes up to check.wholeBytes. Each event keeps all its JSON members, and text() and number()
 * read them by key.
 */
#include "journalevents.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace kestrin {

QString JournalEvent::text(QLatin1StringView key) const
{
    const QJsonValue v = members.value(key);
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::fromLatin1(QByteArray::number(v.toDouble(), 'g', QLocale::FloatingPointShortest));
    if (v.isBool())
        return v.toBool() ? u"true"_s : u"false"_s;
    return {};
}

std::optional<double> JournalEvent::number(QLatin1StringView key) const
{
    const QJsonValue v = members.value(key);
    // A missing member, null, a string or a bool all give nullopt; only JSON numbers count.
    return v.isDouble() ? std::optional(v.toDouble()) : std::nullopt;
}

QString JournalEvents::locate(const QString &given, const std::optional<SiteFile> &site, const QString &packageSite,
                              const QProcessEnvironment &environment)
{
    // The order of precedence is the given path, then the site file's [bridge] journal, then the
    // state folder.
    if (!given.isEmpty())
        return given;
    if (!site)
        return {};
    if (!site->bridge.journal.isEmpty())
        return site->bridge.journal;
    QString state = environment.value(u"XDG_STATE_HOME"_s);
    // A relative XDG_STATE_HOME is ignored, as for an unset one.
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = environment.value(u"HOME"_s) + u"/.local/state"_s;
    return state + u"/Kestrin-3/"_s + site->bridgeSiteId(packageSite) + u".journal"_s;
}

std::variant<JournalEvents, QString> JournalEvents::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return u"%1: %2"_s.arg(QDir::toNativeSeparators(path), file.errorString());
    const QByteArray bytes = file.readAll();
    JournalEvents journal;
    journal.path = path;
    journal.check = JournalChain::check(bytes);
    qsizetype start = 0;
    while (start < journal.check.wholeBytes) {
        const qsizetype end = bytes.indexOf('\n', start);
        const QJsonDocument line = QJsonDocument::fromJson(bytes.mid(start, end - start));
        start = end + 1;
        // A line that is no JSON object is what the chain check names.
        if (!line.isObject())
            continue;
        JournalEvent e;
        e.members = line.object();
        // seq is read as a double; a missing or non-numeric seq gives 0.
        e.seq = qint64(e.members.value("seq"_L1).toDouble());
        e.time = e.members.value("time"_L1).toString();
        // A time that does not parse leaves `utc` invalid; the event is still kept.
        e.utc = QDateTime::fromString(e.time, Qt::ISODateWithMs);
        e.event = e.members.value("event"_L1).toString();
        journal.events.append(std::move(e));
    }
    return journal;
}

} // namespace kestrin
