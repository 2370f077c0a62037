/*
 * Writes reports to disk and fingerprints logs. digest() hashes a file in 1 MiB chunks and returns
 * the hex SHA-256 with the number of bytes hashed. pdf() renders a report through ReportPainter
 * into an in-memory PDF. save() writes bytes through an OutputFile, discarding it when a write
 * fails and committing it otherwise.
 */
#include "reportfile.h"

#include "outputfile.h"
#include "report.h"
#include "reportpainter.h"
#include "sha256.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QPdfWriter>

namespace kestrin {

namespace {

// A full disk first takes part of a write without a word; only the write
// after that says why.
bool writeAll(QIODevice &out, const QByteArray &bytes)
{
    // Loops because a write may take only part of the bytes. A return of 0 or -1 ends it, so a
    // stalled device cannot loop forever.
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = out.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

ReportFile::Digest ReportFile::digest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Reads only up to the size seen at open, so bytes appended while hashing are not counted. A
    // read that fails or ends early returns an empty Digest rather than a hash of part of the
    // file.
    const qint64 size = file.size();
    // OpenSSL's SHA-256 uses the processor's SHA instructions: a year's log
    // is hashed several times faster than QCryptographicHash does it.
    Sha256 hash;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const qint64 got = file.read(chunk.data(), std::min<qint64>(chunk.size(), size - done));
        if (got <= 0)
            return {};
        hash.add(QByteArrayView(chunk.constData(), got));
        done += got;
    }
    return {hash.finish().toHex(), done};
}

QByteArray ReportFile::pdf(const Report &report, const QLocale &locale, const QPageSize &paper)
{
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(paper);
    writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    // ReportPainter sizes everything in points from logicalDpiY() / 72, so this sets the fineness
    // of device units while text and margins keep their sizes.
    writer.setResolution(600);
    writer.setCreator(QStringLiteral("kestrin-logview"));
    writer.setTitle(QCoreApplication::translate("Report", "Temperature record of %1").arg(report.source.fileName));
    ReportPainter(report, locale).paint(writer);
    return pdf;
}

std::optional<QString> ReportFile::save(const QString &path, const QByteArray &bytes)
{
    OutputFile out(path);
    if (auto error = out.open())
        return error;
    if (!writeAll(out.device(), bytes)) {
        // The reason is taken from the device before discard(). The caller gets the write's error,
        // not anything that discarding reports.
        const QString reason = QStringLiteral("%1: %2").arg(out.name(), out.device().errorString());
        out.discard();
        return reason;
    }
    // commit()'s own result is returned, so a failure at that last step still reaches the caller.
    return out.commit();
}

} // namespace kestrin
