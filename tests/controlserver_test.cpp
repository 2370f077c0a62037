/*
 * Tests the bridge's local control socket from both sides. It covers how ControlPath picks the
 * path, which requests ControlServer checks and passes on, and how the server treats split, idle,
 * overlong and unread connections. It also covers what ControlClient reports for absent, stale,
 * silent or broken listeners, the mode, group and lock that listen leaves, and, as root, which
 * real users the mode lets in. Recorder plays the bridge's handler and keeps each request with its
 * peer, so tests can count what passed the checks. init gives each test function a fresh server at
 * m_path with a 300 ms idle limit, and cleanup destroys it.
 */
#include "controlclient.h"
#include "controlpath.h"
#include "controlserver.h"

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kestrin;
using namespace Qt::StringLiterals;

namespace {

// Refuses any request naming 9:high and answers the rest with kind|comment|via. Rows can then tell
// the handler's refusals from the server's, and read back what arrived.
struct Recorder final : ControlHandler
{
    QList<std::pair<ControlRequest, ControlPeer>> seen;
    // Runs inside handle, before the answer is written; talk uses it to shut the client's read
    // side at that moment.
    std::function<void()> during;
    ControlAnswer handle(const ControlRequest &request, const ControlPeer &peer) override
    {
        seen.append({request, peer});
        if (during)
            during();
        if (request.alarms.contains(u"9:high"_s))
            return ControlAnswer::failure(u"9:high is not open"_s);
        return ControlAnswer::success(QString(ControlProtocol::name(request.kind) + u'|' + request.comment + u'|' + request.via));
    }
};

sockaddr_un address(const QString &path)
{
    sockaddr_un address{AF_UNIX, {}};
    // qstrncpy stops at sun_path's size and always ends with a NUL, so a path that is too long is
    // cut, not overrun.
    qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
    return address;
}

// Puts at `path` what a row names: "stale", a socket nothing listens on, as a
// killed bridge leaves it; "file"; "locked", the lock of a running bridge;
// "silent", "garbage" or "hangup", a listener that answers so.
void prepare(const QString &there, const QString &path, QLocalServer &other, QFile &lock)
{
    if (there == "stale"_L1) {
        const sockaddr_un at = address(path);
        // bind makes the socket file. Closing without listen or unlink leaves a file that nobody
        // accepts on, so a connect to it is refused.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(::bind(fd, reinterpret_cast<const sockaddr *>(&at), sizeof at) == 0);
        ::close(fd);
    }
    if (there == "file"_L1)
        QVERIFY(QFile(path).open(QIODevice::WriteOnly));
    // The flock lasts as long as lock stays open, which is the caller's scope; no socket file is
    // made.
    if (there == "locked"_L1)
        QVERIFY(lock.open(QIODevice::ReadWrite) && ::flock(lock.handle(), LOCK_EX) == 0);
    // listen fails if something is at path already, and then nothing is connected. silent accepts
    // and never writes, garbage writes a line that is not JSON, and hangup closes at once. there
    // is captured by value because the lambda outlives this call.
    if (QStringList{u"silent"_s, u"garbage"_s, u"hangup"_s}.contains(there) && other.listen(path))
        QObject::connect(&other, &QLocalServer::newConnection, &other, [&other, there] {
            QLocalSocket *socket = other.nextPendingConnection();
            if (there == "garbage"_L1)
                socket->write("ok\n");
            if (there == "hangup"_L1)
                socket->disconnectFromServer();
        });
}

} // namespace

