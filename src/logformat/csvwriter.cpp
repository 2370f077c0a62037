#include "csvwriter.h"

#include "csvfield.h"

#include <QFile>

#include "loglineparser.h"
#include "logreader.h"
#include "readingcorrector.h"

#include <QDate>
#include <QFile>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

namespace kestrin {

namespace {

constexpr qint64 UnixEpochJulianDay = 2440588;

char *twoDigits(char *p, int v)
{
    *p++ = char('0' + v / 10);
    *p++ = char('0' + v % 10);
    return p;
}

qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// "2026-12-08T" for the day `days` after 1970-01-01.
char *dateText(char *p, qint64 days)
{
    const QDate d = QDate::fromJulianDay(days + UnixEpochJulianDay);
    p = std::to_chars(p, p + 12, d.year()).ptr;
    *p++ = '-';
    p = twoDigits(p, d.month());
    *p++ = '-';
    p = twoDigits(p, d.day());
    *p++ = 'T';
    return p;
}

// "10:45:41"
char *clockText(char *p, int seconds)
{
    p = twoDigits(p, seconds / 3600);
    *p++ = ':';
    p = twoDigits(p, seconds / 60 % 60);
    *p++ = ':';
    return twoDigits(p, seconds % 60);
}

// The shortest text that reads back as `value`, as std::to_chars writes it.
// A reading in the sensor's steps of 1/16 °C, as nearly all are, is written
// from a table: its whole degrees, then one of sixteen endings, each the
// shortest there is (a float below 4096 is exact to a ten-thousandth).
char *readingText(char *p, float value)
{
    // Each ending padded to eight bytes, copied whole; its length in the last.
    static constexpr char endings[16][8] = {
        {0, 0, 0, 0, 0, 0, 0, 0},         {'.', '0', '6', '2', '5', 0, 0, 5}, {'.', '1', '2', '5', 0, 0, 0, 4},
        {'.', '1', '8', '7', '5', 0, 0, 5}, {'.', '2', '5', 0, 0, 0, 0, 3},     {'.', '3', '1', '2', '5', 0, 0, 5},
        {'.', '3', '7', '5', 0, 0, 0, 4},   {'.', '4', '3', '7', '5', 0, 0, 5}, {'.', '5', 0, 0, 0, 0, 0, 2},
        {'.', '5', '6', '2', '5', 0, 0, 5}, {'.', '6', '2', '5', 0, 0, 0, 4},   {'.', '6', '8', '7', '5', 0, 0, 5},
        {'.', '7', '5', 0, 0, 0, 0, 3},     {'.', '8', '1', '2', '5', 0, 0, 5}, {'.', '8', '7', '5', 0, 0, 0, 4},
        {'.', '9', '3', '7', '5', 0, 0, 5}};
    if (!(value > -4096.0f && value < 4096.0f))
        return std::to_chars(p, p + 16, value).ptr;
    const float sixteenths = value * 16.0f;
    int steps = int(sixteenths);
    if (float(steps) != sixteenths || (steps == 0 && std::signbit(value)))
        return std::to_chars(p, p + 16, value).ptr;
    if (steps < 0) {
        *p++ = '-';
        steps = -steps;
    }
    int whole = steps >> 4;
    if (whole >= 100) {
        if (whole >= 1000) {
            *p++ = char('0' + whole / 1000);
            whole %= 1000;
            *p++ = char('0' + whole / 100);
        } else {
            *p++ = char('0' + whole / 100);
        }
        whole %= 100;
        p = twoDigits(p, whole);
    } else if (whole >= 10) {
        p = twoDigits(p, whole);
    } else {
        *p++ = char('0' + whole);
    }
    const char *ending = endings[steps & 15];
    std::memcpy(p, ending, 8);
    return p + ending[7];
}

// "+01:00"
char *zoneText(char *p, int offset)
{
    const int off = std::abs(offset);
    *p++ = offset < 0 ? '-' : '+';
    p = twoDigits(p, off / 3600);
    *p++ = ':';
    return twoDigits(p, off / 60 % 60);
}

} // namespace

QByteArray CsvWriter::header(int readings, const QStringList &names)
{
    QByteArray out("time");
    for (int i = 1; i <= readings; ++i) {
        const QString name = names.value(i - 1);
        if (name.isEmpty()) {
            out += ",sensor" + QByteArray::number(i);
        } else {
            out += ',' + CsvField::quoted(name);
        }
    }
    return out + "\r\n";
}

void CsvWriter::appendTime(qint64 utc, int offset, QByteArray &out)
{
    const qint64 wall = utc + offset;
    const qint64 days = floorDiv(wall, 86400);
    char text[40];
    char *p = dateText(text, days);
    p = clockText(p, int(wall - days * 86400));
    p = zoneText(p, offset);
    out.append(text, p - text);
}

void CsvWriter::appendReading(float value, QByteArray &out)
{
    char text[32];
    out.append(text, readingText(text, value) - text);
}

void CsvWriter::appendRows(const LogBatch &batch, QByteArray &out, int columns)
{
    const int n = batch.readingsPerRecord;
    const int empty = std::max(0, columns - n);
    // Written straight into the array's room for the whole batch, a day's
    // date and an offset's text worked out once: a year's CSV is 4 million
    // rows.
    const qsizetype MaxRow = 48 + 16 * n + empty;
    qint64 day = std::numeric_limits<qint64>::min();
    int offsetShown = std::numeric_limits<int>::min();
    char date[24] = {}, zone[8];
    qsizetype dateLength = 0;
    const qsizetype start = out.size();
    out.resize(start + MaxRow * batch.size());
    char *p = out.data() + start;
    for (qsizetype i = 0; i < batch.size(); ++i) {
        const int offset = batch.offsets[i];
        const qint64 wall = batch.times[i] + offset;
        const qint64 days = floorDiv(wall, 86400);
        if (days != day) {
            day = days;
            dateLength = dateText(date, days) - date;
        }
        if (offset != offsetShown) {
            offsetShown = offset;
            zoneText(zone, offset);
        }
        std::memcpy(p, date, sizeof date);
        p = clockText(p + dateLength, int(wall - days * 86400));
        std::memcpy(p, zone, 6);
        p += 6;
        const float *v = batch.values.data() + i * n;
        for (int j = 0; j < n; ++j) {
            *p++ = ',';
            // No value: a fault taken out of the figures.
            if (!std::isnan(v[j]))
                p = readingText(p, v[j]);
        }
        for (int j = 0; j < empty; ++j)
            *p++ = ',';
        *p++ = '\r';
        *p++ = '\n';
    }
    out.resize(p - out.constData());
}

namespace {

// One run over a log, writing its CSV. Until the header's width is known to
// be the widest records', what goes to standard error waits (a few lines as
// a rule), so that it comes out as one run with the width known would give
// it: the width first, then every line skipped, in order.
class Export
{
public:
    struct Sinks
    {
        const std::function<void(const LogProblem &)> &skipped;
        const std::function<void(int readings)> &width;
    };

