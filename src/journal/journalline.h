#pragma once

#include <QByteArray>
#include <QString>

namespace kestrin {

// One JSON object whose members keep the order they were added in, so that a
// line reads the same way every time (seq, time, event, ... and the signature
// last) and its bytes can be hashed and signed as written.
class JournalLine final
{
public:
    JournalLine &add(QLatin1StringView key, const QString &value);
    JournalLine &add(QLatin1StringView key, const char *value);
    JournalLine &add(QLatin1StringView key, qint64 value);
    JournalLine &add(QLatin1StringView key, int value) { return add(key, qint64(value)); }
    // The shortest form that reads back as the same double; null if not finite.
    JournalLine &add(QLatin1StringView key, double value);
    JournalLine &add(QLatin1StringView key, bool value);
    // Every member of another line, after this one's.
    JournalLine &append(const JournalLine &other);

    bool isEmpty() const { return m_members.isEmpty(); }
    // "{...}", without a newline.
    QByteArray bytes() const;

private:
    JournalLine &addRaw(QLatin1StringView key, const QByteArray &json);

    QByteArray m_members;
};

} // namespace kestrin
