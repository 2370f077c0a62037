// seal_bench LOG JOURNAL [MINUTES]: seals a whole log into a journal the way
// kestrin-bridge does at a start on records written while it was down
// (late, every MINUTES of records, 60 by default), signed with the key at
// $XDG_CONFIG_HOME/Kestrin-3/journal.key; prints the seconds it took.
// seal_bench --history N JOURNAL: a site's past in N journal events, signed
// the same way: high alarms on sensors 1 to 11 raised, acknowledged with a
// comment and cleared, thirty to a minute, ending an hour ago.
#include "journalkey.h"
#include "journalwriter.h"
#include "logsealer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace kestrin;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3 || args.size() > 4) {
        std::fprintf(stderr, "usage: seal_bench LOG JOURNAL [MINUTES] | --history N JOURNAL\n");
        return 2;
    }
    const bool history = args.size() == 4 && args[1] == "--history"_L1;
    QElapsedTimer timer;
    timer.start();
    auto key = JournalKey::loadOrCreate(JournalKey::defaultPath(QProcessEnvironment::systemEnvironment()));
    if (const QString *error = std::get_if<QString>(&key)) {
        std::fprintf(stderr, "%s\n", qPrintable(*error));
        return 2;
    }
    JournalWriter journal(history ? args[3] : args[2], u"bench"_s);
    if (const auto error = journal.open()) {
        std::fprintf(stderr, "%s\n", qPrintable(*error));
        return 2;
    }
    journal.setSigner(std::get<JournalKey>(key).signer());
    if (history) {
        const qint64 count = args[2].toLongLong();
        const QDateTime end = QDateTime::currentDateTimeUtc().addSecs(-3600);
        static const char *const steps[] = {"raised", "acknowledged", "cleared"};
        QList<JournalWriter::Event> events;
        for (qint64 i = 0; i < count; ++i) {
            const int sensor = int(i / 3 % 11) + 1;
            JournalLine line;
            line.add("alarm"_L1, u"%1:high"_s.arg(sensor)).add("sensor"_L1, sensor).add("kind"_L1, "high");
            if (i % 3 == 0)
                line.add("value"_L1, 8.5).add("limit"_L1, 8.0);
            else if (i % 3 == 1)
                line.add("user"_L1, "alice").add("via"_L1, "cli").add("comment"_L1, "door was open, closed it");
            events.append({QString::fromLatin1(steps[i % 3]), line});
        }
        // Thirty events to a write, as a busy bridge batches them: each
        // write is flushed to disk, and one a line would take minutes.
        for (qint64 i = 0; i < count; i += 30)
            if (const auto error = journal.append(events.mid(i, 30), end.addSecs(60 * (i - count)))) {
                std::fprintf(stderr, "%s\n", qPrintable(*error));
                return 2;
            }
        std::printf("%lld events in %.2f s\n", count, timer.nsecsElapsed() / 1e9);
        return 0;
    }
    QFile existing(args[2]);
    existing.open(QIODevice::ReadOnly);
    LogSealer sealer(args[1], QLocale::system(), args.size() == 4 ? args[3].toDouble() : 60);
    sealer.resume(existing.readAll());
    JournalLine started;
    started.add("version"_L1, "1.0.0").add("log"_L1, QFileInfo(args[1]).absoluteFilePath())
        .add("public_key"_L1, QString::fromLatin1(std::get<JournalKey>(key).publicKeyHex()));
    journal.append(u"started"_s, started, QDateTime::currentDateTimeUtc());
    LogSealer::Read read = sealer.readTo(QFileInfo(args[1]).size(), true);
    if (const auto last = sealer.flush())
        read.seals << *last;
    QList<JournalWriter::Event> events;
    for (const Seal &seal : read.seals)
        events.append({u"sealed"_s, seal.members()});
    if (const auto error = journal.append(events, QDateTime::currentDateTimeUtc())) {
        std::fprintf(stderr, "%s\n", qPrintable(*error));
        return 2;
    }
    journal.append(u"stopped"_s, {}, QDateTime::currentDateTimeUtc());
    std::printf("%lld seals in %.2f s\n", qlonglong(read.seals.size()), timer.nsecsElapsed() / 1e9);
    return read.error ? 2 : 0;
}
