// seal_bench LOG JOURNAL [MINUTES]: seals a whole log into a journal the way
// kestrin-bridge does at a start on records written while it was down
// (late, every MINUTES of records, 60 by default), signed with the key at
// $XDG_CONFIG_HOME/Kestrin-3/journal.key; prints the seconds it took.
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
        std::fprintf(stderr, "usage: seal_bench LOG JOURNAL [MINUTES]\n");
        return 2;
    }
    QElapsedTimer timer;
    timer.start();
    auto key = JournalKey::loadOrCreate(JournalKey::defaultPath(QProcessEnvironment::systemEnvironment()));
    if (const QString *error = std::get_if<QString>(&key)) {
        std::fprintf(stderr, "%s\n", qPrintable(*error));
        return 2;
    }
    JournalWriter journal(args[2], u"bench"_s);
    if (const auto error = journal.open()) {
        std::fprintf(stderr, "%s\n", qPrintable(*error));
        return 2;
    }
    journal.setSigner(std::get<JournalKey>(key).signer());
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
