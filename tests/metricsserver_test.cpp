/*
 * Runs one MetricsServer on its own thread for the whole test, bound to a free loopback port and
 * serving a small fixed snapshot, and talks to it over real TCP. ask() sends one request and reads
 * until the head and any Content-Length body are in, noting whether the server hung up before
 * answering or soon after. answers checks status, header, body start and connection handling for
 * each row. The other cases use raw nonblocking sockets to trickle requests, send an oversized
 * head, sit idle, or bind the same port, and check timings against m_limits.
 */
#include "bridgestatus.h"
#include "metricsserver.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kestrin;

namespace {

// What came back for a request: the status, the headers, the body.
struct Answer
{
    // Left at 0 when no full answer came: the connect failed, the server closed, or time ran out.
    int status = 0;
    QByteArray head;
    QByteArray body;
    bool closed = false;      // the server closed the connection without an answer
    bool closedAfter = false; // it closed the connection within a second of its answer
};

// Reads until the head and the whole body have come, the server hangs up, or waitMs passes; the
// status line is parsed only from a complete answer.
Answer ask(quint16 port, const QByteArray &request, int waitMs = 3000, bool watchClose = false)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    Answer answer;
    if (!socket.waitForConnected(waitMs))
        return answer;
    socket.write(request);
    socket.waitForBytesWritten(waitMs);
    QByteArray data;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < waitMs) {
        // The head ends at the first blank line.
        const qsizetype end = data.indexOf("\r\n\r\n");
        if (end >= 0) {
            const QByteArray head = data.left(end);
            // Lowercasing makes the header name match in any case; exactly one space after the
            // colon is expected, and with no such header the length is 0.
            const qsizetype at = head.toLower().indexOf("content-length: ");
            // 16 is the length of "content-length: "; the value runs up to the next carriage
            // return.
            const qsizetype length = at < 0 ? 0 : head.mid(at + 16, head.indexOf('\r', at) - at - 16).toLongLong();
            // A HEAD answer carries Content-Length but no body, so waiting for one would only run
            // out the clock.
            const bool noBody = request.startsWith("HEAD ");
            if (noBody || data.size() - end - 4 >= length) {
                answer.head = head;
                answer.body = data.mid(end + 4);
                // Characters 9 to 11 of a status line such as HTTP/1.1 200 OK hold the code.
                answer.status = head.mid(9, 3).toInt();
                // Closed after means already disconnected, or no more data within a second and
                // disconnected by then.
                answer.closedAfter = watchClose
                    && (socket.state() != QAbstractSocket::ConnectedState
                        || (!socket.waitForReadyRead(1000) && socket.state() != QAbstractSocket::ConnectedState));
                return answer;
            }
        }
        // Disconnected with nothing left to read before the answer was complete counts as closed.
        if (socket.state() != QAbstractSocket::ConnectedState && !socket.bytesAvailable()) {
            answer.closed = true;
            return answer;
        }
        // Polls in 50 ms steps, so the loop rechecks the time and connection state often.
        if (socket.waitForReadyRead(50))
            data += socket.readAll();
    }
    return answer;
}

// A client that sends its request a byte at a time.
struct Trickler
{
    // Raw descriptor, or -1 if the connect failed.
    int fd = -1;
    QByteArray request;
    // How many bytes of the request have gone out so far.
    qsizetype sent = 0;
    qint64 connectedAtMs = 0;
    // Milliseconds from connect until the server was seen closing; -1 while still open.
    qint64 droppedAfterMs = -1;
};

// Connects with a blocking call, then switches to nonblocking so closedByServer can poll without
// waiting; returns -1 if the connect fails.
int connectRaw(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
}

// Whether the server closed it: a read sees the end or a reset.
bool closedByServer(int fd)
{
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, 0);
    // 0 means the server ended the stream, and an error other than would-block means a reset. A
    // trickler never gets data back, so a read that would block means the connection is still
    // open.
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

} // namespace

class MetricsServerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void answers_data();
    void answers();
    void tricklersNeverHoldUpAScrape();
    void oversizedRequestIsDropped();
    void idleConnectionIsClosed();
    void portInUse();

private:
    BridgeStatus m_status;
    QThread m_thread;
    MetricsServer *m_server = nullptr;
    quint16 m_port = 0;
    // requestMs and idleMs from these limits set the bounds of the timing checks below.
    DeadlineTcpServer::Limits m_limits{1000, 1500, 8192, 512};
};

// The server is moved to m_thread and opened there through blocking queued calls, so its sockets
// belong to that thread. The test thread can then block in socket calls without stalling the
// server. Port 0 takes a free port, which is read back the same way.
void MetricsServerTest::initTestCase()
{
    auto snapshot = std::make_shared<BridgeSnapshot>();
    snapshot->site = QStringLiteral("lab-a");
    snapshot->records = 42;
    m_status.setSnapshot(snapshot);
    m_server = new MetricsServer(m_status, QStringLiteral("1.0.0"), m_limits);
    m_server->moveToThread(&m_thread);
    // deleteLater on finished deletes the server in its own thread when cleanupTestCase quits it.
    connect(&m_thread, &QThread::finished, m_server, &QObject::deleteLater);
    m_thread.start();
    std::optional<QString> error;
    QMetaObject::invokeMethod(
        m_server, [&] { error = m_server->open(QHostAddress::LocalHost, 0); }, Qt::BlockingQueuedConnection);
    QVERIFY2(!error, qPrintable(error.value_or(QString())));
    QMetaObject::invokeMethod(
        m_server, [&] { m_port = m_server->port(); }, Qt::BlockingQueuedConnection);
}

void MetricsServerTest::cleanupTestCase()
{
    m_thread.quit();
    m_thread.wait();
}

