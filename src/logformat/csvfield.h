#pragma once

#include <QByteArray>
#include <QString>

namespace kestrin {

// A field of text in a CSV file: RFC 4180's quotes where it holds a comma,
// a quote or a line break, and, as OWASP advises against CSV injection, a
// leading ' where it starts with = + - @, a tab or a carriage return, which
// a spreadsheet would take for a formula. A plain number ("-3.5") is no
// formula and stays as it is.
class CsvField final
{
public:
    static QByteArray text(const QString &text);
    // The same, always in quotes.
    static QByteArray quoted(const QString &text);
    // Whether a spreadsheet would run it: the ' is added.
    static bool runs(const QString &text);
};

} // namespace kestrin
