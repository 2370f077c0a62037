/*
 * Describes the shown part of a chart in words. It gives the time range and how many records fall
 * in it. For each sensor it then gives the lowest and highest value there, or says that the sensor
 * is hidden or has no values. The counts and extremes come from the LogSeries ranges that within()
 * returns for the view's whole seconds.
 */
#include "chartsummary.h"

#include "localeformats.h"
#include "numberformat.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cmath>
#include <limits>

namespace kestrin {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("kestrin::ChartSummary", text);
}

} // namespace

QString ChartSummary::describe(const LogSeries &series, const View &view, const QLocale &locale)
{
    if (series.size() == 0 || !(view.toMsecs > view.fromMsecs))
        return view.logName.isEmpty() ? tr("No records.") : tr("%1: no records.").arg(view.logName);
    const QString format = LocaleFormats::shortDateFourDigitYear(locale) + u' ' + LocaleFormats::timeWithSeconds(locale);
    auto when = [&](double msecs) {
        return locale.toString(QDateTime::fromMSecsSinceEpoch(qint64(std::floor(msecs))), format);
    };
    // Records whose second lies within the range, its ends included.
    const std::vector<LogSeries::Range> ranges =
        series.within(qint64(std::ceil(view.fromMsecs / 1000.0)), qint64(std::floor(view.toMsecs / 1000.0)) + 1);
    qsizetype records = 0;
    for (const auto &[begin, end] : ranges)
        records += end - begin;

    QString text = tr("%1 to %2").arg(when(view.fromMsecs), when(view.toMsecs));
    if (!view.logName.isEmpty())
        text = view.logName + u", " + text;
    text += records == 1 ? tr(", 1 record.") : tr(", %1 records.").arg(locale.toString(qlonglong(records)));
    QStringList hidden;
    for (int s = 0; s < series.sensors(); ++s) {
        const QString name = view.names.value(s).isEmpty() ? tr("Sensor %1").arg(s + 1) : view.names.value(s);
        // Sensors past the end of view.shown count as shown.
        if (s < int(view.shown.size()) && !view.shown[std::size_t(s)]) {
            hidden << name;
            continue;
        }
        if (records == 0)
            continue;
        // NaN marks that no range has given a number yet. A NaN from range() is taken over when
        // low or high is still NaN, and a sensor left at NaN is reported as having no values.
        float low = std::numeric_limits<float>::quiet_NaN(), high = low;
        for (const auto &[begin, end] : ranges) {
            const auto [lo, hi] = series.range(s, begin, end);
            low = std::isnan(low) || lo < low ? lo : low;
            high = std::isnan(high) || hi > high ? hi : high;
        }
        if (std::isnan(low)) {
            text += u' ' + tr("%1: no values.").arg(name);
            continue;
        }
        text += u' ' + tr("%1: minimum %2 °C, maximum %3 °C.")
                           .arg(name, NumberFormat::displayText(low, locale), NumberFormat::displayText(high, locale));
    }
    if (!hidden.isEmpty())
        text += u' ' + tr("Hidden: %1.").arg(hidden.join(QStringLiteral(", ")));
    return text;
}

} // namespace kestrin
