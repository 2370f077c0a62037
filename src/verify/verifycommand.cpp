#include "verifycommand.h"

#include "journalkey.h"
#include "logverifier.h"

#include <QCommandLineParser>
#include <QFile>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace kestrin {

namespace {

void printTo(std::FILE *stream, const QString &text)
{
    std::fputs(qPrintable(text + u'\n'), stream);
}

} // namespace

void addVerifyOptions(QCommandLineParser &parser)
{
    parser.addOptions({
        {u"verify"_s, u"Check LOG against the seals in its journal: exit 0 intact, 1 changed."_s},
        {u"journal"_s, u"The journal for --verify and the reports (default: [bridge] journal of the site file, else "
                           "$XDG_STATE_HOME/Kestrin-3/<site>.journal)."_s, u"FILE"_s},
        {u"key"_s, u"For --verify: the file with the site's public key (64 hex digits), or the digits."_s,
         u"PUBLIC"_s},
    });
}

bool wantsVerify(const QCommandLineParser &parser)
{
    return parser.isSet(u"verify"_s);
}

std::variant<QByteArray, QString> verifyKey(const QCommandLineParser &parser)
{
    if (!parser.isSet(u"key"_s))
        return QByteArray();
    const QString given = parser.value(u"key"_s);
    QByteArray key = JournalKey::publicKeyFromHex(given.toLatin1());
    if (!key.isEmpty())
        return key;
    QFile file(given);
    if (!file.open(QIODevice::ReadOnly))
        return u"%1: %2"_s.arg(given, file.errorString());
    key = JournalKey::publicKeyFromHex(file.read(4096));
    if (key.isEmpty())
        return u"%1: not a public key (64 hex digits)"_s.arg(given);
    return key;
}

int runVerify(const QCommandLineParser &parser, const QLocale &logLocale, const QString &journal)
{
    const QStringList logs = parser.positionalArguments();
    if (logs.size() != 1) {
        printTo(stderr, u"kestrin-logview: --verify takes one LOG\nTry kestrin-logview --help."_s);
        return 2;
    }
    if (journal.isEmpty()) {
        printTo(stderr, u"kestrin-logview: no site file names the site, so its journal is not known: give "
                         "--journal FILE or --site FILE"_s);
        return 2;
    }
    const auto key = verifyKey(parser);
    if (const QString *error = std::get_if<QString>(&key)) {
        printTo(stderr, u"kestrin-logview: %1"_s.arg(*error));
        return 2;
    }
    const Verdict verdict = LogVerifier::verify(logs.first(), journal, std::get<QByteArray>(key), logLocale,
                                                QLocale::system());
    for (const QString &line : verdict.lines)
        printTo(verdict.status == 2 ? stderr : stdout, line);
    return verdict.status;
}

} // namespace kestrin
