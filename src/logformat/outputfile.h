#pragma once

#include <QFile>
#include <QSaveFile>
#include <QString>

#include <optional>

namespace kestrin {

// Where a command writes what it makes: a file named on its command line, or
// standard output ("" or "-"). A regular file is written under a temporary
// name and put in place only when whole, so a failed run leaves no half file
// and the old one stays; where no temporary file can be made beside it, it
// is not written at all. A device or a pipe is written directly (renaming
// over /dev/full would replace the device). Every failure, the last flush
// and the close included, comes back with the system's reason.
class OutputFile final
{
public:
    explicit OutputFile(const QString &path);

    // "PATH is the log itself" when writing would replace or add to the
    // file `input`, by whatever name or link (device and inode compared);
    // every command asks before it reads what it writes. `what` names the
    // input in the message: "log", "journal".
    std::optional<QString> overwrites(const QString &input, const QString &what = QStringLiteral("log")) const;
    // The same for a log, the site's journal (when known) and every file the
    // site's programs keep (KeptFiles: the signing key, every journal in the
    // state folder and the files beside it, the remote-write positions),
    // which every reader of the log holds it to: none may be written over.
    std::optional<QString> overwritesLogOrJournal(const QString &log, const QString &journal) const;
    // "PATH: reason" when it cannot be opened.
    std::optional<QString> open();
    QIODevice &device();
    // Writes out what is buffered and puts the file in place.
    std::optional<QString> commit();
    // After a failure: nothing of this run is left behind.
    void discard();
    // The path, or "standard output".
    QString name() const;

private:
    QString m_path;
    bool m_stdout = false;
    bool m_atomic = false;
    QSaveFile m_save;
    QFile m_plain;
};

} // namespace kestrin
