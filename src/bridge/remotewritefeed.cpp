#include "remotewritefeed.h"

#include "alarmengine.h"
#include "alarmlife.h"
#include "alarmplatform.h"
#include "bridgestatus.h"

#include <QDateTime>
#include <QDir>
#include <QTimeZone>
#include <QFileInfo>

#include <cmath>

namespace kestrin {

namespace {

constexpr qint64 ChunkBytes = 1 << 20;
// Records enough to reach back past a repeated hour at any pace the logger
// writes: the first of them is then not one of its twins.
constexpr qint64 PrimeBytes = 1 << 20;

std::vector<RemoteWriteSensor> seriesOf(const BridgeSettings &bridge)
{
    std::vector<RemoteWriteSensor> sensors;
    for (const SensorSettings &s : bridge.sensors)
        sensors.push_back({QString::number(s.number), s.rom, s.name});
    return sensors;
}

QString utcText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

} // namespace

RemoteWriteFeed::RemoteWriteFeed(RemoteWriter::Settings settings, const BridgeSettings &bridge, const QString &logPath,
                                 const QLocale &locale, BridgeStatus &status, Clock &clock, MessageLog &log,
                                 QObject *parent)
    : QObject(parent)
    , m_bridge(bridge)
    , m_logPath(logPath)
    , m_locale(locale)
    , m_status(status)
    , m_clock(clock)
    , m_log(log)
    , m_writer(std::move(settings), bridge.site, seriesOf(bridge))
    , m_ticker(this)
{
    connect(&m_writer, &RemoteWriter::roomAgain, this, &RemoteWriteFeed::pump);
    connect(&m_writer, &RemoteWriter::accepted, this, [this](const RemoteWriteBatch &batch) {
        if (m_failing)
            m_log.write(QStringLiteral("remote write: the receiver takes the records again"));
        m_failing = false;
        m_acceptedSamples += batch.samples;
        m_lastSuccessUtc = m_clock.utcSeconds();
        report();
    });
    connect(&m_writer, &RemoteWriter::rejected, this, [this](const RemoteWriteBatch &batch, const QString &text) {
        m_rejectedSamples += batch.samples;
        m_log.write(QStringLiteral("remote write: the receiver refused the %1 samples of %2 .. %3, which are skipped: %4")
                        .arg(batch.samples)
                        .arg(utcText(batch.oldestMs), utcText(batch.newestMs), text));
        if (m_life)
            m_life->journal(QStringLiteral("remote-write-rejected"),
                            JournalLine()
                                .add(QLatin1StringView("from"), utcText(batch.oldestMs))
                                .add(QLatin1StringView("to"), utcText(batch.newestMs))
                                .add(QLatin1StringView("records"), batch.records)
                                .add(QLatin1StringView("samples"), batch.samples)
                                .add(QLatin1StringView("error"), text));
        report();
    });
    connect(&m_writer, &RemoteWriter::retrying, this, [this](const RemoteWriteOutcome &outcome) {
        if (!m_failing)
            m_log.write(QStringLiteral("remote write: %1; trying again, at longest a minute apart").arg(outcome.text));
        m_failing = true;
    });
    // Said once per reason, not for every batch.
    connect(&m_writer, &RemoteWriter::positionNotSaved, this, [this](const QString &error) {
        if (error != m_saveError)
            m_log.write(QStringLiteral("remote write: the position is not saved: %1").arg(error));
        m_saveError = error;
    });
    // A look every second: a replaced log, and the age of what waits.
    m_ticker.setInterval(1000);
    connect(&m_ticker, &QTimer::timeout, this, [this] {
        look();
        report();
    });
    m_ticker.start();
    report();
}

QString RemoteWriteFeed::statePath(const QString &site, const QProcessEnvironment &environment)
{
    QString state = environment.value(QStringLiteral("XDG_STATE_HOME"));
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = environment.value(QStringLiteral("HOME")) + QStringLiteral("/.local/state");
    return state + QStringLiteral("/Kestrin-3/") + site + QStringLiteral(".remote");
}

void RemoteWriteFeed::look()
{
    QString error;
    const std::optional<LogIdentity> identity = RemoteWritePosition::identify(m_logPath, &error);
    if (!identity) {
        if (m_unreadable != error)
            m_log.write(QStringLiteral("remote write: %1").arg(error));
        m_unreadable = error;
        return;
    }
    m_unreadable.clear();
    const qint64 size = QFileInfo(m_logPath).size();
    if (!m_identity || *identity != *m_identity || size < m_bufferStart + m_buffer.size())
        open(*identity, size);
    pump();
}

void RemoteWriteFeed::open(const LogIdentity &identity, qint64 size)
{
    if (m_identity)
        m_log.write(QStringLiteral("remote write: %1 was replaced or truncated: sending it from its start").arg(m_logPath));
    m_file.close();
    m_file.setFileName(m_logPath);
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        m_log.write(QStringLiteral("remote write: %1: %2").arg(m_logPath, m_file.errorString()));
        m_identity.reset();
        return;
    }
    QString error;
    const qint64 from = m_writer.begin(identity, size, &error);
    if (!error.isEmpty())
        m_log.write(QStringLiteral("remote write: %1").arg(error));
    m_identity = identity;
    m_reader = std::make_unique<LogReader>(m_locale);
    m_reader->setProblemLimit(0); // the bridge tells of them
    m_corrector = std::make_unique<ReadingCorrector>(m_bridge.calibrationsByColumn(), false,
                                                     [this](const LogBatch &batch) { send(batch); });
    m_held.clear();
    m_primed = 0;
    prime(from);
    m_buffer.clear();
    m_bufferStart = from;
    m_used = 0;
}

