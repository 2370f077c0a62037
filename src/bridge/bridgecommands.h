#pragma once

#include "bridgesettings.h"

#include <QStringList>

#include <cstdio>

namespace kestrin {

// kestrin-bridge ack | alarms | test-alarm: a request to the running bridge
// of the site over its control socket, and the answer for a person.
// Exit status 0 when the bridge did it, 2 otherwise (an alarm that is not
// open, a blank comment, no bridge running), with the reason on stderr.
class BridgeCommands final
{
public:
    static bool isCommand(const QString &word);
    // `arguments`: those after the command's name, --site already taken out.
    static int run(const QString &command, const QStringList &arguments, const BridgeSettings &settings,
                   std::FILE *out, std::FILE *err);
};

} // namespace kestrin
