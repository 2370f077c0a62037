#pragma once

#include "journalchain.h"
#include "journalline.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace kestrin {

// Appends events to a journal the way the logger appends records: each line
// whole, in one write, flushed to the disk before append() returns. A write
// that fails (a full disk, a file size limit) is cut back off, so nothing
// half-written stays, and the caller keeps the event to try again. Lines are
// never rewritten; a half line left by a crash is cut off when the journal is
// opened, since no chain can hold it.
//
// Each line starts seq, time, event, site, prev, then the event's own members,
// and, when a signer is set, ends with "sig".
class JournalWriter final
{
public:
    // The signature of a line's bytes, in lower-case hex.
    using Signer = std::function<QByteArray(QByteArrayView)>;

    JournalWriter(QString path, QString site);
    ~JournalWriter();
    Q_DISABLE_COPY_MOVE(JournalWriter)

    // Creates the file (mode 0600) and its folder, takes the journal for this
    // process alone and reads it back. "PATH: reason" when it cannot.
    std::optional<QString> open();
    // What reading it back found; a broken chain is the caller's to tell, and
    // writing goes on from the last whole line.
    const JournalCheck &check() const { return m_check; }
    // Bytes of a half line cut off at open().
    qint64 halfLineBytes() const { return m_halfLine; }

    void setSigner(Signer signer) { m_signer = std::move(signer); }

    // The reason when the line was not written; lastLine() is the line as
    // written, without its newline.
    std::optional<QString> append(const QString &event, const JournalLine &members, const QDateTime &time);
    // Several events in one write and one flush (the seals of a long log
    // found unsealed at a start): all of them written, or none.
    struct Event
    {
        QString event;
        JournalLine members;
    };
    std::optional<QString> append(const QList<Event> &events, const QDateTime &time);
    const QByteArray &lastLine() const { return m_lastLine; }
    qint64 nextSeq() const { return m_check.lastSeq + 1; }
    QString path() const { return m_path; }

private:
    QString failure(const QString &reason) const;

    QString m_path;
    QString m_site;
    int m_fd = -1;
    qint64 m_size = 0;
    qint64 m_halfLine = 0;
    JournalCheck m_check;
    QByteArray m_lastLine;
    Signer m_signer;
};

} // namespace kestrin
