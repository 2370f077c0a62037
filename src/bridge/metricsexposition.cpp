/*
 * Turns one bridge snapshot, with the MQTT and remote-write status beside it, into a Prometheus
 * scrape body in either the classic text format or OpenMetrics, and picks between the two from an
 * HTTP Accept header. The local Writer appends everything to one buffer that render owns. For each
 * metric, render first writes a family header and then its samples, and it closes with
 * Writer::end. Some families appear only when the snapshot says their feature is on or their value
 * is known. The format decides how family names and types are spelled, whether units are given and
 * whether the body ends with an EOF line.
 */
#include "metricsexposition.h"

#include "numberformat.h"

#include <QLocale>

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace kestrin {

namespace {

using Label = std::pair<const char *, QString>;

// Holds a reference to the caller's buffer, so that buffer must outlive the Writer; render keeps
// both on its own stack.
class Writer
{
public:
    Writer(MetricsExposition::Format format, QByteArray &out)
        : m_openMetrics(format == MetricsExposition::Format::OpenMetrics)
        , m_out(out)
    {
    }

    // `type` is gauge, counter or info; a counter's and an info's samples
    // carry the suffix that OpenMetrics leaves out of the family name.
    void family(const char *name, const char *type, const char *help, const char *unit = nullptr)
    {
        // Samples keep the full name and only the header is shortened: in OpenMetrics,
        // "kestrin_records_read_total" gets the header family "kestrin_records_read".
        QByteArray family = name;
        QByteArray shownType = type;
        if (shownType == "counter" && m_openMetrics)
            family.chop(int(qstrlen("_total")));
        // An info family becomes "kestrin_bridge" of type info in OpenMetrics; the text format has
        // no info type, so it keeps "kestrin_bridge_info" and calls it a gauge.
        if (shownType == "info") {
            if (m_openMetrics)
                family.chop(int(qstrlen("_info")));
            else
                shownType = "gauge";
        }
        m_out += "# HELP " + family + ' ' + help + '\n';
        m_out += "# TYPE " + family + ' ' + shownType + '\n';
        // The text format has no UNIT line, so the unit is written only for OpenMetrics.
        if (unit && m_openMetrics)
            m_out += "# UNIT " + family + ' ' + unit + '\n';
    }

    // Label values go through escapeLabel, names do not. For example, sample("x", {{"site",
    // "a\"b"}}, "1") writes x{site="a\"b"} 1, and with no labels it writes x 1.
    void sample(const char *name, std::initializer_list<Label> labels, const QByteArray &value)
    {
        m_out += name;
        bool first = true;
        for (const Label &label : labels) {
            m_out += first ? '{' : ',';
            first = false;
            m_out += label.first;
            m_out += "=\"";
            m_out += MetricsExposition::escapeLabel(label.second);
            m_out += '"';
        }
        // Closes the brace only if the first label opened one; an empty list writes no braces at
        // all.
        if (!first)
            m_out += '}';
        m_out += ' ' + value + '\n';
    }

    void end()
    {
        if (m_openMetrics)
            m_out += "# EOF\n";
    }

private:
    bool m_openMetrics;
    QByteArray &m_out;
};

QByteArray number(qint64 value)
{
    return QByteArray::number(value);
}

QByteArray flag(bool value)
{
    return value ? "1" : "0";
}

// The digits the log holds for it.
QByteArray reading(float value)
{
    // Uses the C locale whatever locale the log was read with, so the decimal point in the output
    // is always '.'.
    return NumberFormat::plainText(value, QLocale::c()).toLatin1();
}

struct Preference
{
    // A value of -1 means no Accept range covered the format; negotiate treats anything at or
    // below 0 as not wanted.
    double openMetrics = -1;
    double text = -1;
};

// The q value of each media range, the most specific one winning.
Preference preferences(QByteArrayView accept)
{
    // Each comma-separated range is split at ';'. A q that does not parse counts as 0, and a range
    // with no q counts as 1.
    Preference best;
    int openMetricsSpecificity = -1;
    int textSpecificity = -1;
    for (const QByteArray &entry : accept.toByteArray().split(',')) {
        const QList<QByteArray> parts = entry.split(';');
        const QByteArray type = parts.first().trimmed().toLower();
        double q = 1;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QByteArray param = parts[i].trimmed();
            if (param.startsWith("q=") || param.startsWith("Q=")) {
                bool ok = false;
                q = param.mid(2).toDouble(&ok);
                if (!ok)
                    q = 0;
            }
        }
        const auto take = [&](int specificity, double &slot, int &slotSpecificity) {
            if (specificity > slotSpecificity) {
                slot = q;
                slotSpecificity = specificity;
            }
        };
        // Media types other than these five are ignored.
        if (type == "application/openmetrics-text")
            take(2, best.openMetrics, openMetricsSpecificity);
        else if (type == "application/*")
            take(1, best.openMetrics, openMetricsSpecificity);
        else if (type == "text/plain")
            take(2, best.text, textSpecificity);
        else if (type == "text/*")
            take(1, best.text, textSpecificity);
        else if (type == "*/*") {
            take(0, best.openMetrics, openMetricsSpecificity);
            take(0, best.text, textSpecificity);
        }
    }
    return best;
}

} // namespace

