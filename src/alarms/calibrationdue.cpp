/*
 * Keeps track, per sensor with a calibration date, of which notices have been told, and hands out
 * each notice at most once. restore() rebuilds the told set from the journal's calibration-due
 * lines at a start, and check() then compares today's local date with each due date, marking what
 * it returns as told. text() and environment() turn a notice into the stderr line and a command's
 * environment. Told entries are keyed by sensor, due date and stage, so a sensor given a new due
 * date starts afresh.
 */
#include "calibrationdue.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace kestrin {

CalibrationDue::CalibrationDue(const BridgeSettings &settings)
    : m_settings(settings)
{
}

QString CalibrationDue::stageName(Stage stage)
{
    return stage == Stage::Soon ? QStringLiteral("soon") : QStringLiteral("due");
}

void CalibrationDue::restore(QByteArrayView journal)
{
    // Each line gets a cheap substring test before the JSON parse; a line that is not a JSON
    // object parses to an empty object, whose event does not match, so it is skipped.
    for (const QByteArray &line : journal.toByteArray().split('\n')) {
        if (!line.contains("\"calibration-due\""))
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value(QLatin1StringView("event")).toString() != QLatin1String("calibration-due"))
            continue;
        // A due value that does not parse gives an invalid QDate; any stage text other than "due"
        // is taken as Soon.
        const QDate due = QDate::fromString(o.value(QLatin1StringView("due")).toString(), Qt::ISODate);
        const QString stage = o.value(QLatin1StringView("stage")).toString();
        m_told.insert({o.value(QLatin1StringView("sensor")).toInt(), due,
                       stage == stageName(Stage::Due) ? Stage::Due : Stage::Soon});
    }
}

std::vector<CalibrationDue::Notice> CalibrationDue::check(qint64 utc)
{
    // The date is taken in local time, so days turn at local midnight.
    const QDate today = QDateTime::fromSecsSinceEpoch(utc).date();
    std::vector<Notice> notices;
    for (const SensorSettings &s : m_settings.sensors) {
        if (!s.calibrationDue)
            continue;
        const QDate due = *s.calibrationDue;
        // Due 10 days ahead gives 10 (Soon), due today 0 (Due), due 3 days ago -3 (Due); more than
        // 30 days ahead is skipped.
        const qint64 left = today.daysTo(due);
        if (left > NoticeDays)
            continue;
        // The day's notice says all the earlier one would: once it is told,
        // the earlier one is not told late.
        const Stage stage = left <= 0 ? Stage::Due : Stage::Soon;
        // A told Due silences a later Soon for the same date, but a told Soon does not silence the
        // Due.
        if (m_told.contains({s.number, due, Stage::Due}) || m_told.contains({s.number, due, stage}))
            continue;
        // Marked as told before it is returned, so a second check on the same day returns nothing
        // for it.
        m_told.insert({s.number, due, stage});
        notices.push_back({s.number, s.name, due, stage, left});
    }
    return notices;
}

QString CalibrationDue::text(const Notice &n)
{
    QString who = QStringLiteral("sensor %1").arg(n.sensor);
    if (!n.name.isEmpty())
        who += QStringLiteral(" \"%1\"").arg(n.name);
    const QString date = n.due.toString(Qt::ISODate);
    // One day left reads "1 day", any other count "N days"; the overdue branch does the same with
    // -1.
    if (n.daysLeft > 0)
        return QStringLiteral("calibration due in %1 day%2: %3 is due for calibration on %4")
            .arg(n.daysLeft)
            .arg(n.daysLeft == 1 ? QString() : QStringLiteral("s"), who, date);
    if (n.daysLeft == 0)
        return QStringLiteral("calibration due today: %1 is due for calibration on %2").arg(who, date);
    return QStringLiteral("calibration overdue by %1 day%2: %3 was due for calibration on %4")
        .arg(-n.daysLeft)
        .arg(n.daysLeft == -1 ? QString() : QStringLiteral("s"), who, date);
}

QMap<QString, QString> CalibrationDue::environment(const Notice &n) const
{
    // A calibration notice has no reading, so KESTRIN_VALUE is always empty; KESTRIN_DUE gives the
    // date in ISO form.
    return {
        {QStringLiteral("KESTRIN_SITE"), m_settings.site},
        {QStringLiteral("KESTRIN_SENSOR"), QString::number(n.sensor)},
        {QStringLiteral("KESTRIN_NAME"), n.name},
        {QStringLiteral("KESTRIN_VALUE"), QString()},
        {QStringLiteral("KESTRIN_KIND"), QStringLiteral("calibration_due")},
        {QStringLiteral("KESTRIN_STATE"), stageName(n.stage)},
        {QStringLiteral("KESTRIN_DUE"), n.due.toString(Qt::ISODate)},
    };
}

} // namespace kestrin
