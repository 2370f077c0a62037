/*
 * Turns a Report into CSV bytes. write() emits the header, then one row per period and per sensor,
 * with the fields appended in the header's order by the local helpers, and ends with an optional
 * verdict line. events() does the same for a list of journal events. Numbers go through
 * std::to_chars, so the decimal point is "." whatever the locale. Every line ends in CRLF.
 * isoTime() formats the period start, the minimum and maximum times and the moments inside the
 * verdict alike.
 */
#include "reportcsvwriter.h"

#include "csvfield.h"
#include "journalevents.h"
#include "report.h"

#include <charconv>
#include <cstdlib>

namespace kestrin {

namespace {

// Shortest text that reads back as the same float: 21.5f gives "21.5", not "21.500000".
void appendShortest(float value, QByteArray &out)
{
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr - buffer);
}

// Fixed notation with exactly `decimals` digits after the point, rounded: 12.3456 with 2 gives
// "12.35".
void appendFixed(double value, int decimals, QByteArray &out)
{
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    out.append(buffer, r.ptr - buffer);
}

// RFC 4180, and no formula for a spreadsheet to run (CsvField).
void appendText(const QString &text, QByteArray &out)
{
    out += CsvField::text(text);
}

// A number the journal holds as it holds it.
void appendNumber(const QString &text, QByteArray &out)
{
    // Goes in unquoted, as the journal wrote it, so its digits are neither reformatted nor
    // rounded.
    out += text.toUtf8();
}

} // namespace

QByteArray ReportCsvWriter::header()
{
    return "period_start,sensor,name,records,coverage_percent,min,min_time,max,max_time,mean,mkt,excursions,"
           "minutes_out_of_range,offset_applied,calibration_due,faults\r\n";
}

// Local wall time is utc + offset formatted as if it were UTC, then the offset follows: utc 0 with
// offset 3600 gives "1970-01-01T01:00:00+01:00".
QByteArray ReportCsvWriter::isoTime(qint64 utc, int offset)
{
    QByteArray out = QDateTime::fromSecsSinceEpoch(utc + offset, Qt::UTC)
                         .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
                         .toLatin1();
    // Hours and minutes come from the absolute value and the sign is written once: offset -5400
    // gives "-01:30".
    const int off = std::abs(offset);
    out += offset < 0 ? '-' : '+';
    out += QByteArray::number(off / 3600).rightJustified(2, '0') + ':'
        + QByteArray::number(off / 60 % 60).rightJustified(2, '0');
    return out;
}

QByteArray ReportCsvWriter::write(const Report &report)
{
    QByteArray out = header();
    for (const ReportPeriod &rp : report.periods) {
        const QByteArray start = isoTime(rp.period.startUtc, rp.startOffset);
        // Sensors are numbered from 1 in the second column, while `s` indexes from 0.
        for (int s = 0; s < report.sensors; ++s) {
            const SensorPeriod &f = rp.sensors[s];
            out += start + ',' + QByteArray::number(s + 1) + ',';
            appendText(report.sensorName(s), out);
            out += ',' + QByteArray::number(f.records) + ',';
            appendFixed(f.coveragePercent, 2, out);
            out += ',';
            // Five commas leave the six fields min to mkt empty; the comma after mkt is added
            // below for both branches.
            if (f.records > 0) {
                appendShortest(f.minimum, out);
                out += ',' + isoTime(f.minimumAt.utc, f.minimumAt.offset) + ',';
                appendShortest(f.maximum, out);
                out += ',' + isoTime(f.maximumAt.utc, f.maximumAt.offset) + ',';
                appendFixed(f.mean, 3, out);
                out += ',';
                appendFixed(f.mkt, 3, out);
            } else {
                out += ",,,,,";
            }
            out += ',';
            // Both excursion fields are filled only where the sensor has a limit; otherwise the
            // one comma leaves both empty.
            if (report.limits[s].any()) {
                out += QByteArray::number(f.excursions) + ',';
                appendFixed(f.minutesOutOfRange, 2, out);
            } else {
                out += ',';
            }
            out += ',';
            // The offset and due date come from the site file. A sensor without a site entry, or
            // without those values, leaves the fields empty but keeps the commas.
            const SiteFile::Sensor *known = report.siteSensor(s);
            if (known && known->calibration.offsetApplied())
                appendShortest(float(*known->calibration.offsetApplied()), out);
            out += ',';
            if (known && known->calibrationDue)
                out += known->calibrationDue->toString(Qt::ISODate).toLatin1();
            out += ',' + QByteArray::number(f.faults) + "\r\n";
        }
    }
    // Last, so that the header stays the first line for every reader.
    const QString verdict = report.source.verification.text(
        [](const Moment &m) { return QString::fromLatin1(isoTime(m.utc, m.offset)); },
        [](qint64 n) { return QString::number(n); });
    // Without a verdict, the file is only the header and the rows.
    if (!verdict.isEmpty())
        out += verdictLine(QStringLiteral("verified: ") + verdict);
    return out;
}

QByteArray ReportCsvWriter::verdictLine(const QString &verdict)
{
    // simplified() turns line breaks and runs of whitespace into single spaces, so the verdict
    // stays on one line.
    return "# " + verdict.simplified().toUtf8() + "\r\n";
}

QByteArray ReportCsvWriter::eventsHeader()
{
    return "seq,time,event,alarm,sensor,name,kind,value,limit,user,via,comment\r\n";
}

QByteArray ReportCsvWriter::events(const QList<JournalEvent> &events)
{
    // The column order after seq, time and event, matching eventsHeader().
    static constexpr QLatin1StringView columns[] = {
        QLatin1StringView("alarm"), QLatin1StringView("sensor"), QLatin1StringView("name"),
        QLatin1StringView("kind"),  QLatin1StringView("value"),  QLatin1StringView("limit"),
        QLatin1StringView("user"),  QLatin1StringView("via"),    QLatin1StringView("comment")};
    QByteArray out = eventsHeader();
    for (const JournalEvent &e : events) {
        out += QByteArray::number(e.seq) + ',';
        appendText(e.time, out);
        out += ',';
        appendText(e.event, out);
        for (const QLatin1StringView column : columns) {
            out += ',';
            const QString field = e.text(column);
            // A member whose value is a number goes in as its text, unquoted. Anything else,
            // including a missing member, goes through CsvField as text.
            if (e.members.value(column).isDouble())
                appendNumber(field, out);
            else
                appendText(field, out);
        }
        out += "\r\n";
    }
    return out;
}

} // namespace kestrin
