#include "remotewriter.h"

#include "fixtureserver.h"
#include "logreader.h"
#include "logrecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <httplib.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <map>

using namespace kestrin;
using namespace Qt::StringLiterals;

namespace {

const QString Site = u"Labor Süd \"B\""_s;
const std::vector<RemoteWriteSensor> Sensors = {
    {u"1"_s, u"28FF4A6B611603C2"_s, u"Kühlschrank 1"_s},
    {u"2"_s, u"28FF0C2F711604A9"_s, u"Gefrierschrank, unten"_s},
    {u"3"_s, u"28FF9D11601704E0"_s, QString()}, // no name: no name label
};

// Record i's reading of sensor s: DS18B20 sixteenths and decimal tenths that
// a float cannot hold exactly. The caller has no reading of sensor 3 in every
// seventh record (by its time, a record every 10 s).
double reading(int i, int s)
{
    return i % 2 ? (-300 + (i * 7 + s) % 900) / 10.0 : (32 + (i * 3 + s) % 200) / 16.0;
}
bool missing(qint64 timeMs, int s)
{
    return s == 2 && timeMs / 10000 % 7 == 0;
}

int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

using Series = std::map<QByteArray, std::vector<std::pair<qint64, double>>>; // by labels as JSON

// Debian's VictoriaMetrics, or Prometheus's receiver, on a port and a folder
// of the test's own; or vmauth in front of a store, with TLS and a login.
class Store final
{
public:
    Store(const QString &program, const QString &folder, int storePort = 0)
        : m_prometheus(program.endsWith(u"prometheus")), m_tls(storePort != 0), m_folder(folder)
    {
        m_process.setProgram(program);
        if (m_tls) {
            // A test CA, and a certificate for 127.0.0.1 signed by it.
            QDir().mkpath(folder);
            QFile config(folder + u"/auth.yml"_s);
            config.open(QIODevice::WriteOnly);
            config.write("users:\n- username: lab-a\n  password: päss word\n  url_prefix: http://127.0.0.1:"
                         + QByteArray::number(storePort) + '\n');
            QProcess::execute(u"/bin/sh"_s, {u"-ec"_s, u"cd \"$0\"; exec 2>/dev/null\n"
                "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=test-CA\n"
                "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=localhost\n"
                "echo subjectAltName=IP:127.0.0.1 >san\n"
                "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
                "-extfile san"_s, folder});
            m_process.setArguments({u"-httpListenAddr=127.0.0.1:%1"_s.arg(port), u"-auth.config="_s + config.fileName(),
                                    u"-tls"_s, u"-tlsCertFile="_s + folder + u"/server.pem"_s,
                                    u"-tlsKeyFile="_s + folder + u"/server.key"_s, u"-loggerLevel=ERROR"_s});
        } else if (m_prometheus) {
            QFile config(folder + u".yml"_s);
            config.open(QIODevice::WriteOnly);
            config.write("global: {}\n");
            m_process.setArguments({u"--config.file="_s + config.fileName(), u"--storage.tsdb.path="_s + folder,
                                    u"--web.listen-address=127.0.0.1:%1"_s.arg(port),
                                    u"--web.enable-remote-write-receiver"_s, u"--log.level=error"_s});
        } else {
            m_process.setArguments({u"-httpListenAddr=127.0.0.1:%1"_s.arg(port), u"-storageDataPath="_s + folder,
                                    u"-retentionPeriod=100y"_s, u"-search.latencyOffset=0"_s,
                                    u"-loggerLevel=ERROR"_s});
        }
    }
    ~Store() { stop(); }

