// What each sensor's page of a report says: its figures, calibration,
// alarms and actions, excursions, flat runs and gaps, as lines that
// reportpainter.cpp measures, lays out on pages and paints.
#include "reportpainter.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace kestrin {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("Report", text);
}

} // namespace

ReportPainter::Section ReportPainter::section(int period, int sensor) const
{
    Section s{period, sensor, {}};
    const ReportPeriod &rp = m_report.periods[period];
    const SensorPeriod &f = rp.sensors[sensor];
    const Limits &limits = m_report.limits[sensor];
    const int usual = rp.startOffset;
    // Appends a label and value line, which paintPage() shows with the label in 30 % of the width.
    auto figure = [&](const QString &label, const QString &value) { s.lines.append({Line::Figure, {label, value}}); };
    qsizetype titles = -1;
    // Starts a table: a blank Note line for space, the title, then the column titles. `titles`
    // keeps the index of the column titles, so row() must be called after table() for its rows to
    // point at them.
    auto table = [&](const QString &title, const QStringList &columnTitles) {
        s.lines.append(Line{Line::Note, {}});
        s.lines.append({Line::Heading, {title}});
        s.lines.append({Line::Heading, columnTitles});
        titles = s.lines.size() - 1;
    };
    auto row = [&](const QStringList &cells) { s.lines.append({Line::Row, cells, titles}); };
    // Times given only in UTC get the offset the report's zone had at that moment.
    const PeriodSplitter clock(QTimeZone(m_report.zone.toUtf8()), Qt::Monday);
    auto moment = [&](qint64 utc) { return Moment{utc, clock.offsetAt(utc)}; };

    figure(tr("Records"), m_text.count(f.records));
    figure(tr("Faults"), f.faults == 0 ? m_text.count(0)
                                       : tr("%1, left out of every figure (power-on 85 °C, beyond -55 to 125 °C)")
                                             .arg(m_text.count(f.faults)));
    figure(tr("Coverage"), m_text.number(f.coveragePercent, 2) + QStringLiteral(" %"));
    // The least coverage asked for, in the locale's shortest form, so 95 is not shown as 95.00.
    const QString least = m_text.locale().toString(m_report.minCoveragePercent, 'g', QLocale::FloatingPointShortest);
    for (const auto &[date, percent] : f.lowCoverageDays)
        s.lines.append({Line::Warning, {tr("Coverage on %1 is %2 %, below the %3 % asked for.")
                                            .arg(m_text.date(date), m_text.number(percent, 2), least)}});
    calibration(s, sensor, rp.period);
    // Why a period is not covered in full.
    if (!rp.gaps.isEmpty()) {
        qint64 missing = 0;
        for (const LogSeries::Gap &g : rp.gaps)
            missing += std::min(g.to, rp.period.endUtc) - std::max(g.from, rp.period.startUtc);
        figure(tr("Gaps"), tr("%1, without records for %2").arg(m_text.count(rp.gaps.size()), m_text.duration(missing)));
    }
    // Where the computer's clock was put back, the records' times go back:
    // some times of the day come twice, and a figure's time can be either.
    if (!rp.clockSteps.isEmpty())
        s.lines.append({Line::Warning,
                        {rp.clockSteps.size() == 1 ? tr("The clock was set back: some times come twice, see below.")
                                                   : tr("The clock was set back %1 times: some times come twice, see below.")
                                                         .arg(rp.clockSteps.size())}});
    for (const LogSeries::Stretch &st : rp.stretches)
        figure(tr("Readings per record"), tr("%1 from %2 (line %3), %4 before")
                                              .arg(m_text.count(st.change.readings))
                                              .arg(m_text.dateTime(moment(st.utc), usual))
                                              .arg(st.change.line)
                                              .arg(m_text.count(st.change.readingsBefore)));
    // Named only when the first record falls strictly inside the period. A log that starts at or
    // before the period's start says nothing here.
    if (m_report.firstRecord.utc > rp.period.startUtc && m_report.firstRecord.utc < rp.period.endUtc)
        figure(tr("The log starts"), m_text.dateTime(m_report.firstRecord, usual));
    // Named only when the last record is in the period and earlier than its final second (endUtc -
    // 1).
    if (m_report.lastRecord.utc >= rp.period.startUtc && m_report.lastRecord.utc < rp.period.endUtc - 1)
        figure(tr("The log ends"), m_text.dateTime(m_report.lastRecord, usual));
    if (f.records == 0) {
        s.lines.append({Line::Warning, {tr("No records in this period.")}});
    } else {
        figure(tr("Minimum"), tr("%1 at %2").arg(m_text.temperature(f.minimum), m_text.dateTime(f.minimumAt, usual)));
        figure(tr("Maximum"), tr("%1 at %2").arg(m_text.temperature(f.maximum), m_text.dateTime(f.maximumAt, usual)));
        figure(tr("Mean"), m_text.temperature(f.mean, 2));
        figure(tr("Mean kinetic temperature"),
               tr("%1 (ΔH = %2 kJ/mol)").arg(m_text.temperature(f.mkt, 2), m_text.number(83.144, 3)));
    }
    // Without limits, the text says whether there was no site file at all or the file gives no
    // limits.
    if (!limits.any()) {
        figure(tr("Allowed range"), !m_report.site ? tr("none: no site file") : tr("none in the site file"));
    } else {
        QString range;
        if (limits.low && limits.high)
            range = tr("%1 to %2").arg(m_text.limit(*limits.low), m_text.limit(*limits.high));
        else if (limits.low)
            range = tr("from %1").arg(m_text.limit(*limits.low));
        else
            range = tr("up to %1").arg(m_text.limit(*limits.high));
        figure(tr("Allowed range"), range);
        figure(tr("Excursions"), tr("%1 (%2 minutes out of range)")
                                     .arg(m_text.count(f.excursions), m_text.number(f.minutesOutOfRange, 2)));
    }
    figure(tr("Flat runs"), f.flatRuns.isEmpty() ? m_text.count(0)
                                                 : tr("%1: a value unchanged for an hour or more is no measurement")
                                                       .arg(m_text.count(f.flatRuns.size())));

    if (m_report.alarms.asked)
        alarmLines(s, period, sensor);
    if (limits.any() && f.excursions > 0) {
        // Six columns; the last, untitled, says how the excursion ended.
        table(tr("Excursions in detail"), {tr("Start"), tr("End"), tr("Duration"), tr("Peak"), tr("In period"), {}});
        for (qsizetype k = 0; k < f.excursionIndexes.size(); ++k) {
            // excursionIndexes picks this period's excursions from the sensor's list, and
            // excursionMinutes[k] gives the minutes of the k-th one that fall in the period.
            const Excursion &e = m_report.excursions[sensor][f.excursionIndexes[k]];
            QString how;
            // Any other way of ending leaves the last cell empty.
            if (e.how == Excursion::End::Gap)
                how = tr("a gap ends it");
            else if (e.how == Excursion::End::LogEnd)
                how = tr("open at the log's end");
            row({m_text.dateTime({e.start, e.startOffset}, usual), m_text.dateTime({e.end, e.endOffset}, usual),
                 m_text.duration(e.seconds()), m_text.temperature(e.peak),
                 tr("%1 min").arg(m_text.number(f.excursionMinutes[k], 2)), how});
        }
    }
    if (!f.flatRuns.isEmpty()) {
        // The fifth column is left empty and the sixth marks a run still open at the log's end.
        table(tr("Flat runs in detail"), {tr("From"), tr("To"), tr("Duration"), tr("Value"), {}, {}});
        for (const LogSeries::FlatRun &run : f.flatRuns)
            row({m_text.dateTime(moment(run.from), usual), m_text.dateTime(moment(run.to), usual),
                 m_text.duration(run.to - run.from), m_text.temperature(run.value), {},
                 run.open ? tr("open at the log's end") : QString()});
    }
    if (!rp.clockSteps.isEmpty()) {
        table(tr("Clock set back: the times go back"), {tr("Last record before"), tr("First record after"), tr("Back by")});
        for (const LogSeries::ClockStep &c : rp.clockSteps)
            row({m_text.dateTime(moment(c.from), usual), m_text.dateTime(moment(c.to), usual), m_text.duration(c.back())});
    }
    if (!rp.gaps.isEmpty()) {
        table(tr("Gaps in detail: no records"), {tr("Last record before"), tr("First record after"), tr("Duration")});
        for (const LogSeries::Gap &g : rp.gaps)
            row({m_text.dateTime(moment(g.from), usual), m_text.dateTime(moment(g.to), usual), m_text.duration(g.to - g.from)});
    }
    return s;
}

