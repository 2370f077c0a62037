#pragma once

#include "remotewritebatch.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QTimer;

namespace kestrin {

class CurlMulti;

// Where and how to post. Declared outside the class so it can serve as a
// defaulted constructor argument.
struct RemoteWriteOptions
{
    QByteArray url;      // http:// or https://
    QByteArray username; // basic auth when not empty
    QByteArray password;
    QString caFile;      // trusted for https instead of the system's CAs, when set
    int timeoutMs = 30000;      // one request, connection included
    int firstRetryMs = 1000;    // doubled after every failed try ...
    int maxRetryMs = 60000;     // ... up to this
};

// What became of a try.
struct RemoteWriteOutcome
{
    enum class Kind { Accepted, Rejected, Retrying };
    Kind kind = Kind::Retrying;
    int httpStatus = 0; // 0 when no answer came
    QString text;       // the failure, with the start of the server's answer
    int retryInMs = 0;  // Retrying: the wait before the next try
};

// Posts one batch at a time to a remote-write receiver, driven entirely by
// the Qt event loop of the calling thread (libcurl's multi-socket interface,
// no threads, never blocking). A 2xx accepts the batch; a 4xx about the
// batch rejects it for good (the caller goes on with the next); everything
// else (5xx, 429, a wrong address or login, network failures, time-outs) is
// tried again after a wait that doubles up to maxRetryMs, until it is
// accepted, rejected or abandoned.
class RemoteWriteSender final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RemoteWriteSender)

public:
    using Options = RemoteWriteOptions;
    using Outcome = RemoteWriteOutcome;
    // Of the server's answer, this much is kept for the text.
    static constexpr qsizetype AnswerBytes = 512;

    explicit RemoteWriteSender(Options options, QObject *parent = nullptr);
    ~RemoteWriteSender() override;

    // Starts posting the batch. Only while idle: one batch in flight keeps
    // the store's order the log's.
    void send(RemoteWriteBatch batch);
    bool busy() const { return m_busy; }
    // Drops the batch under way, and any wait, without a signal.
    void abandon();

Q_SIGNALS:
    // Accepted or Rejected: the batch is done with, the sender idle again.
    // Always from an event handler, never from inside send().
    void finished(const kestrin::RemoteWriteBatch &batch, const kestrin::RemoteWriteOutcome &outcome);
    // A try failed and will be repeated.
    void retrying(const kestrin::RemoteWriteOutcome &outcome);

private:
    friend struct RemoteWriteCurl; // libcurl's callbacks

    void post();
    void onDone(void *easy, int curlCode);
    void onTransferDone(int curlCode);
    void detachHandle();
    void retryLater(int httpStatus, const QString &text);

    Options m_options;
    CurlMulti *m_multi = nullptr;
    void *m_easy = nullptr;
    void *m_headers = nullptr;
    QTimer *m_retryTimer = nullptr;

    bool m_busy = false;
    bool m_attached = false;
    int m_nextRetryMs = 0;
    RemoteWriteBatch m_batch;
    QByteArray m_answer;
    char m_errorText[256] = {};
};

} // namespace kestrin

Q_DECLARE_METATYPE(kestrin::RemoteWriteOutcome)
