#pragma once

#include <QLocale>
#include <QString>

#include <optional>
#include <vector>

namespace kestrin {

// How a sensor's logged readings are corrected, as its calibration
// certificate says: an offset added to every reading, or reference:reading
// pairs joined by straight lines, the end segments extended beyond the end
// pairs. Without either a reading stays as it is. The log keeps the raw
// reading; only its readers correct it.
class Calibration final
{
public:
    struct Point
    {
        double reference = 0; // °C the reference thermometer read
        double reading = 0;   // °C the sensor read at the same time
        bool operator==(const Point &) const = default;
    };

    Calibration() = default; // none
    static Calibration offset(double celsius);
    // Two or more pairs whose references and readings both rise strictly
    // from pair to pair, as the site reader checks.
    static Calibration points(std::vector<Point> pairs);

    bool isNone() const { return !m_offset && m_points.empty(); }
    double corrected(double reading) const;

    // The correction as a report names it: "offset -0.12 °C", "2 points";
    // empty for none. Numbers in the locale's form.
    QString text(const QLocale &locale) const;
    // The report's offset_applied: the offset; nothing for points or none.
    std::optional<double> offsetApplied() const { return m_offset; }
    const std::vector<Point> &pointList() const { return m_points; }

    bool operator==(const Calibration &) const = default;

private:
    std::optional<double> m_offset;
    std::vector<Point> m_points;
};

} // namespace kestrin