    bool start()
    {
        m_process.start();
        for (int i = 0; i < 400 && m_process.state() != QProcess::NotRunning; ++i) {
            httplib::SSLClient tls("127.0.0.1", port);
            tls.enable_server_certificate_verification(false);
            const auto answer = m_tls ? tls.Get("/health") : client().Get(m_prometheus ? "/-/ready" : "/health");
            if (answer && answer->status == 200)
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    void stop()
    {
        m_process.terminate();
        m_process.waitForFinished(30000);
    }
    httplib::Client client() const { return httplib::Client("127.0.0.1", port); }

    // Every sample of the metric, by series, in time order.
    Series exported() const
    {
        Series series;
        auto add = [&series](const QJsonObject &labels) -> auto & {
            return series[QJsonDocument(labels).toJson(QJsonDocument::Compact)];
        };
        if (m_prometheus) {
            const auto answer = client().Get("/api/v1/query?query=kestrin_temperature_celsius%5B1d%5D");
            const QJsonDocument json = QJsonDocument::fromJson(QByteArray::fromStdString(answer ? answer->body : ""));
            for (const QJsonValue result : json[u"data"][u"result"].toArray()) {
                auto &samples = add(result[u"metric"].toObject());
                for (const QJsonValue pair : result[u"values"].toArray())
                    samples.emplace_back(qRound64(pair[0].toDouble() * 1000), pair[1].toString().toDouble());
            }
            return series;
        }
        client().Get("/internal/force_flush");
        const auto answer = client().Post("/api/v1/export", "match[]=kestrin_temperature_celsius",
                                          "application/x-www-form-urlencoded");
        for (const QByteArray &line : QByteArray::fromStdString(answer ? answer->body : "").split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (object.isEmpty())
                continue;
            const QJsonArray times = object[u"timestamps"].toArray(), values = object[u"values"].toArray();
            auto &samples = add(object[u"metric"].toObject());
            for (qsizetype i = 0; i < times.size(); ++i)
                samples.emplace_back(times[i].toInteger(), values[i].toDouble());
            std::sort(samples.begin(), samples.end());
        }
        return series;
    }

    const int port = freePort();

private:
    bool m_prometheus;
    bool m_tls;
    QString m_folder;
    QProcess m_process;
};

// Between the writer and the store: checks what every request carries and
// answers the n-th one with answers[n] instead of the store where not 0.
class FaultProxy final : public testing::FixtureServer
{
public:
    FaultProxy(int storePort, std::vector<int> answers) : m_answers(std::move(answers))
    {
        server().Post("/api/v1/write", [this, storePort](const httplib::Request &request, httplib::Response &response) {
            const std::size_t n = m_requests++;
            const std::string expected[][2] = {{"Content-Encoding", "snappy"},
                                               {"Content-Type", "application/x-protobuf"},
                                               {"X-Prometheus-Remote-Write-Version", "0.1.0"},
                                               {"User-Agent", "Kestrin-3/1.0"},
                                               {"Authorization", "Basic bGFiLWE6cMOkc3Mgd29yZA=="}};
            for (const auto &[name, value] : expected) {
                if (request.get_header_value(name) != value) {
                    response.status = 415;
                    return response.set_content("wrong " + name, "text/plain");
                }
            }
            if (n < m_answers.size() && m_answers[n] != 0) {
                response.status = m_answers[n];
                return response.set_content("fault of the test", "text/plain");
            }
            httplib::Client store("127.0.0.1", storePort);
            const auto answer = store.Post("/api/v1/write", {{"Content-Encoding", "snappy"}}, request.body,
                                           "application/x-protobuf");
            response.status = answer ? answer->status : 502;
        });
        start();
    }
    ~FaultProxy() override { stop(); }

private:
    std::vector<int> m_answers;
    std::atomic<std::size_t> m_requests{0};
};

// Adds the log's records to the writer from an offset on, as the bridge
// does: while the writer has room, and again when it has.
class LogPump final : public QObject
{
public:
    LogPump(RemoteWriter &writer, const QString &path, qint64 from) : m_writer(writer), m_reader(QLocale())
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        file.seek(from);
        m_bytes = file.readAll();
        m_offset = from;
        connect(&writer, &RemoteWriter::roomAgain, this, &LogPump::pump);
        pump();
    }

    void pump()
    {
        while (m_writer.hasRoom() && m_used < m_bytes.size()) {
            const qsizetype end = m_bytes.indexOf('\n', m_used) + 1;
            LogBatch batch;
            m_reader.feed(QByteArrayView(m_bytes).sliced(m_used, end - m_used), batch);
            m_used = end;
            for (qsizetype r = 0; r < batch.size(); ++r) {
                std::vector<float> values(batch.values.begin() + r * 3, batch.values.begin() + r * 3 + 3);
                const qint64 time = batch.times[std::size_t(r)] * 1000;
                for (int s = 0; s < 3; ++s)
                    if (missing(time, s))
                        values[std::size_t(s)] = NAN;
                m_writer.add(time, values, m_offset + end);
            }
        }
    }

private:
    RemoteWriter &m_writer;
    LogReader m_reader;
    QByteArray m_bytes;
    qint64 m_offset = 0;
    qsizetype m_used = 0;
};

} // namespace

class RemoteWriteTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void delivery_data();
    void delivery();
    void tlsRefused_data();
    void tlsRefused();
    void resume_data();
    void resume();
    void positionWrittenWhole_data();
    void positionWrittenWhole();
};

