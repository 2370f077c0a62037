#pragma once

#include <QString>
#include <QtGlobal>

#include <map>
#include <utility>
#include <vector>

namespace kestrin {

// The alarms' life as /metrics tells it.
struct AlarmLifeSnapshot
{
    bool enabled = false;
    std::vector<QString> acknowledged; // ids of raised alarms someone acknowledged
    int unacknowledged = 0;            // open alarms, raised or cleared
    std::map<std::pair<QString, QString>, qint64> notifications; // (channel, result)
    qint64 journalEvents = 0;
    qint64 journalBroken = 0; // starts that found the chain broken
};

} // namespace kestrin
