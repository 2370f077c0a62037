#pragma once

#include "controlprotocol.h"

#include <QString>

#include <sys/types.h>

namespace kestrin {

// Who is at the other end of a control connection, as the kernel says
// (SO_PEERCRED when the client connected).
struct ControlPeer
{
    uid_t uid = 0;
    gid_t gid = 0;
    pid_t pid = 0;
    QString user; // the user's name, "uid N" for a uid with no name
};

// What the bridge does with a request that passed ControlProtocol::problem().
// Called on the server's thread, one request at a time; the answer is written
// back as soon as it returns.
class ControlHandler
{
public:
    virtual ~ControlHandler() = default;
    virtual ControlAnswer handle(const ControlRequest &request, const ControlPeer &peer) = 0;
};

} // namespace kestrin
