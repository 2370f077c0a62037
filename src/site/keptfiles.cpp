#include "keptfiles.h"

#include <QDir>
#include <QFileInfo>

namespace kestrin {

namespace {

QString home(const QProcessEnvironment &environment, const QString &variable, const QString &fallback)
{
    const QString folder = environment.value(variable);
    return folder.isEmpty() || QDir::isRelativePath(folder) ? environment.value(QStringLiteral("HOME")) + fallback
                                                            : folder;
}

const QStringList besideSuffixes{QStringLiteral(".head"), QStringLiteral(".pending"), QStringLiteral(".lock")};

} // namespace

QString KeptFiles::keyPath(const QProcessEnvironment &environment)
{
    return home(environment, QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("/.config"))
        + QStringLiteral("/Kestrin-3/journal.key");
}

QString KeptFiles::stateFolder(const QProcessEnvironment &environment)
{
    return home(environment, QStringLiteral("XDG_STATE_HOME"), QStringLiteral("/.local/state"))
        + QStringLiteral("/Kestrin-3");
}

QStringList KeptFiles::besideJournal(const QString &journal)
{
    QStringList beside;
    for (const QString &suffix : besideSuffixes)
        beside << journal + suffix;
    return beside;
}

QList<std::pair<QString, QString>> KeptFiles::all(const QString &journal, const QProcessEnvironment &environment)
{
    QList<std::pair<QString, QString>> kept;
    auto journalAndBeside = [&](const QString &path) {
        kept.append({path, QStringLiteral("journal")});
        for (const QString &beside : besideJournal(path))
            kept.append({beside, QStringLiteral("file kept beside the journal %1").arg(QFileInfo(path).fileName())});
    };
    if (!journal.isEmpty())
        journalAndBeside(journal);
    kept.append({keyPath(environment), QStringLiteral("journal's signing key")});
    const QDir state(stateFolder(environment));
    for (const QFileInfo &file : state.entryInfoList({QStringLiteral("*.journal")}, QDir::Files | QDir::Hidden))
        journalAndBeside(file.filePath());
    for (const QFileInfo &file : state.entryInfoList({QStringLiteral("*.remote")}, QDir::Files | QDir::Hidden))
        kept.append({file.filePath(), QStringLiteral("remote-write position file")});
    return kept;
}

} // namespace kestrin