class ControlServerTest final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Initialised from m_dir, so m_dir must stay declared before it.
    const QString m_path = m_dir.filePath(u"lab-a.sock"_s);
    Recorder m_handler;
    std::unique_ptr<ControlServer> m_server;

    // Sends `parts`, a pause between them, on a connection of its own and
    // collects what comes back until `lines` answers came or the server hung up.
    QList<QByteArray> talk(const QByteArrayList &parts, int lines, bool gone = false, bool *hungUp = nullptr)
    {
        QLocalSocket socket;
        socket.connectToServer(m_path);
        // A client that stops reading while the bridge works: the answer meets EPIPE.
        m_handler.during = [&] { if (gone) ::shutdown(int(socket.socketDescriptor()), SHUT_RD); };
        for (const QByteArray &part : parts) {
            socket.write(part);
            // The pause lets the server read each part on its own. With gone it is longer, giving
            // the handler time to run before the next part.
            QTest::qWait(gone ? 100 : 20);
        }
        // Cleared before socket and gone go out of scope, since the hook captures them by
        // reference.
        m_handler.during = {};
        QList<QByteArray> answers;
        // Waits up to 5 s. With gone it ends at the first check. Otherwise it reads answers until
        // lines of them came and, when hungUp is asked for, until the server has closed. The
        // wait's result is dropped because callers compare what came back.
        const auto closed = [&] { return socket.state() == QLocalSocket::UnconnectedState; };
        (void)QTest::qWaitFor([&] {
            while (socket.canReadLine())
                answers.append(socket.readLine().trimmed());
            return gone || (answers.size() >= lines && (!hungUp || closed()));
        }, 5000);
        if (hungUp)
            *hungUp = closed();
        return answers;
    }

