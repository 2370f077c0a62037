#pragma once

#include "logverifier.h"
#include "sitefile.h"

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <optional>
#include <variant>

class QCommandLineParser;

namespace kestrin {

// kestrin-logview --verify LOG [--journal FILE] [--key PUBLIC]: the options
// and the run. The journal is where the bridge keeps it for the site (its
// [bridge] journal, else $XDG_STATE_HOME/Kestrin-3/<site>.journal) unless
// --journal names one.
void addVerifyOptions(QCommandLineParser &parser);
bool wantsVerify(const QCommandLineParser &parser);
// What the journal is held to: --key, else the key the site file pins
// (journal_public_key), else none; and the site's id (`packageSite` as
// SiteFile::bridgeSiteId takes it). What is wrong with --key otherwise.
std::variant<VerifyAgainst, QString> verifyAgainst(const QCommandLineParser &parser, const std::optional<SiteFile> &site,
                                                   const QString &packageSite);
// The same from the site file alone, as the window has it.
VerifyAgainst verifyAgainst(const std::optional<SiteFile> &site, const QString &packageSite);
// 32 raw bytes from a file or text that holds 64 hex digits, alone or as
// the site file's line "journal_public_key = <64 hex>"; empty when it
// holds no key.
QByteArray publicKeyIn(QByteArrayView text);
// Prints the verdict; returns the exit status (0 intact, 1 changed, 2 usage
// or unreadable). `journal`: --journal, or where the bridge keeps the
// site's, as the reports find it; empty when nothing names the site.
int runVerify(const QCommandLineParser &parser, const QLocale &logLocale, const QString &journal,
              const VerifyAgainst &against);

} // namespace kestrin