void MetricsServerTest::answers_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("header"); // a header line the answer must carry
    QTest::addColumn<QByteArray>("body");   // the start of the body
    QTest::addColumn<bool>("closes");       // the connection ends with the answer
    // The content type expected for the default text format.
    const QByteArray text = "Content-Type: text/plain; version=0.0.4; charset=utf-8";
    QTest::newRow("GET /metrics") << QByteArray("GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n") << 200 << text
                                  << QByteArray("# HELP kestrin_bridge_info") << false;
    QTest::newRow("HEAD /metrics: headers, no body")
        << QByteArray("HEAD /metrics HTTP/1.1\r\nHost: x\r\n\r\n") << 200 << text << QByteArray() << false;
    QTest::newRow("GET /metrics as OpenMetrics")
        << QByteArray("GET /metrics HTTP/1.1\r\nHost: x\r\nAccept: application/openmetrics-text;version=1.0.0,"
                      "text/plain;version=0.0.4;q=0.5\r\n\r\n")
        << 200 << QByteArray("Content-Type: application/openmetrics-text; version=1.0.0; charset=utf-8")
        << QByteArray("# HELP kestrin_bridge ") << false;
    // The root path gets an HTML page, not the metrics.
    QTest::newRow("GET / points to /metrics")
        << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n\r\n") << 200 << QByteArray("Content-Type: text/html; charset=utf-8")
        << QByteArray("<!DOCTYPE html>") << false;
    // The query string is ignored when the path is matched.
    QTest::newRow("GET /metrics with a query") << QByteArray("GET /metrics?x=1 HTTP/1.1\r\nHost: x\r\n\r\n") << 200
                                               << text << QByteArray("# HELP") << false;
    // Only the exact path serves metrics; a subpath is not found.
    QTest::newRow("another path") << QByteArray("GET /metrics/x HTTP/1.1\r\nHost: x\r\n\r\n") << 404 << QByteArray()
                                  << QByteArray("Not found") << false;
    // POST with a body: 405 with an Allow header, and the connection stays open.
    QTest::newRow("POST /metrics") << QByteArray("POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc")
                                   << 405 << QByteArray("Allow: GET, HEAD") << QByteArray() << false;
    QTest::newRow("PUT /") << QByteArray("PUT / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n") << 405
                           << QByteArray("Allow: GET, HEAD") << QByteArray() << false;
    QTest::newRow("DELETE /metrics") << QByteArray("DELETE /metrics HTTP/1.1\r\nHost: x\r\n\r\n") << 405
                                     << QByteArray("Allow: GET, HEAD") << QByteArray() << false;
    // An unknown path gets 404 even with a wrong method, so the path is decided before the method.
    QTest::newRow("POST elsewhere") << QByteArray("POST /admin HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n") << 404
                                    << QByteArray() << QByteArray() << false;
    // HTTP/1.0 closes by default unless keep-alive is asked for, as the next row shows.
    QTest::newRow("HTTP/1.0 closes") << QByteArray("GET /metrics HTTP/1.0\r\n\r\n") << 200 << text
                                     << QByteArray("# HELP") << true;
    QTest::newRow("HTTP/1.0 keep-alive stays")
        << QByteArray("GET /metrics HTTP/1.0\r\nConnection: keep-alive\r\n\r\n") << 200 << text << QByteArray("# HELP")
        << false;
    // "Close" with a capital letter still closes, so the header value is matched regardless of
    // case.
    QTest::newRow("Connection: close") << QByteArray("GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: Close\r\n\r\n")
                                       << 200 << text << QByteArray("# HELP") << true;
    QTest::newRow("HEAD with Connection: close")
        << QByteArray("HEAD / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n") << 200 << QByteArray() << QByteArray()
        << true;
    QTest::newRow("404 with Connection: close")
        << QByteArray("GET /x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n") << 404 << QByteArray()
        << QByteArray("Not found") << true;
    // A request line that is not HTTP, or an unknown version, gets 400 and a closed connection.
    QTest::newRow("not HTTP") << QByteArray("HELLO THERE\r\n\r\n") << 400 << QByteArray()
                              << QByteArray("Bad request") << true;
    QTest::newRow("a bad version") << QByteArray("GET /metrics HTTP/9\r\n\r\n") << 400 << QByteArray()
                                   << QByteArray("Bad request") << true;
}

void MetricsServerTest::answers()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, body);
    QFETCH(bool, closes);
    // watchClose is on, so closedAfter shows whether the server hung up after answering.
    const Answer answer = ask(m_port, request, 3000, true);
    QCOMPARE(answer.status, status);
    if (!header.isEmpty())
        QVERIFY2(answer.head.split('\n').contains(header + '\r') || answer.head.endsWith(header), answer.head.constData());
    QVERIFY2(answer.body.startsWith(body), answer.body.left(80).constData());
    // Nothing may follow the head of a HEAD answer.
    if (request.startsWith("HEAD "))
        QVERIFY(answer.body.isEmpty());
    QCOMPARE(answer.closedAfter, closes);
}

