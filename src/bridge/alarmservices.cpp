/*
 * Builds the bridge's alarm services in a fixed order and tears them down in stopped(). The
 * journal is opened first; if it fails, the failure is logged and AlarmLife gets no journal, and
 * no sealer is made. Mail is set up only when smtp is set, and its password file is the one
 * failure that aborts start(), returning the message instead of the services. The life restores,
 * then `site-changed` and `started` are journaled, the sealer resumes from the journal's bytes,
 * and the control socket listens last. stopped() stops sealing, gives queued mail MailGrace, then
 * journals `stopped`.
 */
#include "alarmservices.h"

#include "alarmplatform.h"
#include "controlpath.h"
#include "passwordfile.h"
#include "sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kestrin {

QString AlarmServices::journalPath(const BridgeSettings &settings)
{
    // A journal set in the settings wins; otherwise $XDG_STATE_HOME, or ~/.local/state when it is
    // unset, with the site as the file name.
    if (!settings.journal.isEmpty())
        return settings.journal;
    const QString stateHome = qEnvironmentVariable("XDG_STATE_HOME", QDir::homePath() + QStringLiteral("/.local/state"));
    return stateHome + QStringLiteral("/Kestrin-3/%1.journal").arg(settings.site);
}

std::variant<std::unique_ptr<AlarmServices>, QString> AlarmServices::start(const BridgeSettings &settings, Clock &clock,
                                                                            MessageLog &log, AlarmAnnouncer &announcer,
                                                                            const Start &start)
{
    std::unique_ptr<AlarmServices> s(new AlarmServices(settings));
    s->m_journal.setSigner(start.signer);
    // Empty on success, otherwise the reason the journal could not be opened.
    const std::optional<QString> journalError = s->m_journal.open();
    if (journalError)
        log.write(QStringLiteral("NO JOURNAL: %1; the alarms go on unrecorded").arg(*journalError));
    if (!settings.smtp.isEmpty()) {
        MailServer server{settings.smtp.toUtf8(), settings.smtpFrom, settings.smtpUsername, {}, settings.smtpCaFile};
        if (!settings.smtpPasswordFile.isEmpty()) {
            const PasswordFile file = PasswordFile::read(settings.smtpPasswordFile);
            // The half-built services are dropped with the unique_ptr and only the reason goes
            // back.
            if (!file.password)
                return file.error;
            server.password = *file.password;
        }
        s->m_mail = std::make_unique<AlarmMail>(settings, server);
    }
    // A journal that failed to open is passed as null, so the life keeps alarms without writing
    // them.
    s->m_life = std::make_unique<AlarmLife>(settings, clock, log, announcer, journalError ? nullptr : &s->m_journal,
                                            s->m_mail.get());
    AlarmLife &life = *s->m_life;
    // Restored first; the last site hash is then read from the life's book to compare with this
    // start's site bytes.
    life.restore();
    const QString siteSha = QString::fromLatin1(Sha256::hexOf(start.siteBytes));
    const QString lastSha = life.book().lastSiteSha256();
    // site-changed needs a site file, a hash from before, and a different hash now; a first start
    // or the built-in sensors write none.
    if (!start.sitePath.isEmpty() && !lastSha.isEmpty() && lastSha != siteSha)
        life.journal(QStringLiteral("site-changed"), JournalLine()
                                                         .add(QLatin1StringView("site_file"), start.sitePath)
                                                         .add(QLatin1StringView("site_sha256"), siteSha));
    life.journal(QStringLiteral("started"), JournalLine()
                                                .add(QLatin1StringView("version"), start.version)
                                                .add(QLatin1StringView("log"), QFileInfo(start.logPath).absoluteFilePath())
                                                .add(QLatin1StringView("site_file"), start.sitePath)
                                                .add(QLatin1StringView("site_sha256"), start.sitePath.isEmpty() ? QString() : siteSha)
                                                .add(QLatin1StringView("public_key"), QString::fromLatin1(start.publicKeyHex)));
    if (!journalError) {
        // The callback holds a reference to the life; m_sealer is declared after m_life, so it is
        // destroyed first and never outlives it.
        s->m_sealer = std::make_unique<BridgeSealer>(
            start.logPath, start.logLocale, settings.sealEveryMinutes,
            [&life](const QString &event, const JournalLine &members) { life.journal(event, members); }, log);
        QFile file(s->m_journal.path());
        if (file.open(QIODevice::ReadOnly))
            s->m_sealer->resume(file.read(s->m_journal.check().wholeBytes));
    }
    s->m_control = std::make_unique<ControlServer>(life);
    const auto path = ControlPath::resolve(settings.site, settings.control, settings.controlGroup);
    // A path that cannot be resolved and a socket that cannot listen both end as a logged message,
    // never a failed start.
    const std::optional<QString> error = std::holds_alternative<QString>(path)
        ? std::get<QString>(path)
        : s->m_control->listen(std::get<ControlPath>(path).path(), settings.controlGroup);
    if (error)
        log.write(QStringLiteral("no control socket, so no acknowledgement: %1").arg(*error));
    return s;
}

void AlarmServices::stopped()
{
    if (m_sealer)
        m_sealer->stop();
    if (m_mail)
        m_mail->finish(MailGrace);
    // Written last, after the sealer stops and the mail grace is over.
    m_life->journal(QStringLiteral("stopped"), JournalLine());
}

} // namespace kestrin
