#pragma once

#include "journalchain.h"
#include "sitefile.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QProcessEnvironment>
#include <QString>

#include <optional>
#include <variant>

namespace kestrin {

// One line of the bridge's journal as the reports read it.
struct JournalEvent
{
    qint64 seq = 0;
    QString time;  // as the journal has it: UTC, ISO 8601 with ms and Z
    QDateTime utc; // the same, read
    QString event;
    QJsonObject members; // every member, for alarm, sensor, value, user...

    QString text(QLatin1StringView key) const;
    // A number member; nullopt when absent or null.
    std::optional<double> number(QLatin1StringView key) const;
};

// The journal's whole lines, in its order, and whether its chain holds. A
// half line at the end (the bridge writing, or killed mid-line) is left out.
struct JournalEvents
{
    QString path;
    QList<JournalEvent> events;
    JournalCheck check;

    // Where the bridge keeps the journal of a site: [bridge] journal, else
    // $XDG_STATE_HOME/Kestrin-3/<site>.journal (~/.local/state without it),
    // the site id as the bridge takes it; `given` (--journal) before both.
    // Empty when nothing names the site.
    static QString locate(const QString &given, const std::optional<SiteFile> &site, const QString &packageSite,
                          const QProcessEnvironment &environment);
    // "PATH: reason" when it cannot be read.
    static std::variant<JournalEvents, QString> read(const QString &path);
};

} // namespace kestrin