    Export(QIODevice &out, const QStringList &names, const Sinks &sinks, int columns, bool report)
        : m_out(out)
        , m_names(names)
        , m_sinks(sinks)
        , m_columns(columns)
        , m_report(report)
    {
        m_text.reserve(2 * BlockBytes);
    }

    void take(const LogBatch &batch)
    {
        if (batch.readingsPerRecord > 0) {
            if (!m_wroteHeader) {
                m_columns = std::max(m_columns, batch.readingsPerRecord);
                m_text += CsvWriter::header(m_columns, m_names);
                m_wroteHeader = true;
            }
            widen(batch.readingsPerRecord);
        }
        if (m_writing && !m_error)
            CsvWriter::appendRows(batch, m_text, m_columns);
        if (batch.size() > 0 && !m_sawRecord) {
            m_sawRecord = true;
            if (m_live)
                tell();
        }
        for (const LogProblem &p : batch.problems)
            problem(p);
        if (m_text.size() >= BlockBytes)
            write();
    }

    // Everything read: what waited is told, now that the width is known.
    void finish()
    {
        write();
        if (!m_live && m_sawRecord)
            tell();
    }
    // The widest records are these, found by reading the whole log: what
    // waits is told now, and afterwards everything as it comes.
    void goLive(int widest)
    {
        widen(widest);
        m_live = true;
        if (m_sawRecord)
            tell();
    }

    bool wroteAll() const { return m_writing; }
    int widest() const { return m_widest; }
    qsizetype waiting() const { return qsizetype(m_waiting.size()); }
    const std::optional<QString> &error() const { return m_error; }
    void setErrorName(const QString &name) { m_outName = name; }

private:
    // Written in large blocks: a year's CSV is a few hundred of them.
    static constexpr qsizetype BlockBytes = 8 * 1024 * 1024;

