#pragma once

#include "journalchain.h"
#include "logsealer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>

namespace kestrin {

// A `sealed` event as the journal has it.
struct SealedLine
{
    qint64 line = 0;  // 1-based line of the journal
    QDateTime time;   // when it was written (UTC)
    Seal seal;
    bool signedByKey = false;
};

// The seals of one log in the journal's order, from the one with from_byte 0.
struct SealChain
{
    QList<SealedLine> seals;
    // The log-replaced or log-truncated event that ended it; 0: none.
    qint64 endedAtLine = 0;
    QDateTime endedAt;
    bool truncated = false; // log-truncated: the same file, cut and written anew
};

// What a journal holds and whether it holds together: its chain of prev
// hashes, every line's signature against one public key, and its seals, each
// going on from the one before (its from_byte the last to_byte, its chain
// the SHA-256 of the last chain's bytes and its own sha256's).
struct JournalAudit
{
    JournalCheck chain;
    QString site;          // of its first line
    QByteArray publicKey;  // 32 raw bytes; empty when none was given or found
    qint64 keyLine = 0;    // the started event it was taken from; 0: given
    qint64 firstUnsigned = 0, unsignedLines = 0;
    qint64 firstBadSeal = 0, badSeals = 0;
    QString badSealProblem;
    QList<SealChain> chains;

    bool holds() const
    {
        return chain.intact() && !publicKey.isEmpty() && unsignedLines == 0 && badSeals == 0;
    }

    // Every line's signature is checked on every core. `publicKey` empty:
    // the key of the first started event.
    static JournalAudit read(QByteArrayView journal, const QByteArray &publicKey);
};

} // namespace kestrin