void RemoteWriteTest::delivery_data()
{
    QTest::addColumn<QString>("store");
    QTest::addColumn<bool>("vmauth");             // instead of the proxy
    QTest::addColumn<int>("records");
    QTest::addColumn<qint64>("maxSamples");
    QTest::addColumn<std::vector<int>>("answers"); // of the proxy, request by request; 0: the store's
    QTest::addColumn<int>("stopStoreAfter");       // batches; -1: never
    QTest::addColumn<bool>("restartWriter");       // while the store is stopped
    QTest::addColumn<std::vector<int>>("retried"); // statuses in a row counted once; 0: no answer

    const QString vm = u"/usr/bin/victoria-metrics"_s;
    QTest::newRow("steady") << vm << false << 1500 << qint64(600) << std::vector<int>{} << -1 << false << std::vector<int>{};
    QTest::newRow("live: one small batch") << vm << false << 12 << qint64(10000) << std::vector<int>{} << -1 << false
                                           << std::vector<int>{};
    // 502: the proxy's answer while the store is down.
    QTest::newRow("store stopped and started again") << vm << false << 1500 << qint64(600) << std::vector<int>{} << 3 << false
                                                     << std::vector<int>{502};
    // The new writer posts to the store itself, and finds no one there.
    QTest::newRow("writer restarted while the store is down") << vm << false << 1500 << qint64(600) << std::vector<int>{} << 2
                                                              << true << std::vector<int>{502, 0};
    QTest::newRow("400 once, 503 and 429 for a while")
        << vm << false << 1500 << qint64(600) << std::vector<int>{0, 0, 400, 503, 503, 429, 503, 0, 401} << -1 << false
        << std::vector<int>{503, 429, 503, 401};
    QTest::newRow("Prometheus's receiver") << u"/usr/bin/prometheus"_s << false << 300 << qint64(200) << std::vector<int>{}
                                           << -1 << false << std::vector<int>{};
    QTest::newRow("https and a login, through vmauth") << vm << true << 1500 << qint64(600) << std::vector<int>{} << -1
                                                       << false << std::vector<int>{};
}