// 200 clients send their requests a byte every 100 ms while a scraper asks
// 50 times a second: every scrape is answered at once, every trickler is
// dropped when its request time is up.
void MetricsServerTest::tricklersNeverHoldUpAScrape()
{
    std::vector<Trickler> tricklers(200);
    QElapsedTimer clock;
    clock.start();
    for (Trickler &t : tricklers) {
        // Taken before the connect, so a drop time counts from slightly before the server
        // accepted.
        t.connectedAtMs = clock.elapsed();
        t.fd = connectRaw(m_port);
        QVERIFY(t.fd >= 0);
        t.request = "GET /metrics HTTP/1.1\r\nHost: trickle\r\nUser-Agent: slow\r\n\r\n";
    }
    qInfo("%zu connections in %lld ms", tricklers.size(), clock.elapsed());
    const qint64 start = clock.elapsed();
    qint64 worstMs = 0;
    int scrapes = 0;
    qint64 nextTrickle = 0;
    // Runs for 2.5 s, with one trickle round every 100 ms and scrapes between rounds.
    while (clock.elapsed() - start < 2500) {
        if (clock.elapsed() >= nextTrickle) {
            for (Trickler &t : tricklers) {
                if (t.droppedAfterMs >= 0)
                    continue;
                if (closedByServer(t.fd)) {
                    t.droppedAfterMs = clock.elapsed() - t.connectedAtMs;
                    continue;
                }
                // The request is 58 bytes, and at one byte per round about 25 go out within the
                // loop; keeping back the last byte means a request is never complete anyway.
                if (t.sent < t.request.size() - 1) // never the last byte
                    ::send(t.fd, t.request.constData() + t.sent++, 1, MSG_NOSIGNAL);
            }
            nextTrickle = clock.elapsed() + 100;
        }
        QElapsedTimer one;
        one.start();
        // ask blocks this thread, so a slow scrape also delays the next trickle round.
        const Answer answer = ask(m_port, "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
        worstMs = std::max(worstMs, one.elapsed());
        QCOMPARE(answer.status, 200);
        ++scrapes;
        // Pads each scrape to about 20 ms, roughly 50 scrapes a second.
        QTest::qSleep(int(std::max<qint64>(0, 20 - one.elapsed())));
    }
    qInfo("%d scrapes beside %zu tricklers, the slowest took %lld ms", scrapes, tricklers.size(), worstMs);
    // A scrape on a loaded test machine, not the benchmark's figure.
    QVERIFY2(worstMs < 250, qPrintable(QString::number(worstMs)));
    for (const Trickler &t : tricklers) {
        // Each trickler must be dropped near requestMs; the slack covers the 100 ms rounds and the
        // scrapes between them, which delay noticing a close.
        QVERIFY2(t.droppedAfterMs >= m_limits.requestMs - 100 && t.droppedAfterMs <= m_limits.requestMs + 600,
                 qPrintable(QString::number(t.droppedAfterMs)));
        ::close(t.fd);
    }
}

void MetricsServerTest::oversizedRequestIsDropped()
{
    QByteArray request = "GET /metrics HTTP/1.1\r\nHost: x\r\n";
    // Each filler line is 112 bytes, so the head grows past 64 KiB before its blank line.
    while (request.size() < 64 * 1024)
        request += "X-Filler: " + QByteArray(100, 'a') + "\r\n";
    request += "\r\n";
    QElapsedTimer timer;
    timer.start();
    // waitMs is 5000, so running out of time would leave closed false; closed shows the server
    // hung up.
    const Answer answer = ask(m_port, request, 5000);
    QVERIFY(answer.closed);
    QCOMPARE(answer.status, 0);
    // The drop comes within a second past the request time limit.
    QVERIFY(timer.elapsed() < m_limits.requestMs + 1000);
}

void MetricsServerTest::idleConnectionIsClosed()
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(socket.waitForConnected(2000));
    socket.write("GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
    // The answer has come; the connection is then left idle.
    QVERIFY(socket.waitForReadyRead(2000));
    QElapsedTimer timer;
    timer.start();
    // Kept open for the next scrape, then closed once idle too long.
    QTRY_VERIFY_WITH_TIMEOUT(socket.state() == QAbstractSocket::UnconnectedState, 5000);
    // The timer starts only once the answer is readable, after the server's idle time began, hence
    // 200 ms of slack.
    QVERIFY(timer.elapsed() >= m_limits.idleMs - 200);
}

void MetricsServerTest::portInUse()
{
    BridgeStatus status;
    // A second server in this thread, on the port the first already holds.
    MetricsServer second(status, QStringLiteral("1.0.0"));
    const std::optional<QString> error = second.open(QHostAddress::LocalHost, m_port);
    QVERIFY(error);
    // The expected error text is compared word for word.
    QCOMPARE(*error, QStringLiteral("The bound address is already in use"));
}

QTEST_GUILESS_MAIN(MetricsServerTest)
#include "metricsserver_test.moc"
