/*
 * Audits a journal of JSON lines in one pass, then checks its signatures in parallel. `read` first
 * lets JournalChain check the prev-hash chain, and splits only the bytes it counts as whole lines.
 * It then walks those lines in order: the site comes from the first line, the public key from a
 * started event when none was given, and sealed events are grouped into SealChains that
 * log-replaced and log-truncated events close. Each seal's links are checked as it is met. Every
 * line's signature is checked afterwards across threads, and the results are copied onto the seals
 * by line number.
 */
#include "journalaudit.h"

#include "journalkey.h"
#include "sha256.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace kestrin {

namespace {

// Offsets missing from the event become -1 so that the wholeness check in read rejects them. A
// missing sha256 or chain decodes to an empty array, which fails the size check there.
Seal sealOf(const QJsonObject &event)
{
    Seal seal;
    seal.log = event.value("log"_L1).toString();
    seal.fromByte = event.value("from_byte"_L1).toInteger(-1);
    seal.toByte = event.value("to_byte"_L1).toInteger(-1);
    seal.records = event.value("records"_L1).toInteger();
    seal.first = event.value("first"_L1).toString();
    seal.last = event.value("last"_L1).toString();
    seal.sha256 = QByteArray::fromHex(event.value("sha256"_L1).toString().toLatin1());
    seal.chain = QByteArray::fromHex(event.value("chain"_L1).toString().toLatin1());
    seal.late = event.value("late"_L1).toBool();
    return seal;
}

// A seal's chain value is the SHA-256 of the previous chain's bytes followed by this seal's
// sha256. For a first seal, the previous value is Sha256::Size zero bytes.
QByteArray chainAfter(const QByteArray &previous, const QByteArray &sha256)
{
    Sha256 hash;
    hash.add(previous);
    hash.add(sha256);
    return hash.finish();
}

} // namespace

JournalAudit JournalAudit::read(QByteArrayView journal, const QByteArray &publicKey)
{
    JournalAudit audit;
    audit.chain = JournalChain::check(journal);
    audit.publicKey = publicKey;

    std::vector<QByteArrayView> lines;
    // Only bytes up to wholeBytes are split, and each slice leaves out its newline; anything after
    // wholeBytes is never audited.
    for (qsizetype start = 0; start < audit.chain.wholeBytes;) {
        const qsizetype end = journal.indexOf('\n', start);
        lines.push_back(journal.sliced(start, end - start));
        start = end + 1;
    }
    // Every bad seal is counted, but only the first one's line and problem are kept for the
    // report.
    auto badSeal = [&](qint64 line, const QString &problem) {
        if (audit.badSeals++ == 0) {
            audit.firstBadSeal = line;
            audit.badSealProblem = problem;
        }
    };
    // True while no chain is open: at the start, and after a replacement or truncation. The next
    // seal must then begin at byte 0.
    bool ended = true;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const qint64 number = qint64(i) + 1;
        const QJsonObject event = QJsonDocument::fromJson(lines[i].toByteArray()).object();
        const QString name = event.value("event"_L1).toString();
        if (i == 0)
            audit.site = event.value("site"_L1).toString();
        // This branch runs only while no key is held, so the first started event whose key decodes
        // supplies it. An unreadable key leaves publicKey empty and keyLine 0, so a later started
        // event can still supply one.
        if (name == "started"_L1 && audit.publicKey.isEmpty()) {
            audit.publicKey = JournalKey::publicKeyFromHex(event.value("public_key"_L1).toString().toLatin1());
            audit.keyLine = audit.publicKey.isEmpty() ? 0 : number;
        } else if (name == "log-replaced"_L1 || name == "log-truncated"_L1) {
            // The end is recorded only on an open chain; a second replacement in a row ends
            // nothing more.
            if (!audit.chains.isEmpty() && !ended) {
                audit.chains.last().endedAtLine = number;
                audit.chains.last().endedAt = QDateTime::fromString(event.value("time"_L1).toString(), Qt::ISODateWithMs);
                audit.chains.last().truncated = name == "log-truncated"_L1;
            }
            ended = true;
        } else if (name == "sealed"_L1) {
            SealedLine sealed{number, QDateTime::fromString(event.value("time"_L1).toString(), Qt::ISODateWithMs),
                              sealOf(event), false};
            const Seal &seal = sealed.seal;
            // A malformed seal is counted and skipped: it joins no chain, so the next seal is
            // compared with the seal before it.
            if (seal.sha256.size() != Sha256::Size || seal.chain.size() != Sha256::Size || seal.fromByte < 0
                || seal.toByte < seal.fromByte) {
                badSeal(number, u"its seal is not whole"_s);
                continue;
            }
            // A from_byte of 0 always opens a new chain, even while one is open. For example,
            // seals 0–500, 500–900 and then 0–300 make two chains.
            if (seal.fromByte == 0) {
                audit.chains.append(SealChain{});
                ended = false;
                if (seal.chain != chainAfter(QByteArray(Sha256::Size, '\0'), seal.sha256))
                    badSeal(number, u"its chain is not that of a first seal"_s);
            } else if (ended) {
                // A seal that goes on from nothing is still kept, in a chain of its own, so that
                // later seals can link to it.
                badSeal(number, u"its seal goes on from no seal before it"_s);
                audit.chains.append(SealChain{});
                ended = false;
            } else {
                // The last chain is never empty, because each chain is appended together with the
                // seal that opened it.
                const SealedLine &before = audit.chains.last().seals.last();
                if (seal.fromByte != before.seal.toByte || seal.chain != chainAfter(before.seal.chain, seal.sha256))
                    badSeal(number, u"its seal does not go on from the seal at line %1"_s.arg(before.line));
            }
            audit.chains.last().seals.append(sealed);
        }
    }

    // The signatures, on every core: a year of seals is thousands of lines.
    std::vector<char> good(lines.size(), 0);
    if (!audit.publicKey.isEmpty()) {
        // At most one thread per 64 lines, and never fewer than one. For example, 1,000 lines on 8
        // cores give min(8, 15) = 8 threads, while 100 lines give 1.
        const int threads = std::clamp(QThread::idealThreadCount(), 1, std::max(1, int(lines.size() / 64)));
        std::vector<std::thread> workers;
        // Thread t takes lines t, t+threads, t+2·threads and so on. Each thread writes only its
        // own elements of `good`, which holds chars rather than bools so that no two threads write
        // the same byte.
        auto work = [&](int t) {
            for (std::size_t i = std::size_t(t); i < lines.size(); i += std::size_t(threads))
                good[i] = JournalKey::verifyLine(lines[i], audit.publicKey);
        };
        for (int t = 1; t < threads; ++t)
            workers.emplace_back(work, t);
        // The calling thread takes share 0 itself. All workers are joined before `good` is read.
        work(0);
        for (std::thread &w : workers)
            w.join();
    }
    // Without a key nothing was verified, so every line counts as unsigned.
    for (std::size_t i = 0; i < good.size(); ++i)
        if (!good[i] && audit.unsignedLines++ == 0)
            audit.firstUnsigned = qint64(i) + 1;
    // sealed.line is 1-based, hence the minus one when indexing `good`.
    for (SealChain &chain : audit.chains)
        for (SealedLine &sealed : chain.seals)
            sealed.signedByKey = good[std::size_t(sealed.line - 1)] != 0;
    return audit;
}

} // namespace kestrin