void RemoteWriteTest::delivery()
{
    QFETCH(QString, store);
    QFETCH(bool, vmauth);
    QFETCH(int, records);
    QFETCH(qint64, maxSamples);
    QFETCH(std::vector<int>, answers);
    QFETCH(int, stopStoreAfter);
    QFETCH(bool, restartWriter);
    QFETCH(std::vector<int>, retried);

    // A record every 10 s in the local time of TZ, from two days back (from
    // within the hour Prometheus takes).
    const qint64 hours = store.endsWith(u"prometheus") ? 1 : 48;
    QTemporaryDir dir;
    const QString logPath = dir.filePath(u"site.log"_s);
    const QDateTime first = QDateTime::currentDateTime().addSecs(-3600 * hours).addMSecs(-QDateTime::currentMSecsSinceEpoch() % 10000);
    {
        QFile log(logPath);
        QVERIFY(log.open(QIODevice::WriteOnly));
        for (int i = 0; i < records; ++i) {
            const float values[] = {float(reading(i, 0)), float(reading(i, 1)), float(reading(i, 2))};
            log.write(LogRecord::bytes(first.addSecs(10 * i), values, QLocale()));
        }
    }
    const qint64 logSize = QFileInfo(logPath).size();

    Store receiver(store, dir.filePath(u"store"_s));
    QVERIFY(receiver.start());
    FaultProxy proxy(receiver.port, answers);

    RemoteWriter::Settings settings;
    settings.sender.url = proxy.url("/api/v1/write");
    settings.sender.username = "lab-a";
    settings.sender.password = "päss word";
    Store front(u"/usr/bin/vmauth"_s, dir.filePath(u"vmauth"_s), receiver.port);
    if (vmauth) {
        QVERIFY(front.start());
        settings.sender.url = "https://127.0.0.1:" + QByteArray::number(front.port) + "/api/v1/write";
        settings.sender.caFile = dir.filePath(u"vmauth/ca.pem"_s);
    }
    settings.sender.firstRetryMs = 20;
    settings.sender.maxRetryMs = 200;
    settings.statePath = dir.filePath(u"site.remote"_s);
    settings.maxSamples = maxSamples;
    settings.flushMs = 50;

    int accepted = 0;
    std::vector<std::pair<qint64, qint64>> rejected; // time ranges
    std::vector<int> retriedStatuses;
    bool storeDown = false;
    qint64 positionAtStop = 0;
    auto makeWriter = [&] {
        auto writer = std::make_unique<RemoteWriter>(settings, Site, Sensors);
        connect(writer.get(), &RemoteWriter::accepted, writer.get(), [&](const RemoteWriteBatch &) {
            if (++accepted == stopStoreAfter) {
                receiver.stop();
                storeDown = true;
                positionAtStop = RemoteWritePosition::load(settings.statePath)->offset;
                if (!restartWriter)
                    QTimer::singleShot(1000, qApp, [&receiver] { QVERIFY(receiver.start()); });
            }
        });
        connect(writer.get(), &RemoteWriter::rejected, writer.get(),
                [&](const RemoteWriteBatch &batch) { rejected.emplace_back(batch.oldestMs, batch.newestMs); });
        connect(writer.get(), &RemoteWriter::retrying, writer.get(), [&](const RemoteWriteOutcome &outcome) {
            if (retriedStatuses.empty() || retriedStatuses.back() != outcome.httpStatus)
                retriedStatuses.push_back(outcome.httpStatus);
        });
        return writer;
    };
    auto writer = makeWriter();
    QString error;
    const LogIdentity log = *RemoteWritePosition::identify(logPath);
    auto pump = std::make_unique<LogPump>(*writer, logPath, writer->begin(log, logSize, &error));
    QCOMPARE(error, QString());
    if (restartWriter) {
        QTRY_VERIFY_WITH_TIMEOUT(storeDown && !retriedStatuses.empty(), 20000);
        pump.reset();
        settings.sender.url = "http://127.0.0.1:" + QByteArray::number(receiver.port) + "/api/v1/write";
        writer = makeWriter();
        const qint64 from = writer->begin(log, logSize, &error);
        QVERIFY(from > 0);
        QCOMPARE(from, positionAtStop);
        pump = std::make_unique<LogPump>(*writer, logPath, from);
        QTRY_COMPARE(retriedStatuses.back(), 0);
        QVERIFY(receiver.start());
    }
    QTRY_COMPARE_WITH_TIMEOUT(writer->position(), logSize, 60000);
    QCOMPARE(RemoteWritePosition::load(settings.statePath)->offset, logSize);
    QCOMPARE(retriedStatuses, retried);
    QCOMPARE(qsizetype(rejected.size()), std::count(answers.begin(), answers.end(), 400));

    // Every sample of the log, at its own time and with its value, once;
    // none of a batch the store refused.
    Series expected;
    for (int s = 0; s < 3; ++s) {
        QJsonObject labels{{u"__name__"_s, u"kestrin_temperature_celsius"_s}, {u"site"_s, Site},
                           {u"sensor"_s, Sensors[s].sensor}, {u"rom"_s, Sensors[s].rom}};
        if (!Sensors[s].name.isEmpty())
            labels[u"name"_s] = Sensors[s].name;
        auto &samples = expected[QJsonDocument(labels).toJson(QJsonDocument::Compact)];
        for (int i = 0; i < records; ++i) {
            const qint64 time = first.addSecs(10 * i).toMSecsSinceEpoch();
            const bool refused = std::any_of(rejected.begin(), rejected.end(),
                                             [time](auto range) { return time >= range.first && time <= range.second; });
            if (!missing(time, s) && !refused)
                samples.emplace_back(time, reading(i, s));
        }
    }
    const Series stored = receiver.exported();
    QCOMPARE(stored.size(), expected.size());
    for (const auto &[labels, samples] : expected) {
        QVERIFY2(stored.contains(labels), labels.constData());
        const auto &got = stored.at(labels);
        const auto [want, have] = std::mismatch(samples.begin(), samples.end(), got.begin(), got.end());
        auto describe = [](auto &all, auto at) {
            return at == all.end() ? u"the end of %1"_s.arg(all.size())
                                   : u"%1 of %2: %3 %4"_s.arg(at - all.begin()).arg(all.size()).arg(at->first)
                                         .arg(at->second, 0, 'g', 17);
        };
        QVERIFY2(want == samples.end() && have == got.end(),
                 qPrintable(QString::fromUtf8(labels) + u" logged "_s + describe(samples, want) + u", stored "_s
                            + describe(got, have)));
    }
}