// The alarms and warnings of the sensor (and of the whole site) whose life
// meets the period, what was done, and the alarm tests.
void ReportPainter::alarmLines(Section &s, int period, int sensor) const
{
    const ReportPeriod &rp = m_report.periods[period];
    const AlarmHistory &history = m_report.alarms;
    const PeriodSplitter clock(QTimeZone(m_report.zone.toUtf8()), Qt::Monday);
    auto when = [&](const QDateTime &t) {
        const qint64 utc = t.toSecsSinceEpoch();
        return m_text.dateTime(Moment{utc, clock.offsetAt(utc)}, rp.startOffset);
    };
    // The period's bounds as UTC date-times, to compare with the journal's date-times.
    const QDateTime start = QDateTime::fromSecsSinceEpoch(rp.period.startUtc, Qt::UTC);
    const QDateTime end = QDateTime::fromSecsSinceEpoch(rp.period.endUtc, Qt::UTC);
    s.lines.append(Line{Line::Note, {}});
    s.lines.append({Line::Heading, {tr("Alarms and actions")}});
    if (!history.problem.isEmpty())
        s.lines.append({Line::Warning, {tr("Journal %1: %2").arg(QFileInfo(history.journal).fileName(), history.problem)}});
    if (!history.unverified.isEmpty())
        s.lines.append({Line::Warning, {tr("Taken from a journal that does not verify (%1): %2.")
                                            .arg(QFileInfo(history.journal).fileName(), history.unverified)}});
    QList<const AlarmEntry *> shown;
    for (const AlarmEntry &a : history.alarms) {
        const QDateTime settled = a.settled();
        // An entry's sensor counts from 1; 0 means the whole site. An alarm is shown when it was
        // raised before the period ends and either is not settled or was settled at or after the
        // period's start.
        if ((a.sensor == sensor + 1 || a.sensor == 0) && a.raised < end && (!settled.isValid() || settled >= start))
            shown.append(&a);
    }
    // Warnings need no acknowledgement, so only alarms count as unanswered.
    const qsizetype unanswered = std::count_if(shown.begin(), shown.end(), [](const AlarmEntry *a) {
        return !a->warning() && !a->acknowledged.isValid();
    });
    if (unanswered > 0)
        s.lines.append({Line::Warning, {tr("Not acknowledged: %1 of these alarms").arg(m_text.count(unanswered))}});
    if (shown.isEmpty()) {
        s.lines.append({Line::Figure, {tr("Alarms and warnings"), tr("none in this period")}});
    } else {
        s.lines.append({Line::Heading, {tr("Alarm"), tr("Raised"), tr("Value"), tr("Acknowledged"),
                                        tr("Minutes to acknowledge"), tr("Comment"), tr("Cleared")}});
        const qsizetype titles = s.lines.size() - 1;
        static const QHash<QString, const char *> kinds{
            {QStringLiteral("low"), "low alarm"},       {QStringLiteral("high"), "high alarm"},
            {QStringLiteral("silent"), "sensor silent"}, {QStringLiteral("stale"), "log stale"},
            {QStringLiteral("warn_low"), "low warning"}, {QStringLiteral("warn_high"), "high warning"}};
        for (const AlarmEntry *a : std::as_const(shown)) {
            // A known kind is translated from its stored text; an unknown kind is shown as it
            // stands.
            QString what = kinds.contains(a->kind) ? tr(kinds.value(a->kind)) : a->kind;
            if (a->escalated)
                what = tr("%1, escalated").arg(what);
            QString value = a->value ? m_text.temperature(float(*a->value)) : QString();
            // With a limit but no value, the cell starts with the comma.
            if (a->limit)
                value = tr("%1, limit\u00a0%2").arg(value, m_text.limit(*a->limit));
            // Stays "NOT ACKNOWLEDGED" unless the entry is a warning or has an acknowledgement
            // time; minutes and comment are empty then.
            QString acknowledged = tr("NOT\u00a0ACKNOWLEDGED"), minutes, comment;
            if (a->warning()) {
                acknowledged = tr("needs none");
            } else if (a->acknowledged.isValid()) {
                acknowledged = tr("%1 by\u00a0%2").arg(when(a->acknowledged), a->user);
                // Shown with one decimal: raised at 10:00:00 and acknowledged at 10:04:30 gives
                // 4.5.
                minutes = m_text.number(double(a->raised.msecsTo(a->acknowledged)) / 60000.0, 1);
                // Whole, its own line breaks kept.
                comment = a->comment;
                comment.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
                // measure() splits cells on QChar::LineSeparator to size columns, and the layout
                // breaks there, so the comment keeps its lines.
                comment.replace(u'\n', QChar::LineSeparator);
            }
            s.lines.append({Line::Row,
                            {what, when(a->raised), value, acknowledged, minutes, comment,
                             a->cleared.isValid() ? when(a->cleared) : tr("still open")},
                            titles});
        }
    }
    QList<const AlarmTest *> tests;
    // A test counts when its time is at or after the period's start and before its end.
    for (const AlarmTest &t : history.tests)
        if (t.time >= start && t.time < end)
            tests.append(&t);
    if (tests.isEmpty()) {
        s.lines.append({Line::Figure, {tr("Alarm tests"), tr("none in this period")}});
        return;
    }
    s.lines.append({Line::Heading, {tr("Alarm test"), tr("By"), tr("From")}});
    const qsizetype titles = s.lines.size() - 1;
    for (const AlarmTest *t : std::as_const(tests))
        s.lines.append({Line::Row, {when(t->time), t->user, t->via}, titles});
}

