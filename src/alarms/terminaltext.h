#pragma once

#include <QString>

namespace kestrin {

// Text that people typed (a comment), made safe to print where a terminal or
// the system journal shows it: control characters (escape sequences,
// backspace, carriage return, a line's end) and the marks that reorder
// what follows them are written as escapes, \x1b, \r, \u202e, so that a
// comment cannot overwrite or hide what is printed around it.
class TerminalText final
{
public:
    static QString escaped(QStringView text);
};

} // namespace kestrin