// Continuing the example, 1 > 0.5 picks OpenMetrics. An empty header leaves both at -1, a tie
// stays with Text, and "application/openmetrics-text;q=0" fails the > 0 test, so each of these
// gives Text.
MetricsExposition::Format MetricsExposition::negotiate(QByteArrayView accept)
{
    const Preference p = preferences(accept);
    // The text format unless OpenMetrics is liked better.
    return p.openMetrics > 0 && p.openMetrics > p.text ? Format::OpenMetrics : Format::Text;
}

QByteArray MetricsExposition::contentType(Format format)
{
    return format == Format::OpenMetrics ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
                                         : "text/plain; version=0.0.4; charset=utf-8";
}

// Works byte by byte on the UTF-8 form. Only backslash, double quote and newline are escaped, and
// bytes of multi-byte characters pass through unchanged, since none of them equals those ASCII
// values.
QByteArray MetricsExposition::escapeLabel(const QString &value)
{
    QByteArray out;
    const QByteArray utf8 = value.toUtf8();
    out.reserve(utf8.size());
    for (const char c : utf8) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// The families are written in a fixed order. A family header is written even when none of its
// samples pass the filters, for example the temperature family when no sensor has a valid reading.
QByteArray MetricsExposition::render(const BridgeSnapshot &s, const MqttStatus &mqtt, Format format,
                                     const QString &version, const RemoteWriteStatus &remote)
{
    QByteArray out;
    out.reserve(4096);
    Writer w(format, out);
    const QString &site = s.site;

    w.family("kestrin_bridge_info", "info", "The bridge's site and version.");
    w.sample("kestrin_bridge_info", {{"site", site}, {"version", version}}, "1");

    w.family("kestrin_temperature_celsius", "gauge",
             "The sensor's last reading, corrected by its calibration; absent while it is outside -55..125 or no measurement.", "celsius");
    // A temperature is exported only when the sensor has a value and that value is in range; the
    // validity flag below needs only a value.
    for (const SensorSnapshot &sensor : s.sensors)
        if (sensor.hasValue && sensor.valid)
            w.sample("kestrin_temperature_celsius",
                     {{"site", site}, {"sensor", QString::number(sensor.number)}, {"rom", sensor.rom}, {"name", sensor.name}},
                     reading(sensor.value));

    w.family("kestrin_reading_valid", "gauge",
             "1 when the sensor's last reading is within the DS18B20's range, -55..125 degrees Celsius.");
    for (const SensorSnapshot &sensor : s.sensors)
        if (sensor.hasValue)
            w.sample("kestrin_reading_valid",
                     {{"site", site}, {"sensor", QString::number(sensor.number)}, {"rom", sensor.rom}, {"name", sensor.name}},
                     flag(sensor.valid));

    w.family("kestrin_sensor_unchanged_seconds", "gauge",
             "How long the sensor's value has been the same, in logged time: gaps in the log and clock steps do not count.", "seconds");
    for (const SensorSnapshot &sensor : s.sensors)
        if (sensor.hasValue)
            w.sample("kestrin_sensor_unchanged_seconds",
                     {{"site", site}, {"sensor", QString::number(sensor.number)}, {"rom", sensor.rom}, {"name", sensor.name}},
                     number(sensor.unchangedSeconds));

    // When the records carry readings, every sensor gets a logged sample, including sensors from
    // the site file that are not logged, which get 0. The faulty counter below is written only for
    // logged sensors.
    if (s.readingsPerRecord > 0) {
        w.family("kestrin_sensor_logged", "gauge",
                 "1 when the log's records carry the sensor; 0 for one of the site file they do not, which is not watched.");
        for (const SensorSnapshot &sensor : s.sensors)
            w.sample("kestrin_sensor_logged",
                     {{"site", site}, {"sensor", QString::number(sensor.number)}, {"rom", sensor.rom}, {"name", sensor.name}},
                     flag(sensor.logged));
    }

    w.family("kestrin_readings_faulty_total", "counter",
             "Readings left out as no measurement: a power-on 85 or outside -55..125, judged on the logged value.");
    for (const SensorSnapshot &sensor : s.sensors)
        if (sensor.logged)
            w.sample("kestrin_readings_faulty_total",
                     {{"site", site}, {"sensor", QString::number(sensor.number)}, {"rom", sensor.rom}, {"name", sensor.name}},
                     number(sensor.faults));

    w.family("kestrin_calibration_due_timestamp_seconds", "gauge",
             "The local midnight that starts the day the sensor's calibration falls due.", "seconds");
    for (const SensorSnapshot &sensor : s.sensors)
        if (sensor.calibrationDueUtc)
            w.sample("kestrin_calibration_due_timestamp_seconds",
                     {{"site", site}, {"sensor", QString::number(sensor.number)}, {"rom", sensor.rom}, {"name", sensor.name}},
                     number(*sensor.calibrationDueUtc));

    w.family("kestrin_alarm_active", "gauge", "1 while the alarm is raised.");
    for (const SensorSnapshot &sensor : s.sensors) {
        // Only kinds that are configured on the sensor get a sample, so a sensor with no alarms
        // adds nothing here.
        const std::pair<const char *, const AlarmFlag *> kinds[] = {
            {"low", &sensor.low}, {"high", &sensor.high}, {"silent", &sensor.silent}};
        for (const auto &[kind, alarm] : kinds)
            if (alarm->configured)
                w.sample("kestrin_alarm_active",
                         {{"site", site},
                          {"sensor", QString::number(sensor.number)},
                          {"rom", sensor.rom},
                          {"name", sensor.name},
                          {"kind", QString::fromLatin1(kind)}},
                         flag(alarm->active));
    }
    // The stale alarm belongs to the whole site, so its sample has no sensor, rom or name labels
    // and uses the header already written above.
    if (s.stale.configured)
        w.sample("kestrin_alarm_active", {{"site", site}, {"kind", QStringLiteral("stale")}}, flag(s.stale.active));

    if (s.life.enabled) {
        // A linear search of the acknowledged ids, which are built as "number:kind": sensor 3's
        // high alarm is "3:high", and the site alarm is just "stale".
        const auto acknowledged = [&](const QString &id) {
            return std::find(s.life.acknowledged.begin(), s.life.acknowledged.end(), id) != s.life.acknowledged.end();
        };
        w.family("kestrin_alarm_acknowledged", "gauge", "1 while the alarm is raised and someone acknowledged it.");
        for (const SensorSnapshot &sensor : s.sensors) {
            const std::pair<const char *, const AlarmFlag *> kinds[] = {
                {"low", &sensor.low}, {"high", &sensor.high}, {"silent", &sensor.silent}};
            for (const auto &[kind, alarm] : kinds)
                if (alarm->configured)
                    w.sample("kestrin_alarm_acknowledged",
                             {{"site", site},
                              {"sensor", QString::number(sensor.number)},
                              {"rom", sensor.rom},
                              {"name", sensor.name},
                              {"kind", QString::fromLatin1(kind)}},
                             flag(acknowledged(QStringLiteral("%1:%2").arg(sensor.number).arg(QLatin1StringView(kind)))));
        }
        if (s.stale.configured)
            w.sample("kestrin_alarm_acknowledged", {{"site", site}, {"kind", QStringLiteral("stale")}},
                     flag(acknowledged(QStringLiteral("stale"))));
        w.family("kestrin_alarms_unacknowledged", "gauge", "Open alarms, raised or cleared, that nobody acknowledged yet.");
        w.sample("kestrin_alarms_unacknowledged", {{"site", site}}, number(s.life.unacknowledged));
        w.family("kestrin_notifications_total", "counter", "Notices told, by channel and result.");
        // Writes one sample per (channel, result) pair, so the number of lines follows what the
        // snapshot has counted.
        for (const auto &[key, count] : s.life.notifications)
            w.sample("kestrin_notifications_total", {{"site", site}, {"channel", key.first}, {"result", key.second}},
                     number(count));
        w.family("kestrin_journal_events_total", "counter", "Events written to the journal.");
        w.sample("kestrin_journal_events_total", {{"site", site}}, number(s.life.journalEvents));
        w.family("kestrin_journal_chain_broken", "gauge", "1 when the journal's chain did not hold at the start.");
        // A count of breaks is reduced to a 0/1 flag.
        w.sample("kestrin_journal_chain_broken", {{"site", site}}, flag(s.life.journalBroken > 0));
    }

    // Both the header and the sample are left out until a record time exists.
    if (s.lastRecordUtc) {
        w.family("kestrin_last_record_timestamp_seconds", "gauge", "The time of the newest record.", "seconds");
        w.sample("kestrin_last_record_timestamp_seconds", {{"site", site}}, number(*s.lastRecordUtc));
    }

    w.family("kestrin_log_caught_up", "gauge", "1 once the log's history is read.");
    w.sample("kestrin_log_caught_up", {{"site", site}}, flag(s.caughtUp));

    w.family("kestrin_records_read_total", "counter", "Records read from the log.");
    w.sample("kestrin_records_read_total", {{"site", site}}, number(s.records));

    if (s.seal.enabled) {
        w.family("kestrin_records_sealed_total", "counter", "Records sealed in the journal since the start.");
        w.sample("kestrin_records_sealed_total", {{"site", site}}, number(s.seal.recordsSealed));
    }

    w.family("kestrin_lines_skipped_total", "counter", "Lines of the log that are no record.");
    w.sample("kestrin_lines_skipped_total", {{"site", site}}, number(s.linesSkipped));

    w.family("kestrin_clock_steps_total", "counter", "Records stamped before the record they follow: the clock went back.");
    w.sample("kestrin_clock_steps_total", {{"site", site}}, number(s.clockSteps));

    // When MQTT is enabled, both failure reasons are always written, zeros included, so each
    // series exists from the first scrape.
    if (mqtt.enabled) {
        w.family("kestrin_mqtt_connected", "gauge", "1 while the bridge is connected to the MQTT broker.");
        w.sample("kestrin_mqtt_connected", {{"site", site}}, flag(mqtt.connected));
        w.family("kestrin_mqtt_connect_failures_total", "counter",
                 "Connections to the broker that failed: refused (the login) or unreachable.");
        w.sample("kestrin_mqtt_connect_failures_total", {{"site", site}, {"reason", QStringLiteral("refused")}},
                 number(mqtt.refused));
        w.sample("kestrin_mqtt_connect_failures_total", {{"site", site}, {"reason", QStringLiteral("unreachable")}},
                 number(mqtt.unreachable));
    }
    if (remote.enabled) {
        w.family("kestrin_remote_write_samples_total", "counter",
                 "Samples posted to the remote-write receiver, by what it answered: accepted, or rejected (a 4xx; skipped).");
        w.sample("kestrin_remote_write_samples_total", {{"site", site}, {"result", QStringLiteral("accepted")}},
                 number(remote.accepted));
        w.sample("kestrin_remote_write_samples_total", {{"site", site}, {"result", QStringLiteral("rejected")}},
                 number(remote.rejected));
        w.family("kestrin_remote_write_gaps_total", "counter",
                 "Stretches of the log that can no longer be sent: a rotated file gone, or a log truncated before "
                 "it was read.");
        w.sample("kestrin_remote_write_gaps_total", {{"site", site}}, number(remote.gaps));
        w.family("kestrin_remote_write_lost_samples_total", "counter",
                 "Samples in those stretches that had been read and not sent; a stretch may hold more.");
        w.sample("kestrin_remote_write_lost_samples_total", {{"site", site}}, number(remote.lostSamples));
        w.family("kestrin_remote_write_behind_seconds", "gauge",
                 "The age of the oldest record the receiver has not accepted yet; 0 when it has them all.", "seconds");
        w.sample("kestrin_remote_write_behind_seconds", {{"site", site}}, number(remote.behindSeconds));
        // This family is absent until the receiver has accepted a batch at least once.
        if (remote.lastSuccessUtc) {
            w.family("kestrin_remote_write_last_success_timestamp_seconds", "gauge",
                     "When the receiver last accepted a batch.", "seconds");
            w.sample("kestrin_remote_write_last_success_timestamp_seconds", {{"site", site}}, number(*remote.lastSuccessUtc));
        }
    }
    // Must come last: OpenMetrics requires the "# EOF" line at the end of the body, and the text
    // format adds nothing here.
    w.end();
    return out;
}

} // namespace kestrin
