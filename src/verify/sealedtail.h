#pragma once

#include <QLocale>
#include <QString>

#include <optional>

namespace kestrin {

// What a log holds after its last seal: counted by its bytes and lines,
// which need no locale, and by the records that the log's locale reads
// there. A record stamped before the last sealed one is out of order: it
// was added after the seal yet claims a time the seals cover.
struct SealedTail
{
    qint64 bytes = 0;
    qint64 lines = 0;      // whole lines
    qint64 records = 0;
    qint64 unreadable = 0; // whole lines that are no record in the locale
    qint64 backDated = 0;  // records stamped before the last sealed record
    qint64 firstBackDatedLine = 0;
    std::optional<QString> error;

    // `sealedTo`: where the last seal ends, at the end of a whole record
    // (0: nothing sealed). The times are those of the local zone, the
    // records after the seal resolved as going on from the last sealed one.
    static SealedTail read(const QString &log, qint64 sealedTo, const QLocale &locale);
};

} // namespace kestrin
