/*
 * Checks that a follower watching a growing log file reports each whole new record once, through
 * batchRead, after it has caught up with what was there at the start. Each row writes five
 * records, starts the follower, waits for caughtUp, clears the batch spy, then appends to,
 * truncates, replaces or widens the file. It then counts the records in the later batches until
 * they reach the row's number and checks that they stay there. The boolean of restarted tells
 * truncation from replacement, and a batch's stretch reports a change in the count of readings per
 * record.
 */
#include "logfollower.h"
#include "logrecord.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrin;

namespace {

// Builds count records eight seconds apart, starting firstSecond seconds after ten o'clock on a
// fixed day, each holding width copies of value, in the bytes the program's own record code writes
// for the process locale.
QByteArray records(int count, int firstSecond, float value = 21.5f, int width = 11)
{
    QByteArray out;
    const std::vector<float> readings(std::size_t(width), value);
    for (int i = 0; i < count; ++i)
        out += LogRecord::bytes(QDateTime(QDate(2026, 12, 8), QTime(10, 0).addSecs(firstSecond + 8 * i)), readings,
                                QLocale::system());
    return out;
}

// QVERIFY and QCOMPARE inside a void helper only return from the helper, so a failed write is
// recorded but the calling test carries on.
void write(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | mode));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

class LogFollowerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void follows_data();
    void follows();
};

void LogFollowerTest::follows_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("restarts"); // as restarted() told each
    QTest::addColumn<int>("recordsAfter"); // in the batches after the first read
    QTest::addColumn<QString>("stretches");  // where the count of readings changed, in those batches
    QTest::newRow("appended in two pieces") << "append" << "" << 3 << "";
    QTest::newRow("truncated and written anew") << "truncate" << "truncated" << 2 << "";
    // Longer than before, so only its first bytes tell it is another file.
    QTest::newRow("replaced by another file") << "replace" << "replaced" << 7 << "";
    // Shorter, but another file all the same.
    QTest::newRow("replaced by a shorter file") << "replace" << "replaced" << 3 << "";
    // The logger rebuilt with one more sensor goes on in the same file.
    QTest::newRow("one more sensor") << "wider" << "" << 3 << "line 6: 12 readings, 11 before";
}

void LogFollowerTest::follows()
{
    QFETCH(QString, change);
    QFETCH(QString, restarts);
    QFETCH(int, recordsAfter);
    QFETCH(QString, stretches);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("records.txt"));
    // The first file holds five records, so caughtUp must report 5 for the initial read.
    write(path, records(5, 0), QIODevice::Truncate);

    LogFollower follower(path, QLocale::system());
    QSignalSpy batches(&follower, &LogFollower::batchRead);
    QSignalSpy caughtUp(&follower, &LogFollower::caughtUp);
    QSignalSpy restarted(&follower, &LogFollower::restarted);
    follower.start();
    QVERIFY(caughtUp.wait(5000));
    QCOMPARE(caughtUp.first().first().toLongLong(), 5);
    // caughtUp carries the count of records read so far; clearing batches here leaves only what
    // the change brings.
    batches.clear();

    if (change == QLatin1String("append")) {
        // A record arrives in two writes: nothing until its CR LF is there.
        const QByteArray more = records(3, 100);
        // The first write ends just after the first record's LF plus nine bytes of the second, so
        // batches.wait gets a batch holding the first record alone.
        const qsizetype cut = more.indexOf('\n') + 10;
        write(path, more.left(cut), QIODevice::Append);
        QVERIFY(batches.wait(3000));
        write(path, more.mid(cut), QIODevice::Append);
    } else if (change == QLatin1String("wider")) {
        write(path, records(3, 100, -5.0f, 12), QIODevice::Append);
    } else if (change == QLatin1String("truncate")) {
        write(path, records(2, 200), QIODevice::Truncate);
    } else {
        const QString other = dir.filePath(QStringLiteral("other.txt"));
        // Written beside the log and renamed over it, so the follower finds a different file at
        // the same path; it holds recordsAfter records, seven or three against the original five.
        write(other, records(recordsAfter, 300, 19.0f), QIODevice::Truncate);
        QFile::remove(path);
        QVERIFY(QFile::rename(other, path));
    }
    qint64 seen = 0;
    // Polls until the batches since the clear hold at least recordsAfter records; the sum restarts
    // from zero on each try because the spy keeps growing.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            seen = 0;
            for (const QList<QVariant> &args : std::as_const(batches))
                seen += args.first().value<LogBatchPtr>()->size();
            return seen >= recordsAfter;
        }(),
        3000);
    QTest::qWait(600); // nothing more may come
    // Counted again after the pause, so any later batch would push the total past recordsAfter.
    seen = 0;
    for (const QList<QVariant> &args : std::as_const(batches))
        seen += args.first().value<LogBatchPtr>()->size();
    QCOMPARE(seen, qint64(recordsAfter));
    QStringList told;
    for (const QList<QVariant> &args : std::as_const(restarted))
        told << QLatin1String(args.first().toBool() ? "truncated" : "replaced");
    QCOMPARE(told.join(u' '), restarts);
    QStringList said;
    for (const QList<QVariant> &args : std::as_const(batches)) {
        const LogBatchPtr batch = args.first().value<LogBatchPtr>();
        // Every batch, the one where the width changes included, must hold its record count times
        // readingsPerRecord values.
        QCOMPARE(batch->values.size(), batch->times.size() * std::size_t(batch->readingsPerRecord));
        if (batch->stretch)
            said << QStringLiteral("line %1: %2 readings, %3 before")
                        .arg(batch->stretch->line)
                        .arg(batch->stretch->readings)
                        .arg(batch->stretch->readingsBefore);
    }
    QCOMPARE(said.join(u'|'), stretches);
}

QTEST_GUILESS_MAIN(LogFollowerTest)
#include "logfollower_test.moc"
