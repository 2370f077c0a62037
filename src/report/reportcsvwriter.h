#pragma once

#include <QByteArray>
#include <QList>

namespace kestrin {

struct JournalEvent;
struct Report;

// The report for machines: RFC 4180, one row per period and sensor, "."
// as the decimal point, times in ISO 8601 with their UTC offset. Fields a
// period has no figure for are empty: min to mkt without records, the
// excursion fields for a sensor without limits. With --verify, a last line
// "# verified: ..." says whether the records hold to their seals.
class ReportCsvWriter final
{
public:
    static QByteArray header();
    static QByteArray write(const Report &report);
    // "2026-12-08T10:45:41+01:00"
    static QByteArray isoTime(qint64 utc, int offset);

    // The journal's events, one row each: seq, then the members the columns
    // name as the journal has them (time in UTC); a member an event does
    // not carry is an empty field.
    static QByteArray eventsHeader();
    static QByteArray events(const QList<JournalEvent> &events);
    // "# verified: ...": a last line that no spreadsheet takes for a row of
    // figures.
    static QByteArray verdictLine(const QString &verdict);
};

} // namespace kestrin
