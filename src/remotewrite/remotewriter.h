#pragma once

#include "remotewritebatcher.h"
#include "remotewriteposition.h"
#include "remotewritesender.h"

#include <QObject>
#include <QString>

#include <optional>
#include <span>
#include <vector>

class QTimer;

namespace kestrin {

struct RemoteWriterSettings
{
    RemoteWriteOptions sender;
    QString statePath; // the position file
    qint64 maxSamples = RemoteWriteBatcher::DefaultMaxSamples;
    int flushMs = 2000; // the longest a record waits for more to come
};

// Sends the records of one log to a remote-write receiver, in the log's
// order, and keeps in the position file how far the receiver has taken them.
// The log is the buffer: the caller reads it from begin()'s offset and adds
// record after record while hasRoom(), and waits for roomAgain() otherwise,
// so at most one batch is in flight and one being filled. A batch goes when
// it is full (catching up) or flushMs after its first record (live). A batch
// holds the records of one file: after follow() names another, the records
// of the file before go first.
class RemoteWriter final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RemoteWriter)

public:
    using Settings = RemoteWriterSettings;

    RemoteWriter(Settings settings, const QString &site, const std::vector<RemoteWriteSensor> &sensors,
                 QObject *parent = nullptr);
    // Saves what was read and not sent yet beside the position.
    ~RemoteWriter() override;

    // Starts on this log, dropping whatever was pending for another one, and
    // returns where to read it from: the saved position if it belongs to this
    // log, else its start. An unusable position file sets `error`.
    qint64 begin(const LogIdentity &log, qint64 size, QString *error = nullptr);
    // The position saved last, in whichever file it was; nullopt when none
    // (an unusable position file sets `error`). The writer goes on from it.
    std::optional<RemoteWritePosition> saved(QString *error = nullptr);
    // The records added from now on are of this file (last written at
    // modifiedNs, as far as they were read): the one the log went on in
    // after a rotation. What was added before is still sent, first.
    void follow(const LogIdentity &log, qint64 modifiedNs);
    // The saved position's file is gone: the position becomes the start of
    // `log`, the file the log went on in, and is saved so.
    void startOver(const LogIdentity &log, qint64 modifiedNs);

    // One record, as RemoteWriteBatcher::add takes it, of the file followed.
    void add(qint64 timeMs, std::span<const float> values, qint64 endOffset);
    bool hasRoom() const { return !m_batcher.full() && (m_batcher.empty() || m_batchLog == m_log); }

    // The end of the last record the receiver has taken (or refused for good).
    qint64 position() const { return m_position.offset; }
    // The time of the oldest record added and not yet taken, if any.
    std::optional<qint64> oldestWaitingMs() const;

Q_SIGNALS:
    // After hasRoom() said no; never from inside add(), so a caller's loop
    // over its records is not entered again.
    void roomAgain();
    void accepted(const kestrin::RemoteWriteBatch &batch);
    // A 4xx: the batch is skipped for good; its records stay in the log.
    void rejected(const kestrin::RemoteWriteBatch &batch, const QString &text);
    void retrying(const kestrin::RemoteWriteOutcome &outcome);
    // The position file could not be written; sending goes on.
    void positionNotSaved(const QString &error);

private:
    void dispatch();
    void onFinished(const RemoteWriteBatch &batch, const RemoteWriteOutcome &outcome);
    // The records of the position's file added and not taken yet.
    RemoteWritePosition::Unsent unsent() const;
    void save();

    Settings m_settings;
    RemoteWriteBatcher m_batcher;
    RemoteWriteSender *m_sender = nullptr;
    QTimer *m_flushTimer = nullptr;
    bool m_flushDue = false;
    RemoteWritePosition m_position;
    RemoteWritePosition::Unsent m_savedUnsent;
    LogIdentity m_log;      // of the records added now
    qint64 m_modifiedNs = 0;
    LogIdentity m_batchLog; // of the records in the batcher
    qint64 m_batchModifiedNs = 0;
    std::optional<RemoteWriteBatch> m_inFlight; // without its body
};

} // namespace kestrin
