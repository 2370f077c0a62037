/*
 * Builds one JSON object as bytes, member by member, in the order the calls come. Each add() turns
 * its value into JSON text and passes it to addRaw(), which puts a comma before every member but
 * the first. bytes() wraps the members in braces. Keys are not checked for repeats, so a key added
 * twice is written twice.
 */
#include "journalline.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <cmath>

namespace kestrin {

namespace {

// A string in JSON's form, escaped as Qt's own writer escapes it.
QByteArray jsonString(const QString &text)
{
    // Qt writes the one-element array as ["..."], so dropping its first and last byte leaves the
    // string with its quotes and escapes. For the text ab, the array is ["ab"] and the result is
    // "ab", quotes included.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

JournalLine &JournalLine::addRaw(QLatin1StringView key, const QByteArray &json)
{
    if (!m_members.isEmpty())
        m_members += ',';
    m_members += jsonString(QString(key));
    m_members += ':';
    m_members += json;
    return *this;
}

JournalLine &JournalLine::add(QLatin1StringView key, const QString &value)
{
    return addRaw(key, jsonString(value));
}

JournalLine &JournalLine::add(QLatin1StringView key, const char *value)
{
    return add(key, QString::fromUtf8(value));
}

JournalLine &JournalLine::add(QLatin1StringView key, qint64 value)
{
    return addRaw(key, QByteArray::number(value));
}

JournalLine &JournalLine::add(QLatin1StringView key, double value)
{
    // NaN and the infinities have no JSON number form.
    if (!std::isfinite(value))
        return addRaw(key, QByteArrayLiteral("null"));
    return addRaw(key, QByteArray::number(value, 'g', QLocale::FloatingPointShortest));
}

JournalLine &JournalLine::add(QLatin1StringView key, bool value)
{
    return addRaw(key, value ? QByteArrayLiteral("true") : QByteArrayLiteral("false"));
}

JournalLine &JournalLine::append(const JournalLine &other)
{
    if (!other.m_members.isEmpty()) {
        if (!m_members.isEmpty())
            m_members += ',';
        m_members += other.m_members;
    }
    return *this;
}

QByteArray JournalLine::bytes() const
{
    return '{' + m_members + '}';
}

} // namespace kestrin