private Q_SLOTS:
    void init()
    {
        std::signal(SIGPIPE, SIG_DFL); // as a program starts: a write to a gone peer must not end it
        m_handler.seen.clear();
        m_server = std::make_unique<ControlServer>(m_handler);
        // Kept short so the idle rows in connections don't take long.
        m_server->setIdleTimeout(std::chrono::milliseconds(300));
        QCOMPARE(m_server->listen(m_path), std::nullopt);
    }

    void cleanup() { m_server.reset(); }

    void path_data()
    {
        QTest::addColumn<QString>("runtime"); // $XDG_RUNTIME_DIR
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("expected"); // the path or the error

        // With no path or group configured, the socket goes in the runtime folder and is named for
        // the site.
        QTest::newRow("default") << "/run/user/1000" << "" << "" << "/run/user/1000/kestrin-bridge-lab-a.sock";
        // cleanPath folds . and ..: with the current folder /a/b, this is /a/run/k.sock.
        QTest::newRow("named, made absolute") << "/run/user/1000" << "../run/./k.sock" << "kestrin" << QDir::cleanPath(QDir::currentPath() + u"/../run/k.sock"_s);
        QTest::newRow("group, no path") << "/run/user/1000" << "" << "kestrin" << "control_group needs [bridge] control = PATH in a folder the group can enter: $XDG_RUNTIME_DIR is open to its owner alone";
        QTest::newRow("no runtime folder") << "" << "" << "" << "XDG_RUNTIME_DIR is not set: name the control socket with [bridge] control = PATH";
        // /run/ is 5 bytes; with 103 more it is 108, one past the 107 allowed.
        QTest::newRow("too long") << "" << u"/run/"_s + QString(103, u'k') << "" << u"/run/%1: a socket's path can have at most 107 bytes"_s.arg(QString(103, u'k'));
    }

    void path()
    {
        QFETCH(QString, runtime);
        QFETCH(QString, configured);
        QFETCH(QString, group);
        QFETCH(QString, expected);
        // An empty value still sets the variable; the "no runtime folder" row expects empty to
        // count as not set.
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
        const auto got = ControlPath::resolve(u"lab-a"_s, configured, group);
        // resolve returns a variant: index 0 holds the ControlPath, otherwise the error text, so
        // one column checks either.
        QCOMPARE(got.index() == 0 ? std::get<ControlPath>(got).path() : std::get<QString>(got), expected);
    }

    void requests_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("said"); // in the data or the error

        QTest::newRow("alarms") << R"({"request":"alarms"})"_ba << true << "alarms";
        QTest::newRow("ack") << R"({"request":"ack","alarms":["1:high","12:warn_low"],"comment":"door closed 10:40","via":"viewer"})"_ba << true << "door closed 10:40";
        // stale and all are accepted as alarm names besides number:kind.
        QTest::newRow("ack stale and all") << R"({"request":"ack","alarms":["stale","all"],"comment":"x"})"_ba << true << "x";
        QTest::newRow("test-alarm") << R"({"request":"test-alarm"})"_ba << true << "test-alarm";
        // It passes the server's checks and only Recorder refuses it, so it is the one refused row
        // that reaches the handler.
        QTest::newRow("bridge refuses") << R"({"request":"ack","alarms":["9:high"],"comment":"x"})"_ba << false << "9:high is not open";
        QTest::newRow("empty comment") << R"({"request":"ack","alarms":["1:high"],"comment":""})"_ba << false << "a comment is required";
        // Tab, newline, no-break space and ideographic space all count as blank.
        QTest::newRow("blank comment") << "{\"request\":\"ack\",\"alarms\":[\"1:high\"],\"comment\":\" \\t\\u00a0\\u3000\\n\"}"_ba << false << "a comment is required";
        QTest::newRow("no comment") << R"({"request":"ack","alarms":["1:high"]})"_ba << false << "\"comment\", a text";
        // The longest comment fits in a request even when every byte of it is escaped.
        const QString escapes(ControlProtocol::MaxComment, QChar(0x1b));
        const auto ack = [](const QString &comment) {
            return ControlProtocol::encode(ControlRequest{ControlRequest::Kind::Ack, {u"1:high"_s}, comment, u"cli"_s}).trimmed();
        };
        // JSON must escape every control character, so this line is several times the comment's
        // length. MaxComment is 65536 bytes, and one byte more is refused.
        QTest::newRow("a comment of 64 KiB, each byte escaped") << ack(escapes) << true << escapes;
        QTest::newRow("a comment of 64 KiB and a byte") << ack(escapes + u'x') << false << "the comment is 65537 bytes long, more than the 65536";
        QTest::newRow("no alarm") << R"({"request":"ack","alarms":[],"comment":"x"})"_ba << false << "name the alarms";
        QTest::newRow("alarm not a text") << R"({"request":"ack","alarms":[1],"comment":"x"})"_ba << false << "is a text";
        // Each bad name comes after a valid 1:low, so one bad entry refuses the whole list. The
        // bad names are an unknown kind, sensor 0, a leading zero, a missing part, a trailing
        // space, swapped parts and upper case.
        for (const char *bad : {"1:hot", "0:high", "01:high", "high", "1:", ":high", "1:high ", "stale:1", "ALL"})
            QTest::addRow("alarm %s", bad) << u"{\"request\":\"ack\",\"alarms\":[\"1:low\",\"%1\"],\"comment\":\"x\"}"_s.arg(QLatin1StringView(bad)).toUtf8() << false << u"\"%1\" is not an alarm"_s.arg(QLatin1StringView(bad));
        // via mqtt is refused; a request without via is handled as cli, as the answer checked in
        // connections shows.
        QTest::newRow("via mqtt") << R"({"request":"alarms","via":"mqtt"})"_ba << false << "unknown \"via\"";
        QTest::newRow("unknown request") << R"({"request":"silence"})"_ba << false << "unknown request \"silence\"";
        QTest::newRow("not JSON") << "ack 1:high"_ba << false << "not JSON";
        QTest::newRow("a list") << "[]"_ba << false << "not a JSON object";
    }

    void requests()
    {
        QFETCH(QByteArray, sent);
        QFETCH(bool, ok);
        QFETCH(QString, said);
        // Each row sends one line on a fresh connection and expects one line back, whether refused
        // or not.
        const QList<QByteArray> answers = talk({sent + '\n'}, 1);
        QCOMPARE(answers.size(), 1);
        const auto answer = ControlProtocol::decodeAnswer(answers.first());
        QVERIFY(std::holds_alternative<ControlAnswer>(answer));
        const ControlAnswer &got = std::get<ControlAnswer>(answer);
        QCOMPARE(got.ok, ok);
        QVERIFY2((ok ? got.data.toString() : got.error).contains(said), answers.first());
        // Only what passed the checks reaches the bridge, with who sent it.
        QCOMPARE(m_handler.seen.size(), ok || said.contains(u"not open"_s) ? 1 : 0);
        for (const auto &[request, peer] : std::as_const(m_handler.seen))
            QCOMPARE(peer.user + QString::number(peer.pid), QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name) + QString::number(::getpid()));
    }

    void client_data()
    {
        QTest::addColumn<QString>("there"); // bridge, nothing, or as prepare()
        QTest::addColumn<QStringList>("ack"); // the alarm and the comment; none: "alarms"
        QTest::addColumn<ControlReply::Status>("status");
        QTest::addColumn<QString>("said");

        using S = ControlReply::Status;
        QTest::newRow("alarms") << "bridge" << QStringList{} << S::Ok << "alarms";
        QTest::newRow("bridge refuses") << "bridge" << QStringList{u"9:high"_s, u"door"_s} << S::Refused << "9:high is not open";
        // No socket exists, yet the status is Refused rather than NoBridge, because the comment is
        // checked before any connection.
        QTest::newRow("blank comment, before any bridge") << "nothing" << QStringList{u"1:high"_s, u"  "_s} << S::Refused << "a comment is required";
        // %1 stands for the socket path and is filled in before matching.
        QTest::newRow("no socket") << "nothing" << QStringList{} << S::NoBridge << "no bridge is running for site lab-a (%1)";
        QTest::newRow("stale socket") << "stale" << QStringList{} << S::NoBridge << "no bridge is running for site lab-a (%1)";
        // The 500 ms given to exchange is what the message reports as 0.5 s.
        QTest::newRow("never answers") << "silent" << QStringList{} << S::Failed << "the bridge for site lab-a did not answer within 0.5 s (%1)";
        QTest::newRow("answers nonsense") << "garbage" << QStringList{} << S::Failed << "the bridge answered what is not JSON";
        QTest::newRow("hangs up") << "hangup" << QStringList{} << S::Failed << "closed the connection without answering";
    }

    void client()
    {
        QFETCH(QString, there);
        QFETCH(QStringList, ack);
        QFETCH(ControlReply::Status, status);
        QFETCH(QString, said);
        const QString path = there == "bridge"_L1 ? m_path : m_dir.filePath(there + u".sock"_s);
        const auto removeAfter = qScopeGuard([&] { QFile::remove(path); });
        QLocalServer other;
        QFile lock;
        prepare(there, path, other, lock);
        // With no ack entries, a default request asks for the alarms; otherwise the first entry is
        // the alarm and the last is the comment.
        const ControlRequest request = ack.isEmpty() ? ControlRequest{} : ControlRequest{ControlRequest::Kind::Ack, {ack.first()}, ack.last()};
        // With SIGPIPE at its default, a write to a peer that hung up would end the test process.
        // The hangup row therefore also checks that exchange does not die of it.
        std::signal(SIGPIPE, SIG_DFL);
        const ControlReply reply = ControlClient::exchange(path, u"lab-a"_s, request, std::chrono::milliseconds(500));
        QCOMPARE(reply.status, status);
        QVERIFY2((status == ControlReply::Status::Ok ? reply.data.toString() : reply.error).contains(said.replace(u"%1"_s, path)), qPrintable(reply.error));
    }

    void listen_data()
    {
        QTest::addColumn<QString>("there"); // bridge, nothing, or as prepare()
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("mode");

        const QString myGroup = QString::fromLocal8Bit(::getgrgid(::getegid())->gr_name);
        // A non-root user can only hand a file to a group it is in, so it uses its own group; root
        // uses users.
        const QString group = ::geteuid() == 0 ? u"users"_s : myGroup;
        // 0600 when no group is named, 0660 with one; 0 marks rows where listen must fail.
        QTest::newRow("new") << "nothing" << "" << "" << 0600;
        QTest::newRow("group") << "nothing" << group << "" << 0660;
        // A socket left behind with no lock holder is taken over.
        QTest::newRow("left by a killed bridge") << "stale" << group << "" << 0660;
        QTest::newRow("running bridge") << "bridge" << "" << "a bridge is already running for this site" << 0;
        // The lock alone refuses, even with the socket file gone.
        QTest::newRow("lock held, socket deleted") << "locked" << "" << "a bridge is already running for this site" << 0;
        // A live listener refuses even when nobody holds the lock.
        QTest::newRow("listener without the lock") << "silent" << "" << "a bridge is already running for this site" << 0;
        QTest::newRow("not a socket") << "file" << "" << "is there and is not a socket; the bridge leaves it alone" << 0;
        QTest::newRow("unknown group") << "nothing" << "no-such-group-kestrin" << "control_group no-such-group-kestrin: no such group" << 0;
    }

    void listen()
    {
        QFETCH(QString, there);
        QFETCH(QString, group);
        QFETCH(QString, error);
        QFETCH(int, mode);
        const QString path = there == "bridge"_L1 ? m_path : m_dir.filePath(u"site.sock"_s);
        const auto removeAfter = qScopeGuard([&] { QFile::remove(path); });
        QLocalServer other;
        QFile lock(path + u".lock"_s);
        prepare(there, path, other, lock);
        const mode_t mask = ::umask(0); // the socket's mode must not come from the umask
        auto server = std::make_unique<ControlServer>(m_handler);
        const auto failed = server->listen(path, group);
        ::umask(mask);
        // The error starts with the path and ": ", which is removed so the rows don't carry the
        // temporary folder.
        QCOMPARE(failed.value_or(QString{}).remove(path + u": "_s), error);
        struct stat made{};
        // lstat fails only where a refused listen started from no file at all: nothing with an
        // unknown group, or the lock alone. Every other row leaves a file at path.
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &made), (there == "nothing"_L1 || there == "locked"_L1) && !mode ? -1 : 0);
        if (mode) {
            QCOMPARE(int(made.st_mode & 07777), mode);
            // The socket's group is the named one, or the effective group when none is named.
            QCOMPARE(made.st_gid, group.isEmpty() ? ::getegid() : ::getgrnam(group.toLocal8Bit().constData())->gr_gid);
            QCOMPARE(ControlClient::exchange(path, u"lab-a"_s, {}).status, ControlReply::Status::Ok);
            server.reset();
            QVERIFY(!QFile::exists(path)); // gone with the bridge; the next one starts clean
        }
        QCOMPARE(QFileInfo(path).isFile(), there == "file"_L1);
        // No entry with .kestrin- in its name, hidden ones included, may be left in the folder,
        // whether listen succeeded or not.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot).filter(u".kestrin-"_s), QStringList{});
    }

    void connections_data()
    {
        QTest::addColumn<QByteArrayList>("sent");
        QTest::addColumn<bool>("gone"); // the client stops reading while the bridge works, then goes
        QTest::addColumn<int>("answers");
        QTest::addColumn<bool>("hungUp"); // by the server
        QTest::addColumn<int>("handled");

        const QByteArray alarms = R"({"request":"alarms"})""\n"_ba;
        // Padded to MaxLine - 2 bytes; the closing brace and newline make the line exactly
        // MaxLine.
        const QByteArray line = R"({"request":"alarms")"_ba.leftJustified(ControlProtocol::MaxLine - 2, ' ') + "}\n";
        QTest::newRow("two in one write") << QByteArrayList{alarms + alarms} << false << 2 << false << 2;
        // The handler runs, but the client has shut its read side; the answer is lost and the
        // server carries on.
        QTest::newRow("stops reading before the answer") << QByteArrayList{alarms} << true << 0 << false << 1;
        // Ten bytes, then the client goes, so the half line is never handled.
        QTest::newRow("gone mid-request") << QByteArrayList{alarms.first(10)} << true << 0 << false << 0;
        // A connection that sends nothing is closed after the 300 ms idle limit.
        QTest::newRow("idle") << QByteArrayList{} << false << 0 << true << 0;
        // The idle limit also ends a half-sent second request: the first request is answered, the
        // second is never handled.
        QTest::newRow("half a request, then idle") << QByteArrayList{alarms, alarms.first(10)} << false << 1 << true << 1;
        QTest::newRow("longest line") << QByteArrayList{line} << false << 1 << false << 1;
        // Split in two with a space added, the line is MaxLine + 1 bytes. One line comes back,
        // nothing is handled, and the server hangs up.
        QTest::newRow("line too long") << QByteArrayList{line.first(line.size() - 10), ' ' + line.last(10)} << false << 1 << true << 0;
        // No newline within MaxLine + 4096 bytes: one line comes back and the connection is
        // closed, without waiting for an end of line.
        QTest::newRow("no end of line") << QByteArrayList{QByteArray(ControlProtocol::MaxLine + 4096, 'x')} << false << 1 << true << 0;
    }

    void connections()
    {
        QFETCH(QByteArrayList, sent);
        QFETCH(bool, gone);
        QFETCH(int, answers);
        QFETCH(bool, hungUp);
        QFETCH(int, handled);
        bool closed = false;
        // hungUp is only asked for where the row expects the server to close; elsewhere closed
        // stays false.
        QCOMPARE(talk(sent, answers, gone, hungUp ? &closed : nullptr).size(), answers);
        QCOMPARE(closed, hungUp);
        // QTRY is needed because with gone, talk returns without waiting for the server to finish
        // handling.
        QTRY_COMPARE(m_handler.seen.size(), handled);
        // The server is still there for the next client.
        QCOMPARE(talk({R"({"request":"alarms"})""\n"_ba}, 1).value(0), R"({"data":"alarms||cli","ok":true})"_ba);
    }

    void manyClients()
    {
        // 60 connections, each with one request written before any answer is read; every one must
        // get its answer and reach the handler.
        std::vector<std::unique_ptr<QLocalSocket>> clients(60);
        for (auto &client : clients) {
            client = std::make_unique<QLocalSocket>();
            client->connectToServer(m_path);
            client->write(R"({"request":"test-alarm"})""\n");
        }
        QTRY_VERIFY(std::all_of(clients.begin(), clients.end(), [](const auto &c) { return c->canReadLine(); }));
        QCOMPARE(m_handler.seen.size(), 60);
    }

    void clientThatNeverReads()
    {
        const sockaddr_un at = address(m_path);
        // Non-blocking, so send gives up with EAGAIN once the socket's buffers are full instead of
        // hanging the test.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr *>(&at), sizeof at), 0);
        // Each answer repeats its comment: 50 kB.
        const QByteArray request = "{\"request\":\"ack\",\"alarms\":[\"all\"],\"comment\":\"" + QByteArray(50'000, 'x') + "\"}\n";
        qsizetype offset = 0;
        // QTRY_VERIFY repeats this until it is true. Each call sends until the buffers fill, and
        // only EPIPE or ECONNRESET, with the server gone, ends the wait.
        QTRY_VERIFY([&] { // until the server hangs up, sending whole lines as fast as it reads
            // offset wraps modulo the request's size, so the stream stays whole requests back to
            // back. MSG_NOSIGNAL keeps SIGPIPE, which is at its default, from ending the test.
            for (ssize_t n; (n = ::send(fd, request.constData() + offset, request.size() - offset, MSG_NOSIGNAL)) > 0;)
                offset = (offset + n) % request.size();
            return errno == EPIPE || errno == ECONNRESET;
        }());
        ::close(fd);
        // The server must drop this client after fewer than 100 of the 50 kB answers that it never
        // reads.
        QVERIFY2(m_handler.seen.size() < 100, QByteArray::number(m_handler.seen.size()));
    }

    void otherUsers_data()
    {
        QTest::addColumn<bool>("member");
        QTest::addColumn<QString>("python"); // what a client that is not ours prints
        QTest::addColumn<ControlReply::Status>("status"); // ours, as that user
        QTest::addColumn<QString>("said");

        QTest::newRow("in control_group") << true << R"({"data":"ack|fridge door shut|cli","ok":true})"
                                          << ControlReply::Status::Ok << "fridge door shut";
        QTest::newRow("outside it") << false << "EACCES" << ControlReply::Status::Denied
                                    << "is open to its owner root and the group kestrin-ack (mode 0660), and you "
                                       "(kestrin-ack-out) are in neither";
    }

    // Real users, made here and removed after: the socket's mode lets the
    // group in and nobody else, and the kernel names who acknowledged.
    void otherUsers()
    {
        QFETCH(bool, member);
        QFETCH(QString, python);
        QFETCH(ControlReply::Status, status);
        QFETCH(QString, said);
        if (::geteuid() != 0)
            QSKIP("making users needs root");
        const QString user = member ? u"kestrin-ack-in"_s : u"kestrin-ack-out"_s, group = u"kestrin-ack"_s;
        const auto run = [](const QString &command) { return QProcess::execute(u"sh"_s, {u"-c"_s, command}); };
        const auto remove = [&] { run(u"userdel %1 2>/dev/null; groupdel %2 2>/dev/null"_s.arg(user, group)); };
        remove(); // what a run that crashed left
        const auto removeAfter = qScopeGuard(remove);
        // -M makes no home, -N no group of the user's own, and only the member gets -G
        // kestrin-ack.
        QCOMPARE(run(u"groupadd %1 && useradd -M -N -s /usr/sbin/nologin %2 %3"_s.arg(group, member ? u"-G "_s + group : QString(), user)), 0);
        QTemporaryDir folder; // $XDG_RUNTIME_DIR would be closed to them
        // 0711 lets the other users reach the socket through the folder without listing it.
        QCOMPARE(::chmod(QFile::encodeName(folder.path()).constData(), 0711), 0);
        const QString path = folder.filePath(u"lab-a.sock"_s);
        ControlServer server(m_handler);
        QCOMPARE(server.listen(path, group), std::nullopt);

        QProcess client;
        client.setProcessChannelMode(QProcess::MergedChannels);
        // The other client runs as that user. A failed connect exits with the errno's name, which
        // MergedChannels brings into the output, such as EACCES; otherwise it prints the answer
        // line.
        client.start(u"runuser"_s, {u"-u"_s, user, u"--"_s, u"/usr/bin/python3"_s, u"-c"_s,
                                    u"import errno, socket, sys\ns = socket.socket(socket.AF_UNIX)\n"
                                    "try: s.connect(sys.argv[1])\nexcept OSError as e: sys.exit(errno.errorcode[e.errno])\n"
                                    "s.sendall(sys.argv[2].encode() + b'\\n'); print(s.makefile().readline(), end='')"_s,
                                    path, u"{\"request\":\"ack\",\"alarms\":[\"1:high\"],\"comment\":\"fridge door shut\"}"_s});
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QProcess::NotRunning, 10000);
        QCOMPARE(QString::fromUtf8(client.readAll()).trimmed(), python);

        // Our client, with that user's identity: the same answer, or why not.
        const passwd *account = ::getpwnam(user.toLocal8Bit().constData());
        const gid_t groups[] = {::getgrnam(group.toLocal8Bit().constData())->gr_gid};
        // getgroups(0, nullptr) returns the count, so the first call sizes the vector and the
        // second fills it, to be put back later.
        std::vector<gid_t> mine(::getgroups(0, nullptr));
        QCOMPARE(::getgroups(int(mine.size()), mine.data()), int(mine.size()));
        ControlReply reply;
        {
            // seteuid(0) goes first, because only as root can the effective group and the
            // supplementary groups be put back.
            const auto back = qScopeGuard([&] { ::seteuid(0), ::setegid(0), ::setgroups(mine.size(), mine.data()); });
            // On the way in the order is reversed: groups and gid change while still root, and the
            // uid changes last, since after it they could no longer be changed.
            QVERIFY(::setgroups(member ? 1 : 0, groups) == 0 && ::setegid(account->pw_gid) == 0
                    && ::seteuid(account->pw_uid) == 0);
            reply = ControlClient::exchange(path, u"lab-a"_s, {ControlRequest::Kind::Ack, {u"1:high"_s}, u"fridge door shut"_s, u"cli"_s});
        }
        QCOMPARE(reply.status, status);
        QVERIFY2((member ? reply.data.toString() : reply.error).contains(said), qPrintable(reply.error));
        // The member's request reaches the handler twice, once from python and once from our
        // client; the outsider's never does.
        QCOMPARE(m_handler.seen.size(), member ? 2 : 0);
        for (const auto &[request, peer] : std::as_const(m_handler.seen))
            QCOMPARE(peer.user, user);
    }
};

QTEST_GUILESS_MAIN(ControlServerTest)
#include "controlserver_test.moc"