void RemoteWriteTest::tlsRefused_data()
{
    QTest::addColumn<bool>("plainServer"); // else vmauth with TLS
    QTest::addColumn<bool>("withCa");

    QTest::newRow("the store's CA not given") << false << false;
    QTest::newRow("https to a plain-http server") << true << true;
}

// A connection that TLS refuses may be mended later (a CA file, the address):
// no batch is passed over meanwhile, it is tried again and again.
void RemoteWriteTest::tlsRefused()
{
    QFETCH(bool, plainServer);
    QFETCH(bool, withCa);

    QTemporaryDir dir;
    Store front(u"/usr/bin/vmauth"_s, dir.filePath(u"vmauth"_s), freePort());
    QVERIFY(front.start());
    FaultProxy plain(freePort(), {});
    RemoteWriter::Settings settings;
    settings.sender.url = "https://127.0.0.1:" + QByteArray::number(plainServer ? plain.port : front.port)
        + "/api/v1/write";
    settings.sender.caFile = withCa ? dir.filePath(u"vmauth/ca.pem"_s) : QString();
    settings.sender.firstRetryMs = 20;
    settings.statePath = dir.filePath(u"site.remote"_s);
    settings.flushMs = 0;
    RemoteWriter writer(settings, Site, Sensors);
    std::vector<int> statuses;
    int finished = 0;
    connect(&writer, &RemoteWriter::retrying, &writer,
            [&statuses](const RemoteWriteOutcome &outcome) { statuses.push_back(outcome.httpStatus); });
    connect(&writer, &RemoteWriter::accepted, &writer, [&finished] { ++finished; });
    connect(&writer, &RemoteWriter::rejected, &writer, [&finished] { ++finished; });
    writer.begin(LogIdentity{}, 0);
    const float values[] = {4.5f, 4.5f, 4.5f};
    writer.add(QDateTime::currentMSecsSinceEpoch(), values, 100);

    QTRY_VERIFY(statuses.size() >= 3);
    QCOMPARE(statuses, std::vector<int>(statuses.size(), 0));
    QCOMPARE(finished, 0);
    QCOMPARE(writer.position(), 0);
}

void RemoteWriteTest::resume_data()
{
    QTest::addColumn<QString>("change"); // to the log or the position file after the save
    QTest::addColumn<bool>("resumes");   // at the saved offset, else at 0
    QTest::addColumn<bool>("reported");  // the position file as unusable

    QTest::newRow("log grown") << u"append"_s << true << false;
    QTest::newRow("log replaced by a copy") << u"replace"_s << false << false;
    QTest::newRow("log truncated") << u"truncate"_s << false << false;
    QTest::newRow("first line rewritten") << u"rewrite"_s << false << false;
    QTest::newRow("position file missing") << u"remove"_s << false << false;
    QTest::newRow("position file half") << u"half"_s << false << true;
    QTest::newRow("position file garbage") << u"garbage"_s << false << true;
    QTest::newRow("negative offset") << u"negative"_s << false << true;
}

