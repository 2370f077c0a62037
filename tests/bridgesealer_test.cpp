#include "bridgesealer.h"

#include "alarmplatform.h"
#include "logrecord.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrin;
using namespace Qt::StringLiterals;

namespace {

struct Quiet final : MessageLog
{
    void write(const QString &) override {}
};

// `count` records 30 s apart from `first`, two readings each.
QByteArray records(int first, int count)
{
    QByteArray out;
    for (int i = first; i < first + count; ++i)
        out += LogRecord::bytes(QDateTime(QDate(2026, 12, 13), QTime(1, 0)).addSecs(30 * i),
                                std::vector<float>{4.5f, -18.25f}, QLocale::system());
    return out;
}

void write(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | mode));
    file.write(bytes);
}

} // namespace

// The bridge's side of the sealing, as main.cpp drives it from the follower.
class BridgeSealerTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void seals_data()
    {
        QTest::addColumn<QString>("story");
        QTest::addColumn<QString>("journaled"); // event, late, records, from_byte; "|" between
        // 5 minutes a seal: 10 records.
        QTest::newRow("written while stopped, then live")
            << u"start 20, caught up, append 5, stop"_s << u"sealed late 10 0|sealed late 10 *|sealed 5 *"_s;
        QTest::newRow("truncated while stopped")
            << u"start 20, caught up, stop, truncate 5, start, caught up"_s
            << u"sealed late 10 0|sealed late 10 *|log-truncated|sealed late 5 0"_s;
        // Longer than what was sealed, so only the sealed bytes tell.
        QTest::newRow("replaced while stopped")
            << u"start 20, caught up, stop, replace 25, start, caught up"_s
            << u"sealed late 10 0|sealed late 10 *|log-replaced|sealed late 10 0|sealed late 10 *|sealed late 5 *"_s;
        QTest::newRow("going on after a restart")
            << u"start 20, caught up, stop, append 3, start, caught up"_s
            << u"sealed late 10 0|sealed late 10 *|sealed late 3 *"_s;
        QTest::newRow("replaced while running: what was read is sealed first")
            << u"start 13, caught up, append 2, replace 4"_s
            << u"sealed late 10 0|sealed late 3 *|sealed 2 *|log-replaced|sealed 4 0"_s;
        QTest::newRow("truncated while running") << u"start 12, caught up, truncate 4"_s
                                                 << u"sealed late 10 0|sealed late 2 *|log-truncated|sealed 4 0"_s;
    }

    void seals()
    {
        QFETCH(QString, story);
        QFETCH(QString, journaled);
        QTemporaryDir dir;
        const QString log = dir.filePath(u"records.txt"_s);
        Quiet quiet;
        QByteArray journal; // as the journal has them, for a resume
        QStringList said;
        qint64 last = 0;    // where the last seal ended
        const auto sink = [&](const QString &event, const JournalLine &members) {
            journal += "{\"event\":\"" + event.toLatin1() + "\"," + members.bytes().mid(1) + '\n';
            const QJsonObject m = QJsonDocument::fromJson(members.bytes()).object();
            QString line = event;
            if (event == "sealed"_L1) {
                const qint64 from = m.value("from_byte"_L1).toInteger();
                line += (m.value("late"_L1).toBool() ? u" late "_s : u" "_s) + QString::number(m.value("records"_L1).toInteger())
                    + (from == 0 ? u" 0"_s : from == last ? u" *"_s : u" from %1, not %2"_s.arg(from).arg(last));
                last = m.value("to_byte"_L1).toInteger();
            } else {
                last = 0;
            }
            said << line;
        };
        std::unique_ptr<BridgeSealer> sealer;
        const auto settle = [&] { QTest::qWait(50); };
        for (const QString &step : story.split(u", "_s)) {
            const QStringList word = step.split(u' ');
            const int n = word.value(1).toInt();
            settle(); // the events between two of the follower's
            if (word[0] == "start"_L1) {
                if (n)
                    write(log, records(0, n), QIODevice::Truncate);
                sealer = std::make_unique<BridgeSealer>(log, QLocale::system(), 5.0, sink, quiet);
                sealer->resume(journal);
                sealer->take(QFile(log).size());
            } else if (word[0] == "append"_L1) {
                write(log, records(100, n), QIODevice::Append);
                if (sealer)
                    sealer->take(QFile(log).size());
            } else if (word[0] == "caught"_L1) {
                sealer->caughtUp();
            } else if (word[0] == "stop"_L1) {
                sealer->stop();
                sealer.reset();
            } else if (word[0] == "truncate"_L1 || word[0] == "replace"_L1) {
                if (word[0] == "replace"_L1)
                    QFile::remove(log);
                write(log, records(200, n), QIODevice::Truncate);
                if (sealer) {
                    sealer->restarted(word[0] == "truncate"_L1);
                    sealer->take(QFile(log).size());
                }
            }
        }
        settle();
        if (sealer)
            sealer->stop();
        QCOMPARE(said.join(u'|'), journaled);
    }

    // A long backlog is hashed a piece between other events.
    void backlogInPieces()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath(u"records.txt"_s);
        QByteArray bytes = records(0, 1000);
        bytes = bytes.repeated(int(2.5 * BridgeSealer::PieceBytes / bytes.size()));
        write(log, bytes, QIODevice::Truncate);
        Quiet quiet;
        qint64 sealedTo = 0;
        BridgeSealer sealer(log, QLocale::system(), 60.0,
                            [&](const QString &, const JournalLine &members) {
                                sealedTo = QJsonDocument::fromJson(members.bytes()).object().value("to_byte"_L1).toInteger();
                            },
                            quiet);
        sealer.take(bytes.size());
        QCoreApplication::processEvents();
        QVERIFY2(sealedTo > 0 && sealedTo <= BridgeSealer::PieceBytes, qPrintable(QString::number(sealedTo)));
        sealer.caughtUp();
        QTRY_COMPARE(sealedTo, qint64(bytes.size()));
    }
};

QTEST_GUILESS_MAIN(BridgeSealerTest)
#include "bridgesealer_test.moc"