void RemoteWriteFeed::prime(qint64 offset)
{
    const qint64 from = std::max<qint64>(0, offset - PrimeBytes);
    if (offset <= 0 || !m_file.seek(from))
        return;
    const QByteArray before = m_file.read(offset - from);
    // From the first whole line on; the window ends at a record's end.
    const qsizetype start = from == 0 ? 0 : before.indexOf('\n') + 1;
    if (before.size() != offset - from || (from != 0 && start == 0))
        return;
    // They are the neighbours a power-on 85 after them is judged by.
    for (const LogBatch &batch : m_reader->feed(QByteArrayView(before).sliced(start))) {
        m_primed += batch.size();
        m_corrector->push(batch);
    }
}

void RemoteWriteFeed::pump()
{
    if (!m_identity || !m_reader)
        return;
    while (m_writer.hasRoom()) {
        const qsizetype lf = m_buffer.indexOf('\n', m_used);
        if (lf >= 0) {
            addLine(QByteArrayView(m_buffer).sliced(m_used, lf + 1 - m_used), m_bufferStart + lf + 1);
            m_used = lf + 1;
            continue;
        }
        // No record in a line this long: the reader skips it as it comes.
        if (m_buffer.size() - m_used > LogReader::MaxLineLength) {
            m_reader->feed(QByteArrayView(m_buffer).sliced(m_used));
            m_used = m_buffer.size();
        }
        m_buffer.remove(0, m_used);
        m_bufferStart += m_used;
        m_used = 0;
        if (!m_file.seek(m_bufferStart + m_buffer.size()))
            break;
        const QByteArray more = m_file.read(ChunkBytes);
        if (more.isEmpty())
            break; // the end of the log, for now
        m_buffer += more;
    }
    report();
}

void RemoteWriteFeed::addLine(QByteArrayView line, qint64 end)
{
    for (const LogBatch &batch : m_reader->feed(line)) {
        for (const qint64 utc : batch.times)
            m_held.push_back({end, utc});
        m_corrector->push(batch);
        if (!m_held.empty() && m_held.back().utc - m_held.front().utc > MaxHoldSeconds)
            m_corrector->settle();
    }
}

void RemoteWriteFeed::send(const LogBatch &batch)
{
    m_corrector->takeFaults(); // the bridge counts them
    const std::size_t width = std::size_t(batch.readingsPerRecord);
    for (qsizetype r = 0; r < batch.size(); ++r) {
        if (m_primed > 0) {
            --m_primed;
            continue;
        }
        m_values.clear();
        // Out of the DS18B20's range is no temperature, as on /metrics.
        for (const SensorSettings &sensor : m_bridge.sensors) {
            const std::size_t column = std::size_t(sensor.number - 1);
            const float value = column < width ? batch.values[std::size_t(r) * width + column] : NAN;
            m_values.push_back(AlarmEngine::inRange(value) ? value : NAN);
        }
        m_writer.add(batch.times[std::size_t(r)] * 1000, m_values, m_held.front().end);
        m_held.pop_front();
    }
}

void RemoteWriteFeed::report()
{
    RemoteWriteStatus status;
    status.enabled = true;
    status.accepted = m_acceptedSamples;
    status.rejected = m_rejectedSamples;
    status.lastSuccessUtc = m_lastSuccessUtc;
    if (const std::optional<qint64> oldest = m_writer.oldestWaitingMs())
        status.behindSeconds = std::max<qint64>(0, m_clock.utcSeconds() - *oldest / 1000);
    m_status.setRemoteWrite(status);
}

} // namespace kestrin
