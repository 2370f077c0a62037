#pragma once

#include "timestampparser.h"

#include <QByteArray>
#include <QList>
#include <QLocale>

#include <array>
#include <vector>

namespace kestrin {

// Reads a record line straight from the file's bytes, without QString,
// QDateTime or the locale machinery: the locale's stamp form and number
// form are learnt once, then each line costs a walk over its bytes.
//
// It takes only lines in the form the logger writes them today (ASCII
// digits, no direction marks, the file's decimal separator) and says "no"
// to anything else; LogLineParser then reads the line the slow way, so old
// forms are still read and every line that is no record gets its reason.
class RecordScanner final
{
public:
    explicit RecordScanner(const QLocale &locale);

    // Whether the locale's forms can be matched byte by byte at all.
    bool usable() const { return m_usable; }

    // The last line's time stamp, kept by each reader of lines for the
    // next: in a log the stamps of lines in a row differ in their last
    // digits, and only the part that differs is read again.
    struct Memo
    {
        static constexpr int Room = 64, Tokens = 24;
        char bytes[Room];
        int length = 0; // of `bytes`; 0: none
        quint8 start[Tokens + 1];
        quint8 reach[Tokens]; // each token's reading looked at bytes before this
        int fields[7];
    };

    // Reads a line without its CR LF. On success stores the wall-clock
    // seconds since 1970 and the readings (at most `capacity`), and returns
    // how many readings there were; -1 when the line is not a plain record.
    int scan(const char *begin, const char *end, qint64 &wall, float *values, int capacity,
             Memo *memo = nullptr) const;

private:
    using Field = TimeStampParser::Field;
    struct Token
    {
        Field field;
        int width = 0;
        QByteArray text;
        int after = 0; // bytes past its end its reading may look at
        int reach = 0; // bytes from its start its reading may look at
    };
    struct Names
    {
        // Longest first, so the longest match wins.
        std::vector<std::pair<QByteArray, int>> forms;
        // By the first byte, in lower case: the forms that can match there.
        std::array<std::vector<int>, 256> startingWith;
    };

    bool stamp(const char *&p, const char *end, qint64 &wall, Memo *memo) const;
    static bool matchName(const char *&p, const char *end, const Names &names, int &index);
    static bool startsWithNoCase(const char *p, const char *end, const QByteArray &text);

    bool m_usable = true;
    std::vector<Token> m_tokens;
    QByteArray m_am, m_pm;
    Names m_months, m_days;
    std::vector<QByteArray> m_spaces; // what the form's spaces may be in the file
    std::array<bool, 256> m_wideSpaceStart{}; // the first bytes of those but " "
    char m_separators[3] = {'.', '.', '.'};
};

} // namespace kestrin
