#include "sealedtail.h"

#include "logreader.h"
#include "rangehasher.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace kestrin {

SealedTail SealedTail::read(const QString &log, qint64 sealedTo, const QLocale &locale)
{
    SealedTail tail;
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly)) {
        tail.error = u"%1: %2"_s.arg(log, file.errorString());
        return tail;
    }
    const qint64 size = file.size();
    if (size <= sealedTo)
        return tail;
    tail.bytes = size - sealedTo;
    // The last sealed line is read first: the times after it resolve as
    // the log goes on from it (the hour repeated in autumn included).
    qint64 from = sealedTo;
    if (sealedTo > 0) {
        const qint64 back = std::min<qint64>(sealedTo, LogReader::MaxLineLength);
        file.seek(sealedTo - back);
        const QByteArray before = file.read(back);
        const qsizetype lf = before.size() < 2 ? -1 : before.lastIndexOf('\n', before.size() - 2);
        if (lf >= 0)
            from = sealedTo - back + lf + 1;
        else if (back == sealedTo)
            from = 0;
    }
    const qint64 sealedLines = from < sealedTo ? 1 : 0;
    LogReader reader(locale);
    reader.setProblemLimit(1000);
    std::optional<qint64> last;
    qint64 problems = 0;
    reader.feedFile(file, from, size, [&](LogBatch &batch, qint64) {
        for (std::size_t i = 0; i < batch.times.size(); ++i) {
            if (batch.lines[i] <= sealedLines) {
                last = batch.times[i];
                continue;
            }
            ++tail.records;
            if (last && batch.times[i] < *last && tail.backDated++ == 0)
                tail.firstBackDatedLine = batch.lines[i];
        }
        for (const LogProblem &p : batch.problems)
            problems += p.line > sealedLines ? 1 : 0;
        return true;
    });
    tail.lines = reader.linesRead() - sealedLines;
    // The line in the whole log, counted only when there is one to name.
    if (tail.backDated > 0)
        if (const auto first = RangeHasher::linesAt(log, {from}))
            tail.firstBackDatedLine += first->front() - 1;
    tail.unreadable = problems + reader.problemsNotDescribed();
    return tail;
}

} // namespace kestrin
