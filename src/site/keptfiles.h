#pragma once

#include <QList>
#include <QProcessEnvironment>
#include <QString>

#include <utility>

namespace kestrin {

// The files the site's programs keep beside the log, which no output of
// theirs may replace: the journal's signing key, and in the state folder
// every site's journal with the files beside it and the remote-write
// positions.
class KeptFiles final
{
public:
    // $XDG_CONFIG_HOME/Kestrin-3/journal.key ($HOME/.config when unset).
    static QString keyPath(const QProcessEnvironment &environment);
    // $XDG_STATE_HOME/Kestrin-3 ($HOME/.local/state when unset).
    static QString stateFolder(const QProcessEnvironment &environment);
    // The files beside a journal: its head witness, its pending lines, its lock.
    static QStringList besideJournal(const QString &journal);
    // Each kept file that is there, with what a message calls it:
    // `journal` (the site's, wherever it is) and those above.
    static QList<std::pair<QString, QString>> all(const QString &journal, const QProcessEnvironment &environment);
};

} // namespace kestrin
