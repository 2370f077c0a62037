#pragma once

// tests/smtp_server.py (aiosmtpd, under Debian's /usr/bin/python3) for the
// tests that send mail through a real server. Needs KESTRIN_SOURCE_DIR.

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

// One aiosmtpd process; stopped with the object, and started again on the same port.
class SmtpServer final
{
public:
    SmtpServer(const QString &out, QStringList options) : m_out(out), m_options(std::move(options)) {}
    ~SmtpServer() { stop(); }

    bool start()
    {
        QDir().mkpath(m_out);
        QStringList args{QStringLiteral(KESTRIN_SOURCE_DIR "/tests/smtp_server.py"), m_out};
        if (port)
            args << QStringLiteral("--port") << QString::number(port);
        m_process.start(QStringLiteral("/usr/bin/python3"), args + m_options);
        if (!m_process.waitForReadyRead(10000))
            return false;
        port = m_process.readLine().trimmed().toInt();
        return port > 0;
    }
    void stop() { m_process.terminate(), m_process.waitForFinished(5000); }
    QList<QJsonObject> mails() const
    {
        QList<QJsonObject> mails;
        for (const QString &name : QDir(m_out).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
            QFile file(m_out + u'/' + name);
            if (file.open(QIODevice::ReadOnly))
                mails += QJsonDocument::fromJson(file.readAll()).object();
        }
        return mails;
    }
    QByteArray url(const char *scheme = "smtp") const { return scheme + QByteArray("://127.0.0.1:") + QByteArray::number(port); }

    int port = 0;

private:
    QString m_out;
    QStringList m_options;
    QProcess m_process;
};

