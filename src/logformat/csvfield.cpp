/*
 * Turns one string into the UTF-8 bytes of a CSV field. runs decides whether a leading ' is added,
 * quoted always wraps the field and doubles its quotes, and text quotes only where needed.
 */
#include "csvfield.h"

#include <QRegularExpression>

namespace kestrin {

bool CsvField::runs(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^[-+]?[0-9]+(\\.[0-9]+)?([eE][-+]?[0-9]+)?$"));
    if (text.isEmpty())
        return false;
    const QChar first = text.front();
    if (first != u'=' && first != u'+' && first != u'-' && first != u'@' && first != u'\t' && first != u'\r')
        return false;
    // A signed number such as "+12" or "-3.5e2" passes unmarked, but "-" alone, "-x" or "=1" gets
    // the '.
    return !number.match(text).hasMatch();
}

QByteArray CsvField::quoted(const QString &text)
{
    QByteArray utf8 = (runs(text) ? QStringLiteral("'") + text : text).toUtf8();
    utf8.replace('"', "\"\"");
    return '"' + utf8 + '"';
}

QByteArray CsvField::text(const QString &text)
{
    const QByteArray utf8 = (runs(text) ? QStringLiteral("'") + text : text).toUtf8();
    if (!utf8.contains(',') && !utf8.contains('"') && !utf8.contains('\n') && !utf8.contains('\r'))
        return utf8;
    // quoted works from the original text again, so the ' is added only once.
    return quoted(text);
}

} // namespace kestrin
