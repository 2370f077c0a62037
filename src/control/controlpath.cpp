/*
 * Picks the control socket's path for a site, either from the configured value or as a per-site
 * name under $XDG_RUNTIME_DIR. The result is absolute and cleaned, or it is a message saying why
 * no path can be used.
 */
#include "controlpath.h"

#include <QDir>
#include <QFile>

#include <sys/un.h>

using namespace Qt::StringLiterals;

namespace kestrin {

std::variant<ControlPath, QString> ControlPath::resolve(const QString &site, const QString &configured,
                                                    const QString &group)
{
    QString path = configured;
    if (path.isEmpty()) {
        if (!group.isEmpty())
            return u"control_group needs [bridge] control = PATH in a folder the group can enter: "
                   "$XDG_RUNTIME_DIR is open to its owner alone"_s;
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return u"XDG_RUNTIME_DIR is not set: name the control socket with [bridge] control = PATH"_s;
        // The site becomes part of the file name: "north" gives
        // $XDG_RUNTIME_DIR/kestrin-bridge-north.sock.
        if (site.isEmpty() || site.contains(u'/'))
            return u"\"%1\" cannot name a control socket: set [bridge] control = PATH"_s.arg(site);
        path = runtime + u"/kestrin-bridge-"_s + site + u".sock"_s;
    }
    // A relative configured path resolves against the current directory.
    path = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    // sun_path must also hold the terminating NUL, so a 108-byte sun_path allows paths of at most
    // 107 bytes.
    if (QFile::encodeName(path).size() >= qsizetype(sizeof(sockaddr_un::sun_path)))
        return u"%1: a socket's path can have at most %2 bytes"_s.arg(path).arg(sizeof(sockaddr_un::sun_path) - 1);
    return ControlPath(path);
}

} // namespace kestrin