void ReportPainter::calibration(Section &s, int sensor, const Period &period) const
{
    const SiteFile::Sensor *known = m_report.siteSensor(sensor);
    // A sensor without a site entry has no calibration lines.
    if (!known)
        return;
    auto figure = [&](const QString &label, const QString &value) { s.lines.append({Line::Figure, {label, value}}); };
    const Calibration &c = known->calibration;
    figure(tr("Calibration"), c.isNone() ? tr("none: the readings as logged")
                                         : tr("%1, applied to every figure").arg(c.text(m_text.locale())));
    if (!known->certificate.isEmpty())
        figure(tr("Certificate"), known->certificate);
    if (known->calibrated)
        figure(tr("Calibrated"), m_text.date(*known->calibrated));
    if (!known->calibrationDue)
        return;
    figure(tr("Calibration due"), m_text.date(*known->calibrationDue));
    // Overdue during the period: on its last day at the latest.
    const qint64 overdue = known->calibrationDue->daysTo(period.last);
    if (overdue > 0)
        s.lines.append({Line::Warning, {(overdue == 1 ? tr("Calibration overdue: due %1, %2 day overdue on %3.")
                                                      : tr("Calibration overdue: due %1, %2 days overdue on %3."))
                                            .arg(m_text.date(*known->calibrationDue), m_text.count(overdue),
                                                 m_text.date(period.last))}});
}

} // namespace kestrin
