#include "calibration.h"

#include <algorithm>

namespace kestrin {

Calibration Calibration::offset(double celsius)
{
    Calibration calibration;
    calibration.m_offset = celsius;
    return calibration;
}

Calibration Calibration::points(std::vector<Point> pairs)
{
    Q_ASSERT(pairs.size() >= 2);
    Calibration calibration;
    calibration.m_points = std::move(pairs);
    return calibration;
}

double Calibration::corrected(double reading) const
{
    if (m_offset)
        return reading + *m_offset;
    if (m_points.size() < 2)
        return reading;
    // The segment whose upper pair is the first inner pair above the
    // reading; below the second pair the first segment, from the one before
    // the last pair on the last.
    const auto upper = std::upper_bound(m_points.begin() + 1, m_points.end() - 1, reading,
                                        [](double value, const Point &p) { return value < p.reading; });
    const Point &a = *(upper - 1);
    const Point &b = *upper;
    return a.reference + (reading - a.reading) * (b.reference - a.reference) / (b.reading - a.reading);
}

QString Calibration::text(const QLocale &locale) const
{
    if (m_offset) {
        const QString number = locale.toString(*m_offset, 'g', QLocale::FloatingPointShortest);
        return QStringLiteral("offset ") + (*m_offset > 0 ? locale.positiveSign() : QString()) + number
            + QStringLiteral(" °C");
    }
    if (!m_points.empty())
        return locale.toString(qlonglong(m_points.size())) + QStringLiteral(" points");
    return {};
}

} // namespace kestrin
