/*
 * Lists the files the program keeps on disk, each with a label. These are a given journal and the
 * files beside it, the journal's signing key under the config home, and the journals, beside-files
 * and remote-write position files found in the state folder. The XDG variables choose both
 * folders, with fallbacks under HOME.
 */
#include "keptfiles.h"

#include <QDir>
#include <QFileInfo>

namespace kestrin {

namespace {

// An unset, empty or relative XDG value is replaced by HOME plus the fallback, so
// XDG_STATE_HOME=state with HOME=/home/u gives /home/u/.local/state.
QString home(const QProcessEnvironment &environment, const QString &variable, const QString &fallback)
{
    const QString folder = environment.value(variable);
    return folder.isEmpty() || QDir::isRelativePath(folder) ? environment.value(QStringLiteral("HOME")) + fallback
                                                            : folder;
}

// These endings are added to a journal's path to name the files kept beside it.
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
    // Without a journal path only the key and the state folder's contents are listed.
    if (!journal.isEmpty())
        journalAndBeside(journal);
    kept.append({keyPath(environment), QStringLiteral("journal's signing key")});
    // Every site's, whichever site file names it.
    const QDir state(stateFolder(environment));
    // Hidden takes in dot-files too, while subfolders are not entered.
    for (const QFileInfo &file : state.entryInfoList(QDir::Files | QDir::Hidden)) {
        const QString name = file.fileName();
        if (name.endsWith(QLatin1String(".journal")))
            kept.append({file.filePath(), QStringLiteral("journal")});
        else if (name.endsWith(QLatin1String(".remote")))
            kept.append({file.filePath(), QStringLiteral("remote-write position file")});
        else
            for (const QString &suffix : besideSuffixes)
                if (name.endsWith(QLatin1String(".journal") + suffix))
                    kept.append({file.filePath(), QStringLiteral("file kept beside the journal %1")
                                                      .arg(name.chopped(suffix.size()))});
    }
    return kept;
}

} // namespace kestrin
