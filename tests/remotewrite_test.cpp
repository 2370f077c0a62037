#include "remotewriter.h"
#include "rotatedlogs.h"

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

// Record i's reading of sensor s: DS18B20 sixteenths, and tenths that a float
// cannot hold exactly. The caller has no reading of sensor 3 in every seventh
// record (by its time; a record every 10 s).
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
    sockaddr_in address{AF_INET, 0, {htonl(INADDR_LOOPBACK)}, {}};
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

using Series = std::map<QByteArray, std::vector<std::pair<qint64, double>>>; // by labels as JSON

QByteArray key(const QJsonObject &labels)
{
    return QJsonDocument(labels).toJson(QJsonDocument::Compact);
}

// Debian's VictoriaMetrics or Prometheus on a port and a folder of the test's
// own; or vmauth with TLS (a test CA) and a login in front of a store's port.
class Store final
{
public:
    Store(const QString &program, const QString &folder, int storePort = 0)
        : m_prometheus(program.endsWith(u"prometheus")), m_tls(storePort != 0)
    {
        const QString listen = u"127.0.0.1:%1"_s.arg(port);
        m_process.setProgram(program);
        if (m_tls) {
            QDir().mkpath(folder);
            QFile config(folder + u"/auth.yml"_s);
            config.open(QIODevice::WriteOnly);
            config.write("users:\n- username: lab-a\n  password: päss word\n  url_prefix: http://127.0.0.1:"
                         + QByteArray::number(storePort) + '\n');
            QProcess::execute(u"/bin/sh"_s, {u"-ec"_s, u"cd \"$0\"; exec 2>/dev/null\n"
                "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=test-CA\n"
                "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=localhost\n"
                "echo subjectAltName=IP:127.0.0.1 >san\n"
                "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem "
                "-days 2 -extfile san"_s, folder});
            m_process.setArguments({u"-httpListenAddr="_s + listen, u"-auth.config="_s + config.fileName(), u"-tls"_s,
                                    u"-tlsCertFile="_s + folder + u"/server.pem"_s,
                                    u"-tlsKeyFile="_s + folder + u"/server.key"_s, u"-loggerLevel=ERROR"_s});
        } else if (m_prometheus) {
            m_process.setArguments({u"--config.file=/dev/null"_s, u"--storage.tsdb.path="_s + folder,
                                    u"--web.listen-address="_s + listen, u"--web.enable-remote-write-receiver"_s,
                                    u"--log.level=error"_s});
        } else {
            m_process.setArguments({u"-httpListenAddr="_s + listen, u"-storageDataPath="_s + folder,
                                    u"-retentionPeriod=100y"_s, u"-search.latencyOffset=0"_s, u"-loggerLevel=ERROR"_s});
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
    QByteArray url(QByteArrayView scheme = "http") const
    {
        return scheme + "://127.0.0.1:" + QByteArray::number(port) + "/api/v1/write";
    }

    // Every sample of the metric, by series, in time order.
    Series exported() const
    {
        Series series;
        if (m_prometheus) {
            const auto answer = client().Get("/api/v1/query?query=kestrin_temperature_celsius%5B1d%5D");
            const QJsonDocument json = QJsonDocument::fromJson(QByteArray::fromStdString(answer ? answer->body : ""));
            for (const QJsonValue result : json[u"data"][u"result"].toArray()) {
                auto &samples = series[key(result[u"metric"].toObject())];
                for (const QJsonValue pair : result[u"values"].toArray())
                    samples.emplace_back(qRound64(pair[0].toDouble() * 1000), pair[1].toString().toDouble());
            }
            return series;
        }
        client().Get("/internal/force_flush");
        const auto answer = client().Post("/api/v1/export", "match[]=kestrin_temperature_celsius",
                                          "application/x-www-form-urlencoded");
        for (const QByteArray &line : QByteArray::fromStdString(answer ? answer->body : "").trimmed().split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            const QJsonArray times = object[u"timestamps"].toArray(), values = object[u"values"].toArray();
            auto &samples = series[key(object[u"metric"].toObject())];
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
    QProcess m_process;
};

// Between the writer and the store: checks what every request carries, and
// answers the n-th one with answers[n] itself where that is not 0.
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
            response.status = n < m_answers.size() && m_answers[n] ? m_answers[n] : 502;
            if (response.status != 502)
                return response.set_content("fault of the test", "text/plain");
            httplib::Client store("127.0.0.1", storePort);
            if (auto answer = store.Post("/api/v1/write", request.body, "application/x-protobuf"))
                response.status = answer->status;
        });
        start();
    }
    ~FaultProxy() override { stop(); }

private:
    std::vector<int> m_answers;
    std::atomic<std::size_t> m_requests{0};
};

