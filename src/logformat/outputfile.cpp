#include "outputfile.h"

#include "keptfiles.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace kestrin {

OutputFile::OutputFile(const QString &path)
    : m_path(path)
    , m_stdout(path.isEmpty() || path == QLatin1String("-"))
{
    const QFileInfo info(path);
    m_atomic = !m_stdout && (!info.exists() || info.isFile());
}

QString OutputFile::name() const
{
    return m_stdout ? QStringLiteral("standard output") : m_path;
}

std::optional<QString> OutputFile::overwrites(const QString &input, const QString &what) const
{
    // Standard output by the name the system gives it, so that ">>LOG" counts.
    const std::filesystem::path out = m_stdout ? std::filesystem::path("/dev/stdout") : QFileInfo(m_path).filesystemFilePath();
    std::error_code error; // none or either missing: not the same
    if (!std::filesystem::equivalent(out, QFileInfo(input).filesystemFilePath(), error))
        return std::nullopt;
    // The input's own name only where the output reaches it by another.
    if (!m_stdout && QFileInfo(m_path).absoluteFilePath() == QFileInfo(input).absoluteFilePath())
        return QStringLiteral("%1 is the %2 itself: give another output").arg(name(), what);
    return QStringLiteral("%1 is the %2 itself (%3): give another output").arg(name(), what, input);
}

std::optional<QString> OutputFile::overwritesLogOrJournal(const QString &log, const QString &journal) const
{
    if (auto error = overwrites(log))
        return error;
    for (const auto &[path, what] : KeptFiles::all(journal, QProcessEnvironment::systemEnvironment()))
        if (auto error = overwrites(path, what))
            return error;
    return std::nullopt;
}

std::optional<QString> OutputFile::open()
{
    bool opened = false;
    if (m_stdout) {
        opened = m_plain.open(fileno(stdout), QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
    } else if (m_atomic) {
        m_save.setFileName(m_path);
        opened = m_save.open(QIODevice::WriteOnly);
        // Written in place instead, a failure halfway would leave half a file.
        const QFileInfo folder(QFileInfo(m_path).absolutePath());
        if (!opened && QFileInfo::exists(m_path) && folder.isDir() && !folder.isWritable())
            return QStringLiteral("%1: no new file can be made in its folder %2 (%3), so it is left as it was")
                .arg(name(), QDir::toNativeSeparators(folder.filePath()), m_save.errorString());
    } else {
        m_plain.setFileName(m_path);
        opened = m_plain.open(QIODevice::WriteOnly);
    }
    if (!opened)
        return QStringLiteral("%1: %2").arg(name(), m_atomic ? m_save.errorString() : m_plain.errorString());
    return std::nullopt;
}

QIODevice &OutputFile::device()
{
    return m_atomic ? static_cast<QIODevice &>(m_save) : static_cast<QIODevice &>(m_plain);
}

std::optional<QString> OutputFile::commit()
{
    if (m_atomic) {
        if (!m_save.commit())
            return QStringLiteral("%1: %2").arg(name(), m_save.errorString());
        return std::nullopt;
    }
    // A small output reaches the device only with the last flush: that is
    // where a full disk shows.
    const bool flushed = m_plain.flush();
    const QString reason = m_plain.errorString();
    m_plain.close();
    if (!flushed || m_plain.error() != QFileDevice::NoError)
        return QStringLiteral("%1: %2").arg(name(), flushed ? m_plain.errorString() : reason);
    return std::nullopt;
}

void OutputFile::discard()
{
    if (m_atomic)
        m_save.cancelWriting();
    else
        m_plain.close();
}

} // namespace kestrin
