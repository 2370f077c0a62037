#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace kestrin {

struct JournalEvents;

// One alarm or warning from its raise to its clear, with who answered it.
struct AlarmEntry
{
    QString alarm; // "3:high", "stale"
    QString kind;  // low, high, silent, stale, warn_low, warn_high
    int sensor = 0; // 0: the whole site (stale)
    QDateTime raised, acknowledged, cleared; // invalid: not (yet)
    std::optional<double> value, limit;
    QString user, via, comment;
    bool escalated = false;

    bool warning() const { return kind.startsWith(QLatin1String("warn_")); }
    // When it last mattered: its clear, or its acknowledgement after it.
    QDateTime settled() const;
};

struct AlarmTest
{
    QDateTime time;
    QString user, via;
};

// What the journal says of a site's alarms, for the reports. A raise after
// the same alarm cleared is a new alarm.
struct AlarmHistory
{
    bool asked = false; // a journal was named or found for the site
    QString journal;
    QString problem;    // why it could not be read, or where its chain breaks
    // Why the journal does not verify (a changed line, a key not pinned);
    // empty when it does or was not checked.
    QString unverified;
    QList<AlarmEntry> alarms;
    QList<AlarmTest> tests;

    static AlarmHistory from(const JournalEvents &journal);
};

} // namespace kestrin
