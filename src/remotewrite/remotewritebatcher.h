#pragma once

#include "remotewritebatch.h"

#include <QString>

#include <span>
#include <string>
#include <vector>

namespace kestrin {

// The labels of one sensor's series besides the metric name; an empty one is
// left out, as the stores drop it anyway.
struct RemoteWriteSensor
{
    QString sensor; // its number in the log, from 1
    QString rom;
    QString name;
};

// Gathers records into batches of samples of kestrin_temperature_celsius,
// one series per sensor. A batch is full at maxSamples (large, for catching
// up on a backlog); a live caller takes whatever is there every few seconds,
// so a record waits no longer than that.
class RemoteWriteBatcher final
{
public:
    static constexpr qint64 DefaultMaxSamples = 10000;
    static constexpr const char *MetricName = "kestrin_temperature_celsius";

    RemoteWriteBatcher(const QString &site, const std::vector<RemoteWriteSensor> &sensors,
                       qint64 maxSamples = DefaultMaxSamples);

    // One record: values[i] is sensors[i]'s reading, NaN or infinite when it
    // has none (no sample then); values beyond the sensors are not sent.
    // endOffset is where the record ends in the log.
    void add(qint64 timeMs, std::span<const float> values, qint64 endOffset);

    bool full() const { return m_samples >= m_maxSamples; }
    bool empty() const { return m_records == 0; }
    qint64 records() const { return m_records; }
    qint64 samples() const { return m_samples; }
    // The time of the oldest record not yet taken.
    qint64 oldestMs() const { return m_oldestMs; }
    qint64 newestMs() const { return m_newestMs; }

    // The records so far as one batch, and an empty batcher. Records without
    // a reading make an empty request, which still moves the position on.
    RemoteWriteBatch take();

    // A float as the log printed it: 21.3f goes out as 21.3, not 21.2999992.
    static double decimalValue(float value);

private:
    struct Series
    {
        std::vector<std::pair<std::string, std::string>> labels; // sorted by name
        std::vector<qint64> times;
        std::vector<double> values;
    };

    std::vector<Series> m_series;
    qint64 m_maxSamples;
    qint64 m_samples = 0;
    qint64 m_records = 0;
    qint64 m_endOffset = 0;
    qint64 m_oldestMs = 0;
    qint64 m_newestMs = 0;
};

} // namespace kestrin
