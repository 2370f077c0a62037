#include "chartreadout.h"

#include "localeformats.h"
#include "numberformat.h"

#include <QDateTime>

#include <cmath>

namespace kestrin {

ChartReadout::ChartReadout(const LogSeries &series, const QLocale &locale)
    : m_series(series)
    , m_locale(locale)
{
}

QString ChartReadout::at(double msecs, const QStringList &names) const
{
    const qsizetype i = m_series.nearest(qint64(std::llround(msecs / 1000.0)));
    if (i < 0)
        return {};
    // The record's own clock time: what the log says, with its offset.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(m_series.times()[std::size_t(i)], Qt::OffsetFromUTC,
                                                         m_series.offsetAt(i));
    QString text = m_locale.toString(when, LocaleFormats::shortDateFourDigitYear(m_locale) + u' '
                                               + LocaleFormats::timeWithSeconds(m_locale));
    for (int s = 0; s < m_series.sensors(); ++s) {
        const QString label = names.value(s).isEmpty() ? QString::number(s + 1) : names.value(s);
        text += QStringLiteral("   %1: %2").arg(label, NumberFormat::displayText(m_series.column(s)[std::size_t(i)], m_locale));
    }
    return text;
}

} // namespace kestrin
