#pragma once

#include "sitefile.h"

#include <QLocale>
#include <QProcessEnvironment>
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
// --key's 32 raw bytes (empty without --key), or what is wrong with it.
std::variant<QByteArray, QString> verifyKey(const QCommandLineParser &parser);
QString defaultJournal(const QString &siteId, const QProcessEnvironment &environment);
// Prints the verdict; returns the exit status (0 intact, 1 changed, 2 usage
// or unreadable).
int runVerify(const QCommandLineParser &parser, const QLocale &logLocale, const std::optional<SiteFile> &site);

} // namespace kestrin
