#pragma once

#include "alarmlife.h"
#include "alarmmail.h"
#include "bridgesealer.h"
#include "controlserver.h"
#include "journalwriter.h"

#include <QLocale>

#include <chrono>
#include <memory>
#include <variant>

namespace kestrin {

// What the alarms' life needs around it, made at the bridge's start: the
// journal (read back, `started` and `site-changed` written), the mail
// sender, the control socket, and the log's sealing. A journal or a socket
// that cannot be had is said on stderr and the alarms go on without it; only
// an unreadable smtp_password_file stops the start, as a bad site file does.
class AlarmServices final
{
public:
    struct Start
    {
        QString version;
        QString logPath;
        QString sitePath;   // empty: the built-in sensors
        QByteArray siteBytes;
        QLocale logLocale;
        JournalWriter::Signer signer; // every line is signed
        QByteArray publicKeyHex;
    };

    static std::variant<std::unique_ptr<AlarmServices>, QString> start(const BridgeSettings &settings, Clock &clock,
                                                                       MessageLog &log, AlarmAnnouncer &announcer,
                                                                       const Start &start);
    // The journal's default place: $XDG_STATE_HOME/Kestrin-3/<site>.journal.
    static QString journalPath(const BridgeSettings &settings);

    AlarmLife &life() { return *m_life; }
    // Null without a journal.
    BridgeSealer *sealer() { return m_sealer.get(); }
    // Seals what is pending; mails still queued get a few seconds, then
    // those left are journaled as given up; then `stopped`.
    void stopped();

    static constexpr std::chrono::milliseconds MailGrace{5000};

private:
    AlarmServices(const BridgeSettings &settings) : m_journal(journalPath(settings), settings.site) {}

    JournalWriter m_journal;
    std::unique_ptr<AlarmMail> m_mail;
    std::unique_ptr<AlarmLife> m_life;
    std::unique_ptr<ControlServer> m_control;
    std::unique_ptr<BridgeSealer> m_sealer;
};

} // namespace kestrin
