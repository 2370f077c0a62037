#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace kestrin {

// What reading a journal back found: how far its whole lines go, where it
// stands (the last seq and the hash the next line's prev must carry), and the
// first line whose chain does not hold.
struct JournalCheck
{
    qint64 lines = 0;
    qint64 lastSeq = 0;
    // Lower-case hex SHA-256 of the last whole line; 64 zeros for none.
    QByteArray lastHash;
    // Up to the end of the last whole line; what follows is a half line.
    qint64 wholeBytes = 0;
    // 1-based; 0 when every line holds.
    qint64 firstBadLine = 0;
    // "its prev does not match line 732", for the first bad line.
    QString problem;
    qint64 badLines = 0;

    bool intact() const { return firstBadLine == 0; }
};

// Checks the chain line by line: each line a JSON object, its seq one more
// than the line before's (1 for the first), its prev the SHA-256 of the line
// before's bytes without the newline (64 zeros for the first).
class JournalChain final
{
public:
    static QByteArray zeroHash();
    static JournalCheck check(QByteArrayView journal);
};

} // namespace kestrin