struct Delivery
{
    bool prometheus = false; // its receiver, else VictoriaMetrics
    bool vmauth = false;     // in front of it with TLS and a login, else the proxy
    int records = 1500;
    qint64 maxSamples = 600;
    std::vector<int> answers = {}; // of the proxy, request by request; 0: the store's
    int stopStoreAfter = -1;  // batches
    bool restartWriter = false;
    std::vector<int> retried = {}; // the statuses, those in a row once; 0: no answer
};

} // namespace

Q_DECLARE_METATYPE(Delivery)

class RemoteWriteTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void delivery_data();
    void delivery();
    void resume_data();
    void resume();
    void rotated_data();
    void rotated();
    void positionWrittenWhole_data();
    void positionWrittenWhole();
};

void RemoteWriteTest::delivery_data()
{
    QTest::addColumn<Delivery>("row");
    QTest::newRow("steady") << Delivery{};
    QTest::newRow("live: one small batch") << Delivery{.records = 12, .maxSamples = 10000};
    // 502: the proxy's answer while the store is down.
    QTest::newRow("store stopped and started again") << Delivery{.stopStoreAfter = 3, .retried = {502}};
    // The new writer posts to the store itself, and finds no one there.
    QTest::newRow("writer restarted while the store is down")
        << Delivery{.stopStoreAfter = 2, .restartWriter = true, .retried = {502, 0}};
    QTest::newRow("400 once; 503, 429 and 401 for a while")
        << Delivery{.answers = {0, 0, 400, 503, 503, 429, 503, 0, 401}, .retried = {503, 429, 503, 401}};
    QTest::newRow("Prometheus's receiver") << Delivery{.prometheus = true, .records = 300, .maxSamples = 200};
    // Without the CA the TLS handshake fails until the writer is restarted with it.
    QTest::newRow("https and a login through vmauth") << Delivery{.vmauth = true, .restartWriter = true, .retried = {0}};
}

