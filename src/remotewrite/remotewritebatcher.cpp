/*
 * Turns log records into snappy-compressed remote-write requests, one series per sensor. The
 * constructor fixes each series' labels once. add() appends every finite reading to the series at
 * the same index and tracks the record count, the first and last times and the log offset. take()
 * encodes the non-empty series, clears their samples and resets the counts, keeping the labels for
 * the next batch.
 */
#include "remotewritebatcher.h"

#include "remotewrite.pb.h"

#include <snappy.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kestrin {

// A maxSamples below 1 becomes 1, so full() can only be true once there is a sample.
RemoteWriteBatcher::RemoteWriteBatcher(const QString &site, const std::vector<RemoteWriteSensor> &sensors,
                                       qint64 maxSamples)
    : m_maxSamples(std::max<qint64>(maxSamples, 1))
{
    m_series.reserve(sensors.size());
    for (const RemoteWriteSensor &sensor : sensors) {
        Series series;
        const std::pair<const char *, QString> labels[] = {
            {"__name__", QString::fromLatin1(MetricName)},
            {"site", site},
            {"sensor", sensor.sensor},
            {"rom", sensor.rom},
            {"name", sensor.name},
        };
        for (const auto &[name, value] : labels) {
            if (!value.isEmpty())
                series.labels.emplace_back(name, value.toStdString());
        }
        // Label names are distinct, so this pair sort orders by name, as Series keeps them.
        std::sort(series.labels.begin(), series.labels.end());
        m_series.push_back(std::move(series));
    }
}

double RemoteWriteBatcher::decimalValue(float value)
{
    char text[32];
    // Without a precision, to_chars writes the shortest text that reads back as the same float.
    // Parsing that text as a double gives the double nearest the decimal: 21.3f becomes "21.3" and
    // then 21.3. If parsing fails, the plain widening set just above is kept.
    const auto printed = std::to_chars(text, text + sizeof text, value);
    double decimal = value;
    std::from_chars(text, printed.ptr, decimal);
    return decimal;
}

void RemoteWriteBatcher::add(qint64 timeMs, std::span<const float> values, qint64 endOffset)
{
    // Values past the last sensor are dropped. A short record leaves the later series without a
    // sample.
    const std::size_t count = std::min(values.size(), m_series.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(values[i]))
            continue;
        m_series[i].times.push_back(timeMs);
        m_series[i].values.push_back(decimalValue(values[i]));
        ++m_samples;
    }
    // A record with no finite value still counts and still moves endOffset.
    if (m_records++ == 0)
        m_oldestMs = timeMs;
    m_newestMs = timeMs;
    m_endOffset = endOffset;
}

RemoteWriteBatch RemoteWriteBatcher::take()
{
    wire::WriteRequest request;
    for (Series &series : m_series) {
        if (series.times.empty())
            continue;
        wire::TimeSeries *out = request.add_timeseries();
        for (const auto &[name, value] : series.labels) {
            wire::Label *label = out->add_labels();
            label->set_name(name);
            label->set_value(value);
        }
        out->mutable_samples()->Reserve(int(series.times.size()));
        for (std::size_t i = 0; i < series.times.size(); ++i) {
            wire::Sample *sample = out->add_samples();
            sample->set_value(series.values[i]);
            sample->set_timestamp(series.times[i]);
        }
        // clear() keeps capacity for the next batch.
        series.times.clear();
        series.values.clear();
    }
    std::string encoded;
    request.SerializeToString(&encoded);
    std::string compressed;
    snappy::Compress(encoded.data(), encoded.size(), &compressed);

    RemoteWriteBatch batch;
    batch.body = QByteArray(compressed.data(), qsizetype(compressed.size()));
    batch.samples = m_samples;
    batch.records = m_records;
    batch.endOffset = m_endOffset;
    batch.oldestMs = m_oldestMs;
    batch.newestMs = m_newestMs;
    // oldestMs, newestMs and endOffset stay as they are. The next add() overwrites oldestMs
    // because m_records is 0 again.
    m_samples = 0;
    m_records = 0;
    return batch;
}

} // namespace kestrin
