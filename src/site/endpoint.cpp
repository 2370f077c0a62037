/*
 * Joins host and port, bracketing a host that contains a colon.
 */
#include "endpoint.h"

namespace kestrin {

QString Endpoint::text() const
{
    return (host.contains(u':') ? u'[' + host + u']' : host) + u':' + QString::number(port);
}

} // namespace kestrin
