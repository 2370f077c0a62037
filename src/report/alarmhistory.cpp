#include "alarmhistory.h"

#include "journalevents.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace kestrin {

QDateTime AlarmEntry::settled() const
{
    if (!cleared.isValid() || (warning() ? false : !acknowledged.isValid()))
        return {};
    return std::max(cleared, acknowledged);
}

AlarmHistory AlarmHistory::from(const JournalEvents &journal)
{
    AlarmHistory history;
    history.asked = true;
    history.journal = journal.path;
    if (!journal.check.intact())
        history.problem = u"the journal's chain does not hold from line %1 (%2)"_s.arg(journal.check.firstBadLine)
                              .arg(journal.check.problem);
    QHash<QString, qsizetype> latest; // alarm id -> its latest entry
    QHash<qint64, qsizetype> raisedAt; // seq of a raised event -> its entry
    // The entry an event is about: the one whose raise it names by seq; in
    // a journal from before raised_seq, for an acknowledgement the oldest
    // of the id that none answered yet (the bridge answers them oldest
    // first, one event each), else the latest of the id.
    auto about = [&](const JournalEvent &e, const QString &id) -> AlarmEntry * {
        if (const auto seq = e.number("raised_seq"_L1))
            return raisedAt.contains(qint64(*seq)) ? &history.alarms[raisedAt.value(qint64(*seq))] : nullptr;
        if (e.event == u"acknowledged")
            for (AlarmEntry &a : history.alarms)
                if (a.alarm == id && !a.acknowledged.isValid())
                    return &a;
        return latest.contains(id) ? &history.alarms[latest.value(id)] : nullptr;
    };
    for (const JournalEvent &e : journal.events) {
        const QString id = e.text("alarm"_L1);
        if (e.event == u"test") {
            history.tests.append({e.utc, e.text("user"_L1), e.text("via"_L1)});
        } else if (e.event == u"raised" || e.event == u"warning") {
            AlarmEntry a;
            a.alarm = id;
            a.kind = e.text("kind"_L1);
            a.sensor = int(e.number("sensor"_L1).value_or(0));
            a.raised = e.utc;
            a.value = e.number("value"_L1);
            a.limit = e.number("limit"_L1);
            latest.insert(id, history.alarms.size());
            raisedAt.insert(e.seq, history.alarms.size());
            history.alarms.append(a);
        } else if (AlarmEntry *entry = about(e, id)) {
            AlarmEntry &a = *entry;
            if (e.event == u"acknowledged" && !a.acknowledged.isValid()) {
                a.acknowledged = e.utc;
                a.user = e.text("user"_L1);
                a.via = e.text("via"_L1);
                a.comment = e.text("comment"_L1);
            } else if ((e.event == u"cleared" || e.event == u"warning-cleared") && !a.cleared.isValid()) {
                a.cleared = e.utc;
            } else if (e.event == u"escalated") {
                a.escalated = true;
            }
        }
    }
    return history;
}

} // namespace kestrin
