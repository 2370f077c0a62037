/*
 * Adds the --verify, --journal and --key options, works out which key and site a journal is held
 * to, and runs LogVerifier::verify. The key comes from the site file's pin, and --key replaces it
 * while keyFrom records both. Usage errors return 2, the same status a verdict gives when a file
 * cannot be read.
 */
#include "verifycommand.h"

#include "journalkey.h"
#include "logverifier.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace kestrin {

namespace {

void printTo(std::FILE *stream, const QString &text)
{
    // qPrintable converts the text to the local 8-bit encoding, and one newline is added to each
    // line.
    std::fputs(qPrintable(text + u'\n'), stream);
}

} // namespace

void addVerifyOptions(QCommandLineParser &parser)
{
    parser.addOptions({
        {u"verify"_s, u"Check LOG against the seals in its journal: exit 0 intact, 1 changed."_s},
        {u"journal"_s, u"The journal for --verify and the reports (default: [bridge] journal of the site file, else "
                           "$XDG_STATE_HOME/Kestrin-3/<site>.journal)."_s, u"FILE"_s},
        {u"key"_s, u"The public key the journal must be signed by, for --verify and the reports: a file that holds it "
                       "(64 hex digits), or the digits (default: journal_public_key of the site file)."_s,
         u"PUBLIC"_s},
    });
}

bool wantsVerify(const QCommandLineParser &parser)
{
    return parser.isSet(u"verify"_s);
}

QByteArray publicKeyIn(QByteArrayView text)
{
    text = text.trimmed();
    // Accepts a line copied from a site file, such as "journal_public_key = …", keeping only what
    // follows the '='. Bare digits pass through unchanged.
    if (text.startsWith("journal_public_key")) {
        const qsizetype equals = text.indexOf('=');
        text = equals < 0 ? QByteArrayView() : text.sliced(equals + 1);
    }
    return JournalKey::publicKeyFromHex(text);
}

VerifyAgainst verifyAgainst(const std::optional<SiteFile> &site, const QString &packageSite)
{
    VerifyAgainst against;
    // With no site file, the journal may be of any site and its key is its own, unpinned.
    if (!site)
        return against;
    against.site = site->bridgeSiteId(packageSite);
    against.siteFile = QFileInfo(site->fileName).fileName();
    if (!site->bridge.journalPublicKey.isEmpty()) {
        against.key = JournalKey::publicKeyFromHex(site->bridge.journalPublicKey.toLatin1());
        against.keyFrom = u"pinned in %1"_s.arg(against.siteFile);
    }
    return against;
}

std::variant<VerifyAgainst, QString> verifyAgainst(const QCommandLineParser &parser, const std::optional<SiteFile> &site,
                                                   const QString &packageSite)
{
    VerifyAgainst against = verifyAgainst(site, packageSite);
    if (!parser.isSet(u"key"_s))
        return against;
    const QString given = parser.value(u"key"_s);
    // --key is first read as 64 hex digits, and only if that fails as a file path, of which just
    // the first 4096 bytes are read.
    QByteArray key = JournalKey::publicKeyFromHex(given.toLatin1());
    if (key.isEmpty()) {
        QFile file(given);
        if (!file.open(QIODevice::ReadOnly))
            return u"%1: %2"_s.arg(given, file.errorString());
        key = publicKeyIn(file.read(4096));
        if (key.isEmpty())
            return u"%1: not a public key (64 hex digits)"_s.arg(given);
    }
    // When --key differs from the pinned key, keyFrom names the pinned one in short form so the
    // verdict shows the mismatch. Either way the given key is used.
    if (!against.key.isEmpty() && against.key != key)
        against.keyFrom = u"given with --key, not the one %1 pins (%2)"_s.arg(against.siteFile,
                                                                             JournalKey::shortForm(against.key));
    else
        against.keyFrom = against.key.isEmpty() ? u"given with --key"_s : against.keyFrom + u" and given with --key"_s;
    against.key = key;
    return against;
}

int runVerify(const QCommandLineParser &parser, const QLocale &logLocale, const QString &journal,
              const VerifyAgainst &against)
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
    const Verdict verdict = LogVerifier::verify(logs.first(), journal, against, logLocale, QLocale::system());
    for (const QString &line : verdict.lines)
        printTo(verdict.status == 2 ? stderr : stdout, line);
    return verdict.status;
}

} // namespace kestrin