void RemoteWriteTest::delivery()
{
    QFETCH(Delivery, row);
    const auto &[prometheus, vmauth, records, maxSamples, answers, stopStoreAfter, restartWriter, retried] = row;

    // A record every 10 s in the local time of TZ, from two days back (from
    // within the hour Prometheus takes).
    QTemporaryDir dir;
    const QString logPath = dir.filePath(u"site.log"_s);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QDateTime first = QDateTime::fromSecsSinceEpoch(now - now % 10 - (prometheus ? 3600 : 48 * 3600));
    QFile file(logPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    for (int i = 0; i < records; ++i) {
        const float values[] = {float(reading(i, 0)), float(reading(i, 1)), float(reading(i, 2))};
        file.write(LogRecord::bytes(first.addSecs(10 * i), values, QLocale()));
    }
    file.close();
    const qint64 logSize = file.size();
    const LogIdentity log = *RemoteWritePosition::identify(logPath);

    Store receiver(prometheus ? u"/usr/bin/prometheus"_s : u"/usr/bin/victoria-metrics"_s, dir.filePath(u"store"_s));
    QVERIFY(receiver.start());
    FaultProxy proxy(receiver.port, answers);
    Store front(u"/usr/bin/vmauth"_s, dir.filePath(u"vmauth"_s), receiver.port);
    QVERIFY(!vmauth || front.start());

    RemoteWriter::Settings settings;
    settings.sender = {vmauth ? front.url("https") : proxy.url("/api/v1/write"), "lab-a", "päss word", {}, 30000, 20, 200};
    settings.statePath = dir.filePath(u"site.remote"_s);
    settings.maxSamples = maxSamples;
    settings.flushMs = 50;

    int accepted = 0;
    std::vector<std::pair<qint64, qint64>> rejected; // time ranges
    std::vector<int> retriedStatuses;
    bool storeDown = false;
    std::unique_ptr<RemoteWriter> writer;
    // Adds the log's records from an offset on, as the bridge does: while
    // the writer has room, and again when it has.
    QByteArray bytes;
    qsizetype used = 0;
    std::unique_ptr<LogReader> reader;
    bool adding = false, reentered = false;
    auto pump = [&] {
        reentered = reentered || adding;
        while (writer->hasRoom() && used < bytes.size()) {
            const qsizetype end = bytes.indexOf('\n', used) + 1;
            const std::vector<LogBatch> batches = reader->feed(QByteArrayView(bytes).sliced(used, end - used));
            used = end;
            if (batches.empty())
                continue;
            const LogBatch &batch = batches.front(); // a line at a time: a record at most
            for (qsizetype r = 0; r < batch.size(); ++r) {
                std::vector<float> values(batch.values.begin() + r * 3, batch.values.begin() + r * 3 + 3);
                for (int s = 0; s < 3; ++s)
                    values[s] = missing(batch.times[r] * 1000, s) ? NAN : values[s];
                adding = true;
                writer->add(batch.times[r] * 1000, values, end);
                adding = false;
            }
        }
    };
    auto startWriter = [&] {
        writer = std::make_unique<RemoteWriter>(settings, Site, Sensors);
        connect(writer.get(), &RemoteWriter::accepted, writer.get(), [&] {
            if (++accepted == stopStoreAfter) {
                receiver.stop();
                storeDown = true;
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
        connect(writer.get(), &RemoteWriter::roomAgain, writer.get(), pump);
        QString error;
        used = writer->begin(log, logSize, &error);
        QCOMPARE(error, QString());
        bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        file.close();
        reader = std::make_unique<LogReader>(QLocale());
        pump();
    };
    startWriter();
    if (restartWriter) {
        QTRY_VERIFY_WITH_TIMEOUT(!retriedStatuses.empty(), 20000);
        settings.sender.url = storeDown ? receiver.url() : settings.sender.url;
        settings.sender.caFile = dir.filePath(u"vmauth/ca.pem"_s);
        startWriter();
        if (storeDown) {
            QTRY_COMPARE(retriedStatuses.back(), 0);
            QVERIFY(receiver.start());
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(writer->position(), logSize, 60000);
    QCOMPARE(RemoteWritePosition::load(settings.statePath)->offset, logSize);
    QCOMPARE(retriedStatuses, retried);
    QVERIFY(!reentered); // a caller's loop over its records is never entered again
    QCOMPARE(qsizetype(rejected.size()), std::count(answers.begin(), answers.end(), 400));

    // Every sample of the log, at its own time and with its value, once;
    // none of a batch the store refused.
    Series expected;
    for (int s = 0; s < 3; ++s) {
        QJsonObject labels{{u"__name__"_s, u"kestrin_temperature_celsius"_s}, {u"site"_s, Site},
                           {u"sensor"_s, Sensors[s].sensor}, {u"rom"_s, Sensors[s].rom}};
        if (!Sensors[s].name.isEmpty())
            labels[u"name"_s] = Sensors[s].name;
        for (int i = 0; i < records; ++i) {
            const qint64 time = first.addSecs(10 * i).toMSecsSinceEpoch();
            if (!missing(time, s) && std::none_of(rejected.begin(), rejected.end(), [time](auto range) {
                    return time >= range.first && time <= range.second;
                }))
                expected[key(labels)].emplace_back(time, reading(i, s));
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
    QTest::newRow("position file of version 1") << u"version1"_s << true << false;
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
    RemoteWritePosition saved{*RemoteWritePosition::identify(logPath), lines.size(), 1765450010000, 1765450011123456789,
                              {30, 86, 1765449710000, 1765450000000}};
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
    if (change == u"version1")
        write(statePath, saved.text().replace("position 2", "position 1").first(saved.text().indexOf("time ")));

    QString error;
    const auto loaded = RemoteWritePosition::load(statePath, &error);
    QCOMPARE(RemoteWritePosition::resumeOffset(loaded, *RemoteWritePosition::identify(logPath), QFileInfo(logPath).size()),
             resumes ? saved.offset : 0);
    QCOMPARE(!error.isEmpty(), reported);
    // What the next start tells if the file is gone, as saved.
    if (loaded && change != u"version1") {
        QCOMPARE(loaded->lastMs, saved.lastMs);
        QCOMPARE(loaded->modifiedNs, saved.modifiedNs);
        QCOMPARE(loaded->unsent, saved.unsent);
    }
}

void RemoteWriteTest::rotated_data()
{
    // Steps after site.log got its records: "mv A B" and "cp A B" as logrotate's
    // create and copytruncate do them, "cut A" (its last 10 bytes), "truncate"
    // (site.log), "write" (the next file's records into site.log), "old A" (a
    // file of an hour ago).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("holding"); // the file with site.log's first records
    QTest::addColumn<QString>("next");    // the rotated file written after that one

    QTest::newRow("renamed") << QStringList{u"mv site.log site.log.1"_s, u"write"_s} << u"site.log.1"_s << QString();
    QTest::newRow("renamed with a date") << QStringList{u"mv site.log site.log-20261213"_s, u"write"_s}
                                         << u"site.log-20261213"_s << QString();
    QTest::newRow("copied and truncated") << QStringList{u"cp site.log site.log.1"_s, u"truncate"_s, u"write"_s}
                                          << u"site.log.1"_s << QString();
    QTest::newRow("renamed twice") << QStringList{u"mv site.log site.log.1"_s, u"write"_s, u"mv site.log.1 site.log.2"_s,
                                                  u"mv site.log site.log.1"_s, u"write"_s}
                                   << u"site.log.2"_s << u"site.log.1"_s;
    QTest::newRow("copied twice") << QStringList{u"cp site.log site.log_1"_s, u"truncate"_s, u"write"_s,
                                                 u"mv site.log_1 site.log_2"_s, u"cp site.log site.log_1"_s,
                                                 u"truncate"_s, u"write"_s}
                                  << u"site.log_2"_s << u"site.log_1"_s;
    QTest::newRow("an older one is not next") << QStringList{u"old site.log.2"_s, u"mv site.log site.log.1"_s, u"write"_s}
                                              << u"site.log.1"_s << QString();
    QTest::newRow("compressed") << QStringList{u"mv site.log site.log.1.gz"_s, u"write"_s} << QString() << QString();
    QTest::newRow("copy cut short") << QStringList{u"cp site.log site.log.1"_s, u"cut site.log.1"_s, u"truncate"_s}
                                    << QString() << QString();
    QTest::newRow("not a rotated name") << QStringList{u"mv site.log site.log.old"_s, u"write"_s} << QString() << QString();
    QTest::newRow("another log's name") << QStringList{u"mv site.log site.logs.1"_s, u"write"_s} << QString() << QString();
}

void RemoteWriteTest::rotated()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, holding);
    QFETCH(QString, next);

    QTemporaryDir dir;
    QDir folder(dir.path());
    const QString log = folder.filePath(u"site.log"_s);
    int generation = 0;
    const auto write = [&](const QString &path) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        ++generation;
        for (int i = 0; i < 3; ++i)
            file.write(u"1.12.2026 1%1:00:%2, 4.5\r\n"_s.arg(generation).arg(i * 10, 2, 10, QChar(u'0')).toLatin1());
    };
    write(log);
    const LogIdentity first = *RemoteWritePosition::identify(log);
    const qint64 offset = QFileInfo(log).size();
    QFile opened(log);
    QVERIFY(opened.open(QIODevice::ReadOnly));
    const qint64 modified = *RotatedLogs::modifiedNs(opened.handle());
    for (const QString &step : steps) {
        QThread::msleep(20); // a file system's clock may be coarse
        const QStringList word = step.split(u' ');
        const QString a = folder.filePath(word.value(1)), b = folder.filePath(word.value(2));
        if (word[0] == u"mv")
            QVERIFY(QFile::rename(a, b));
        if (word[0] == u"cp")
            QVERIFY(QFile::copy(a, b));
        if (word[0] == u"cut")
            QVERIFY(QFile::resize(a, QFileInfo(a).size() - 10));
        if (word[0] == u"truncate")
            QVERIFY(QFile::resize(log, 0));
        if (word[0] == u"write")
            write(log);
        if (word[0] == u"old") {
            write(a);
            QFile file(a);
            QVERIFY(file.open(QIODevice::Append)
                    && file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        }
    }
    const std::vector<RotatedFile> files = RotatedLogs::list(log);
    const auto found = RotatedLogs::holding(files, first, offset);
    QCOMPARE(found ? QFileInfo(found->path).fileName() : QString(), holding);
    const auto after = RotatedLogs::next(files, found ? found->identity : first, modified);
    QCOMPARE(after ? QFileInfo(after->path).fileName() : QString(), next);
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
            if (RemoteWritePosition{{quint64(n), quint64(n), QByteArray(64, 'e')}, n * 1000 + 999, 0, 0, {}}.save(path))
                return 1;
            if (n == 1 && ::write(STDOUT_FILENO, "saved\n", 6) != 6)
                return 1;
        }
    }
    QCoreApplication app(argc, argv);
    RemoteWriteTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "remotewrite_test.moc"