    void widen(int readings)
    {
        m_widest = std::max({m_widest, m_columns, readings});
        // Too narrow a header: nothing more is written by this run.
        m_writing = m_writing && (!m_wroteHeader || m_widest <= m_columns);
    }
    void tell()
    {
        if (!m_report)
            return;
        if (m_sinks.width && !m_toldWidth)
            m_sinks.width(m_widest);
        m_toldWidth = true;
        for (const LogProblem &p : m_waiting)
            m_sinks.skipped(p);
        m_waiting.clear();
    }
    void problem(const LogProblem &p)
    {
        if (!m_report)
            return;
        // Those before the first record only count when one comes: else the
        // one error says more than a list of lines.
        if (m_live && m_sawRecord)
            m_sinks.skipped(p);
        else if (m_sawRecord || m_before++ < 10000)
            m_waiting.push_back(p);
    }
    void write()
    {
        if (!m_text.isEmpty() && !m_error && m_out.write(m_text) != m_text.size())
            m_error = QStringLiteral("%1: %2").arg(m_outName, m_out.errorString());
        m_text.truncate(0); // its room is kept for the next block
    }

    QIODevice &m_out;
    const QStringList &m_names;
    const Sinks &m_sinks;
    QString m_outName;
    int m_columns = 0;
    int m_widest = 0;
    bool m_report = true;
    bool m_live = false;
    bool m_wroteHeader = false;
    bool m_writing = true;
    bool m_sawRecord = false;
    bool m_toldWidth = false;
    qint64 m_before = 0;
    std::vector<LogProblem> m_waiting;
    QByteArray m_text;
    std::optional<QString> m_error;
};

// The widest records of a whole file, read for nothing else.
int widestRecords(const QString &path, const QLocale &locale)
{
    int columns = 0;
    LogReader::readFile(path, locale, [&](const LogBatch &batch) { columns = std::max(columns, batch.readingsPerRecord); });
    return columns;
}

// Whether `out` can be emptied and written again from its start: a file of
// its own, nothing in it yet.
QFileDevice *restartable(QIODevice &out)
{
    auto *file = qobject_cast<QFileDevice *>(&out);
    return file && !file->isSequential() && file->pos() == 0 && file->size() == 0 ? file : nullptr;
}

} // namespace

std::optional<QString> CsvWriter::exportLog(const QString &path, const QLocale &locale, QIODevice &out,
                                            const std::function<void(const LogProblem &)> &skipped,
                                            const QString &outName, const QStringList &names,
                                            const std::function<void(int readings)> &width,
                                            const std::vector<Calibration> &calibrations, bool raw)
{
    // The header names every sensor of the widest records, which a log whose
    // count of readings changes has only later. Into a file of its own, the
    // first records' width is taken, and in the rare log that widens the
    // file is written again; elsewhere (standard output) the whole log is
    // read for the width first. A pipe cannot be read twice, and gets the
    // first records' count.
    QFile in(path);
    const bool seekableLog = in.open(QIODevice::ReadOnly) && !in.isSequential();
    in.close();
    QFileDevice *again = seekableLog ? restartable(out) : nullptr;
    const Export::Sinks sinks{skipped, width};
    const int known = seekableLog && !again ? widestRecords(path, locale) : 0;
    // Beyond this many lines waiting to be told, the width is found by a
    // read of its own and they are told at once.
    constexpr qsizetype MostWaiting = 100000;

    Export run(out, names, sinks, known, true);
    run.setErrorName(outName);
    if (!again)
        run.goLive(known);
    ReadingCorrector corrector(calibrations, raw, [&](const LogBatch &batch) {
        run.take(batch);
        if (run.waiting() > MostWaiting)
            run.goLive(widestRecords(path, locale));
    });
    const LogReader::FileResult result =
        LogReader::readFile(path, locale, [&](const LogBatch &batch) { corrector.push(batch); });
    corrector.finish();
    run.finish();
    if (result.error)
        return result.error;
    if (run.error())
        return run.error();
    if (run.wroteAll())
        return std::nullopt;
    // Wider records came after the header: everything again, told nothing twice.
    if (!again->seek(0) || !again->resize(0))
        return QStringLiteral("%1: %2").arg(outName, again->errorString());
    Export rewrite(out, names, sinks, run.widest(), false);
    rewrite.setErrorName(outName);
    ReadingCorrector second(calibrations, raw, [&](const LogBatch &batch) { rewrite.take(batch); });
    LogReader::readFile(path, locale, [&](const LogBatch &batch) { second.push(batch); });
    second.finish();
    rewrite.finish();
    return rewrite.error();
}

} // namespace kestrin
