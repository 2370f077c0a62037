// Remote write at full speed: RECORDS records of SENSORS readings, one every
// 8.25 s up to now, sent as the bridge catches up on a backlog (batches of
// MAX_SAMPLES, one in flight) to a receiver at URL. Prints samples per second
// and this process's peak resident memory.
//
//   remotewrite_bench URL RECORDS [SENSORS [MAX_SAMPLES]]

#include "remotewriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace kestrin;

// Replays a backlog of synthetic records through RemoteWriter as fast as it accepts them and
// measures samples per second. The pump lambda adds records while the writer has room and runs
// again on each roomAgain signal, resuming at `next`. The run ends when an accepted batch reaches
// the last record's offset, or exits with status 1 on a rejection. It then prints the rate, the
// retry count and the peak resident memory read from /proc.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: remotewrite_bench URL RECORDS [SENSORS [MAX_SAMPLES]]\n");
        return 2;
    }
    const qint64 records = args[2].toLongLong();
    // With no SENSORS argument, 11 sensors are sent.
    const int sensorCount = args.size() > 3 ? args[3].toInt() : 11;
    QTemporaryDir dir;
    RemoteWriter::Settings settings;
    settings.sender.url = args[1].toUtf8();
    // The writer's state goes into a temporary directory, so every run starts with no saved
    // progress.
    settings.statePath = dir.filePath(QStringLiteral("bench.remote"));
    if (args.size() > 4)
        settings.maxSamples = args[4].toLongLong();
    std::vector<RemoteWriteSensor> sensors;
    for (int s = 1; s <= sensorCount; ++s)
        sensors.push_back({QString::number(s), QStringLiteral("28FF%1").arg(s, 12, 16, QLatin1Char('0')).toUpper(),
                           QStringLiteral("Fridge %1").arg(s)});
    RemoteWriter writer(settings, QStringLiteral("bench"), sensors);

    const qint64 stepMs = 8250;
    // Back-dated so that the last record lands close to now, then rounded down to a whole second:
    // 1000 records start 8,250,000 ms before now.
    const qint64 firstMs = (QDateTime::currentMSecsSinceEpoch() - records * stepMs) / 1000 * 1000;
    qint64 next = 0;
    qint64 retries = 0;
    std::vector<float> values(static_cast<std::size_t>(sensorCount));
    // The record's number stands in for its end in the log.
    auto pump = [&] {
        // The loop stops when the writer has no room; `next` is kept, so the roomAgain handler
        // carries on from the same record.
        for (; next < records && writer.hasRoom(); ++next) {
            for (int s = 0; s < sensorCount; ++s)
                values[std::size_t(s)] = float(2 + (next + s) % 160 / 16.0);
            // The third argument, next + 1, is the end offset checked against `records` in the
            // accepted handler.
            writer.add(firstMs + next * stepMs, values, next + 1);
        }
    };
    QObject::connect(&writer, &RemoteWriter::roomAgain, &writer, pump);
    QObject::connect(&writer, &RemoteWriter::retrying, &writer, [&retries](const RemoteWriteOutcome &outcome) {
        ++retries;
        std::fprintf(stderr, "retrying: %s\n", qPrintable(outcome.text));
    });
    QObject::connect(&writer, &RemoteWriter::rejected, &writer, [&app](const RemoteWriteBatch &, const QString &text) {
        std::fprintf(stderr, "rejected: %s\n", qPrintable(text));
        app.exit(1);
    });
    QObject::connect(&writer, &RemoteWriter::accepted, &writer, [&](const RemoteWriteBatch &batch) {
        if (batch.endOffset == records)
            app.quit();
    });
    QElapsedTimer clock;
    clock.start();
    pump();
    // A nonzero status comes only from the rejected handler's app.exit(1).
    if (const int status = app.exec())
        return status;
    const double seconds = clock.nsecsElapsed() / 1e9;
    const double samples = double(records) * sensorCount;
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    QByteArray peak;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            peak = line.mid(6).simplified();
    std::printf("%.0f samples (%lld records x %d sensors, batches of %lld) in %.2f s: %.0f samples/s, "
                "%lld retries, peak resident %s\n",
                samples, records, sensorCount, settings.maxSamples, seconds, samples / seconds, retries,
                peak.constData());
    return 0;
}