void RemoteWriteTest::resume()
{
    QFETCH(QString, change);
    QFETCH(bool, resumes);
    QFETCH(bool, reported);

    QTemporaryDir dir;
    const QString logPath = dir.filePath(u"site.log"_s), statePath = dir.filePath(u"site.remote"_s);
    const QByteArray lines = "1.12.2026 10:00:00, 4.5\r\n1.12.2026 10:00:10, 4.5625\r\n";
    auto write = [](const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly) {
        QFile file(path);
        return file.open(mode) && file.write(bytes) == bytes.size();
    };
    QVERIFY(write(logPath, lines));
    RemoteWritePosition saved{*RemoteWritePosition::identify(logPath), lines.size()};
    QCOMPARE(saved.save(statePath), std::nullopt);

    if (change == u"append")
        write(logPath, "1.12.2026 10:00:20, 4.625\r\n", QIODevice::Append);
    if (change == u"replace")
        QVERIFY(write(logPath + u".new"_s, lines) && ::rename(qPrintable(logPath + u".new"_s), qPrintable(logPath)) == 0);
    if (change == u"truncate")
        QVERIFY(QFile::resize(logPath, 10));
    if (change == u"rewrite")
        write(logPath, "2", QIODevice::ReadWrite);
    if (change == u"remove")
        QFile::remove(statePath);
    if (change == u"half")
        write(statePath, saved.text().first(saved.text().size() / 2));
    if (change == u"garbage")
        write(statePath, "offset 42\n");
    if (change == u"negative")
        write(statePath, saved.text().replace("offset ", "offset -"));

    QString error;
    const auto loaded = RemoteWritePosition::load(statePath, &error);
    const qint64 from = RemoteWritePosition::resumeOffset(loaded, *RemoteWritePosition::identify(logPath),
                                                          QFileInfo(logPath).size());
    QCOMPARE(from, resumes ? saved.offset : 0);
    QCOMPARE(!error.isEmpty(), reported);
}

void RemoteWriteTest::positionWrittenWhole_data()
{
    QTest::addColumn<int>("killAfterMs");
    for (int ms : {0, 3, 20, 70})
        QTest::addRow("killed after %d ms", ms) << ms;
}

// A process saving position after position is killed at a random moment,
// again and again: the file holds one of them whole every time.
void RemoteWriteTest::positionWrittenWhole()
{
    QFETCH(int, killAfterMs);
    QTemporaryDir dir;
    const QString statePath = dir.filePath(u"site.remote"_s);
    for (int round = 0; round < 15; ++round) {
        QProcess writer;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"REMOTEWRITE_TEST_SAVE_LOOP"_s, statePath);
        writer.setProcessEnvironment(environment);
        writer.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(writer.waitForReadyRead(10000)); // the first save is done
        QThread::msleep(killAfterMs + QRandomGenerator::global()->bounded(5));
        writer.kill();
        writer.waitForFinished();
        QString error;
        const auto position = RemoteWritePosition::load(statePath, &error);
        QVERIFY2(position && error.isEmpty(), qPrintable(error));
        QCOMPARE(position->log.headSha256, QByteArray(64, 'e'));
        QCOMPARE(position->offset % 1000, 999);
    }
}

int main(int argc, char **argv)
{
    // The writer that positionWrittenWhole kills.
    if (const QString path = qEnvironmentVariable("REMOTEWRITE_TEST_SAVE_LOOP"); !path.isEmpty()) {
        for (qint64 n = 1;; ++n) {
            const RemoteWritePosition position{{quint64(n), quint64(n), QByteArray(64, 'e')}, n * 1000 + 999};
            if (position.save(path))
                return 1;
            if (n == 1)
                ::write(STDOUT_FILENO, "saved\n", 6);
        }
    }
    QCoreApplication app(argc, argv);
    RemoteWriteTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "remotewrite_test.moc"
