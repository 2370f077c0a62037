#pragma once

#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>

// Fills a test's placeholders (LOG, DIR, KEY…) in one pass. Filling them one after another would
// also fill a placeholder that a path put in earlier happens to hold: a temporary directory may be
// named …KEY or …DIR.
inline QString fillPlaceholders(const QString &text, const QHash<QString, QString> &with)
{
    QStringList names = with.keys();
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (QString &name : names)
        name = QRegularExpression::escape(name);
    QString filled;
    qsizetype from = 0;
    for (const auto &m : QRegularExpression(names.join(u'|')).globalMatch(text)) {
        filled += text.mid(from, m.capturedStart() - from) + with.value(m.captured());
        from = m.capturedEnd();
    }
    return filled + text.mid(from);
}
