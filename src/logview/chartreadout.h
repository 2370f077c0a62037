#pragma once

#include "logseries.h"

#include <QLocale>
#include <QString>
#include <QStringList>

namespace kestrin {

// The line under the chart that says what is at a time: the nearest
// record's own clock time, with its offset, and every sensor's value there,
// by the sensor's name or number.
class ChartReadout final
{
public:
    ChartReadout(const LogSeries &series, const QLocale &locale);

    // Empty when the series holds no record.
    QString at(double msecs, const QStringList &names) const;

private:
    const LogSeries &m_series;
    QLocale m_locale;
};

} // namespace kestrin
