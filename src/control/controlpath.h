#pragma once

#include <QString>

#include <variant>

namespace kestrin {

// Where the control socket of a site is: [bridge] control when the site file
// names one, else $XDG_RUNTIME_DIR/kestrin-bridge-<site>.sock. The bridge and
// its clients ask the same question, so they meet at the same file.
class ControlPath final
{
public:
    // The path, or why there is none. A group-shared socket (control_group)
    // needs a `configured` path: $XDG_RUNTIME_DIR is its owner's alone.
    static std::variant<ControlPath, QString> resolve(const QString &site, const QString &configured,
                                                      const QString &group = {});

    // Absolute and clean.
    const QString &path() const { return m_path; }

private:
    explicit ControlPath(QString path) : m_path(std::move(path)) {}

    QString m_path;
};

} // namespace kestrin
