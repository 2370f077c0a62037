#pragma once

#include "bridgesettings.h"

#include <QByteArrayView>
#include <QDate>
#include <QMap>
#include <QString>

#include <set>
#include <tuple>
#include <vector>

namespace kestrin {

// When the sensors' calibrations fall due, and the notices that say so: one
// from 30 days before the due date, one from the day itself (overdue when the
// bridge first looks after it). Days are local: a notice starts at the local
// midnight that starts its day. Each is told once; the journal's
// `calibration-due` events, read back at a start, say which were.
class CalibrationDue final
{
public:
    enum class Stage { Soon, Due };

    struct Notice
    {
        int sensor = 0;
        QString name; // empty: none
        QDate due;
        Stage stage = Stage::Soon;
        qint64 daysLeft = 0; // negative: overdue
    };

    static constexpr int NoticeDays = 30;

    explicit CalibrationDue(const BridgeSettings &settings);

    // The journal's bytes, read at a start.
    void restore(QByteArrayView journal);
    // The notices that are due by `utc` and not yet told; they count as told.
    std::vector<Notice> check(qint64 utc);

    // "soon", "due": the journal's stage and KESTRIN_STATE.
    static QString stageName(Stage stage);
    // The line on stderr: "calibration due in 30 days: sensor 1 "Freezer" ...".
    static QString text(const Notice &notice);
    QMap<QString, QString> environment(const Notice &notice) const;

private:
    using Told = std::tuple<int, QDate, Stage>;

    BridgeSettings m_settings;
    std::set<Told> m_told;
};

} // namespace kestrin
