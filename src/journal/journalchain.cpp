/*
 * Reads a journal back line by line and checks its hash chain without stopping at the first fault.
 * Only whole lines are read; bytes after the last newline are left, and wholeBytes marks where
 * they begin. Each line is parsed, then held by lineProblem() to the seq and prev that the line
 * before it implies. Whether or not the line is sound, lastSeq and lastHash then advance from it.
 */
#include "journalchain.h"

#include "sha256.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace kestrin {

namespace {

QString lineProblem(const QJsonObject &line, qint64 number, qint64 expectedSeq, const QByteArray &expectedPrev)
{
    // A missing prev reads as empty, which never equals a 64-digit hash.
    if (line.value("prev"_L1).toString().toLatin1() != expectedPrev)
        return number == 1 ? u"its prev is not that of a first line"_s
                           : u"its prev does not match line %1"_s.arg(number - 1);
    const QJsonValue seq = line.value("seq"_L1);
    if (!seq.isDouble())
        return u"it has no seq"_s;
    // For example, a seq of 5 on the fourth line gives "its seq is 5 where 4 was due".
    if (seq.toInteger() != expectedSeq)
        return u"its seq is %1 where %2 was due"_s.arg(seq.toInteger()).arg(expectedSeq);
    return {};
}

} // namespace

QByteArray JournalChain::zeroHash()
{
    return QByteArray(2 * Sha256::Size, '0');
}

JournalCheck JournalChain::check(QByteArrayView journal)
{
    JournalCheck result;
    result.lastHash = zeroHash();
    qint64 start = 0;
    while (start < journal.size()) {
        const qint64 end = journal.indexOf('\n', start);
        if (end < 0)
            break;
        const QByteArrayView bytes = journal.sliced(start, end - start);
        // Line numbers are 1-based.
        const qint64 number = ++result.lines;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(bytes.toByteArray(), &error);
        QString problem;
        if (!document.isObject())
            problem = u"it is not a JSON object"_s;
        else
            problem = lineProblem(document.object(), number, result.lastSeq + 1, result.lastHash);
        if (!problem.isEmpty()) {
            ++result.badLines;
            if (result.firstBadLine == 0) {
                result.firstBadLine = number;
                result.problem = problem;
            }
        }
        // Whatever a bad line says, the next line is held to this one's bytes,
        // so one changed line is named once and the rest still read.
        const qint64 seq = document.object().value("seq"_L1).toInteger(0);
        // A line with no usable seq counts as one past the previous one. With seqs 1, missing, 3,
        // the middle line takes 2 and the third still passes.
        result.lastSeq = seq > 0 ? seq : result.lastSeq + 1;
        // The hash covers the line without its newline, as the next line's prev expects.
        result.lastHash = Sha256::hexOf(bytes);
        result.wholeBytes = end + 1;
        start = end + 1;
    }
    return result;
}

} // namespace kestrin
