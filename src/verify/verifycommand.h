#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>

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
// Prints the verdict; returns the exit status (0 intact, 1 changed, 2 usage
// or unreadable). `journal`: --journal, or where the bridge keeps the
// site's, as the reports find it; empty when nothing names the site.
int runVerify(const QCommandLineParser &parser, const QLocale &logLocale, const QString &journal);

} // namespace kestrin
