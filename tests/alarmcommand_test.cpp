/*
 * Exercises AlarmCommand, which runs an alarm program with extra environment variables and logs
 * only what went wrong. One table checks the log line for a clean exit, a nonzero status, a hang
 * past the timeout and a program that cannot start. It also checks that launch returns at once
 * while the event loop keeps turning. A second table launches many commands together to check the
 * bound on running commands, the queue of waiting ones and the line logged for each one dropped.
 */
#include "alarmcommand.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace kestrin;

namespace {

struct Lines final : MessageLog
{
    QStringList lines;
    void write(const QString &line) override { lines << line; }
};

// Puts body behind a shell shebang and makes the file executable by its owner, so its path can be
// launched directly. Returns the path, or an empty string if the file cannot be opened.
QString script(const QTemporaryDir &dir, const QString &name, const QByteArray &body)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write("#!/bin/sh\n" + body);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

class AlarmCommandTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reports_data();
    void reports();
    void manyAtOnce_data();
    void manyAtOnce();
};

void AlarmCommandTest::reports_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("report"); // NAME is the program
    QTest::addColumn<int>("withinMs");
    QTest::newRow("succeeds: nothing said") << QByteArray("exit 0\n") << QString() << 2000;
    QTest::newRow("fails") << QByteArray("exit 4\n") << QStringLiteral("on_alarm: NAME exited with status 4") << 2000;
    // exec puts sleep in the shell's place, so the started process is the one that hangs; the 0.3
    // s in the report is the 300 ms timeout this case passes to AlarmCommand.
    QTest::newRow("hangs: killed after the timeout")
        << QByteArray("exec sleep 30\n") << QStringLiteral("on_alarm: NAME still runs after 0.3 s, killed") << 2000;
    // An empty body writes no script, so the program names a file that does not exist.
    QTest::newRow("cannot be started")
        << QByteArray() << QStringLiteral("on_alarm: cannot start NAME: execve: No such file or directory") << 2000;
}

void AlarmCommandTest::reports()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, report);
    QFETCH(int, withinMs);
    QTemporaryDir dir;
    const QString program = body.isEmpty() ? dir.filePath(QStringLiteral("missing")) : script(dir, QStringLiteral("page"), body);
    Lines log;
    AlarmCommand command(log, 300);
    // The event loop goes on while the command runs.
    int ticks = 0;
    // A 20 ms ticker counts turns of the event loop. A 300 ms wait leaves room for about 15 of
    // them, and the killed case demands at least 5, showing the loop was not blocked while the
    // command ran.
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
    ticker.start(20);
    QElapsedTimer timer;
    timer.start();
    command.launch(program, {{QStringLiteral("KESTRIN_KIND"), QStringLiteral("high")}});
    QVERIFY(timer.elapsed() < 100);
    QTRY_COMPARE_WITH_TIMEOUT(command.running(), 0, withinMs);
    QCOMPARE(log.lines, report.isEmpty() ? QStringList() : QStringList{QString(report).replace(QStringLiteral("NAME"), program)});
    if (report.endsWith(QLatin1String("killed")))
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
}

// A power cut: every freezer's alarm at once. Each command takes a while;
// beyond `running` at once they wait, beyond `waiting` the newest are dropped.
void AlarmCommandTest::manyAtOnce_data()
{
    QTest::addColumn<int>("running");
    QTest::addColumn<int>("waiting");
    QTest::addColumn<int>("alarms");
    QTest::addColumn<QStringList>("dropped"); // what is said, PROGRAM for the program
    QTest::newRow("11 freezers, 8 at once: every one runs") << 8 << 1000 << 11 << QStringList();
    // With 2 running and 3 waiting, alarms 1 to 5 are taken and 6 and 7, the newest, are dropped.
    // Each drop is logged with the sensor, kind and state passed to launch.
    QTest::newRow("beyond the bound: the newest dropped, each said")
        << 2 << 3 << 7
        << QStringList{QStringLiteral("on_alarm: 2 commands running and 3 waiting, PROGRAM not started for sensor 6 high raised"),
                       QStringLiteral("on_alarm: 2 commands running and 3 waiting, PROGRAM not started for sensor 7 high raised")};
}

void AlarmCommandTest::manyAtOnce()
{
    QFETCH(int, running);
    QFETCH(int, waiting);
    QFETCH(int, alarms);
    QFETCH(QStringList, dropped);
    QTemporaryDir dir;
    const QString ran = dir.filePath(QStringLiteral("ran"));
    const QString program = script(dir, QStringLiteral("page"), "sleep 0.2\necho \"$KESTRIN_SENSOR\" >>'" + ran.toUtf8() + "'\n");
    Lines log;
    AlarmCommand command(log, 5000, running, waiting);
    for (int i = 1; i <= alarms; ++i)
        command.launch(program, {{QStringLiteral("KESTRIN_SENSOR"), QString::number(i)},
                                 {QStringLiteral("KESTRIN_KIND"), QStringLiteral("high")},
                                 {QStringLiteral("KESTRIN_STATE"), QStringLiteral("raised")}});
    // Launch starts commands up to the bound at once: 11 alarms with a bound of 8 leave 8 running.
    QCOMPARE(command.running(), std::min(running, alarms));
    QTRY_COMPARE_WITH_TIMEOUT(command.running() + command.waiting(), 0, 10000);
    QFile file(ran);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList seen = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // Runs finish in any order; a numeric sort keeps 10 after 2, where a text sort would not.
    std::sort(seen.begin(), seen.end(), [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
    QStringList expected;
    for (int i = 1; i <= alarms - int(dropped.size()); ++i)
        expected << QString::number(i);
    QCOMPARE(seen, expected);
    // replaceInStrings edits dropped in place, putting the real program path into each expected
    // line.
    QCOMPARE(log.lines, dropped.replaceInStrings(QStringLiteral("PROGRAM"), program));
}

QTEST_GUILESS_MAIN(AlarmCommandTest)
#include "alarmcommand_test.moc"
