#pragma once

#include "controlprotocol.h"

#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>

class QLocalSocket;

namespace kestrin {

struct ControlReply
{
    enum class Status {
        Ok,       // the bridge did it; data is its answer
        Refused,  // the request is wrong, or the bridge said no: error says why
        NoBridge, // nothing listens at the path
        Denied,   // the socket is not open to this user: error says why
        Failed,   // no answer in time, or none that reads
    };

    Status status = Status::Failed;
    QJsonValue data;
    QString error;
};

// The client's end of the control socket: one request, one answer, and every
// failure as a reply with a message fit for a person.
class ControlClient final : public QObject
{
    Q_OBJECT

public:
    // `site` is only for the messages.
    ControlClient(QString path, QString site, QObject *parent = nullptr);

    void setTimeout(std::chrono::milliseconds timeout) { m_timer.setInterval(timeout); }
    // Sends the request; finished() follows once, from the event loop. A
    // send() while an exchange is under way abandons it: its finished() never
    // comes, though the bridge may have acted on it.
    void send(const ControlRequest &request);

    // For the command line: sends and waits in a local event loop.
    static ControlReply exchange(const QString &path, const QString &site, const ControlRequest &request,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // Why this user may not connect to the socket at `path`.
    static QString deniedReason(const QString &path);

Q_SIGNALS:
    void finished(const kestrin::ControlReply &reply);

private:
    void readAnswer();
    void finish(ControlReply reply);
    void dropSocket();
    void fail(ControlReply::Status status, const QString &error) { finish({status, {}, error}); }

    QString m_path;
    QString m_site;
    QPointer<QLocalSocket> m_socket;
    QByteArray m_buffer;
    QTimer m_timer;
};

} // namespace kestrin
