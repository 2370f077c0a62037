/*
 * Reads a site file line by line into a SiteFile and stops at the first error. parse drops a
 * leading UTF-8 BOM, splits the bytes on newlines, decodes each line by itself and hands it to
 * Parser::line. Parser keeps the sections in the order they appear, the line of every key in each
 * section, the sensors in a map keyed by number, and the ROM ids already used. It writes each
 * value through its SiteKeys row into m_site or into the current sensor. finish then runs the
 * checks that need the whole file and returns either the error on the earliest line or the
 * SiteFile with its sensors in number order. read caps the file at MaxBytes before parsing.
 */
#include "sitereader.h"

#include "sitekeys.h"
#include "sitevalue.h"

#include <QFile>
#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <limits>
#include <map>

namespace kestrin {

namespace {

// A hand-written reader rather than QSettings: that one takes almost any
// text, knows no line numbers, and keeps the last of two equal keys, and
// each of those would let a typo in a site file pass unseen.

using Section = SiteKeys::Section;

bool isBlank(QChar c)
{
    // Only space and tab are blank here. Other control characters never get this far, because
    // Parser::line refuses them first.
    return c == u' ' || c == u'\t';
}

QStringView trimmed(QStringView text)
{
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.mid(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

bool isComment(QStringView text)
{
    return text.startsWith(u'#') || text.startsWith(u';');
}

// One entry per section header, in file order. keyLines maps each key to its line and serves
// duplicate keys, the offset/points clash, required keys and the line an error points to.
struct SectionSeen
{
    Section kind;
    // Set only for a [sensor.N] section; it stays 0 for the others.
    int sensorNumber = 0;
    int line = 0;
    QString header; // "[sensor.2]"
    QHash<QString, int> keyLines;
};

class Parser
{
public:
    explicit Parser(QString fileName) { m_site.fileName = std::move(fileName); }

    std::optional<SiteError> line(int number, QStringView text);
    SiteReader::Result finish();

    SiteError error(int line, QString message) const { return SiteError{m_site.fileName, line, std::move(message)}; }

private:
    std::optional<SiteError> sectionHeader(int number, QStringView text);
    std::optional<SiteError> keyValue(int number, QStringView text);

    SiteFile m_site;
    std::vector<SectionSeen> m_sections;
    // Keyed by the text between the brackets. It catches a section given twice and gives finish
    // the header line of a sensor.
    QHash<QString, int> m_sectionLines; // "sensor.2" -> line
    // Ordered by number, so finish can find the first gap and push the sensors so that sensor n
    // lands at index n - 1.
    std::map<int, SiteFile::Sensor> m_sensors;
    QHash<QString, std::pair<int, int>> m_roms; // rom -> sensor number, line
    // A Store takes a Sensor& even for the other sections, whose stores write into m_site; this
    // gives that reference something to bind to.
    SiteFile::Sensor m_unused; // what a store for another section writes nothing to
};

std::optional<SiteError> Parser::line(int number, QStringView text)
{
    // Reading code points makes a surrogate pair count as one character. A BOM that the decoder
    // kept at the start of a later line shows up here as U+FEFF. Tab is the only control character
    // allowed on a line.
    for (const char32_t c : text.toUcs4()) {
        if (c == 0xFEFF)
            return error(number, QStringLiteral("a byte order mark (U+FEFF) belongs only at the start of the file"));
        if (c != u'\t' && QChar::category(c) == QChar::Other_Control)
            return error(number, QStringLiteral("control character ") + SiteValue::codePoint(c));
    }
    const QStringView content = trimmed(text);
    if (content.isEmpty() || isComment(content))
        return std::nullopt;
    if (content.startsWith(u'['))
        return sectionHeader(number, content);
    return keyValue(number, content);
}

std::optional<SiteError> Parser::sectionHeader(int number, QStringView text)
{
    // The first ']' ends the name: "[bridge] # main" passes, while "[bridge]x" is text after the
    // header.
    const qsizetype close = text.indexOf(u']');
    if (close < 0)
        return error(number, QStringLiteral("a section header ends in ]"));
    // The name is not trimmed, so "[ gateway ]" is an unknown section and "[sensor.1 ]" fails the
    // digit test.
    const QString name = text.mid(1, close - 1).toString();
    const QStringView after = trimmed(text.mid(close + 1));
    const QString header = u'[' + name + u']';
    if (!after.isEmpty() && !isComment(after))
        return error(number, QStringLiteral("text after ") + header);

    SectionSeen seen{Section::Gateway, 0, number, header, {}};
    if (name == u"gateway") {
        seen.kind = Section::Gateway;
    } else if (name == u"bridge") {
        seen.kind = Section::Bridge;
    } else if (name == u"report") {
        seen.kind = Section::Report;
    } else if (name.startsWith(u"sensor.")) {
        const QStringView digits = QStringView(name).mid(7);
        // One or two ASCII digits without a leading zero: "sensor.01" and "sensor.+1" give 0 and
        // are refused, while "sensor.12" parses to 12 and fails the MaxSensors check.
        const bool plain = !digits.isEmpty() && digits.size() <= 2 && digits.front() != u'0'
            && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        const int sensor = plain ? digits.toInt() : 0;
        if (sensor < 1 || sensor > SiteFile::MaxSensors)
            return error(number, header + QStringLiteral(": sensors are numbered 1 to %1").arg(SiteFile::MaxSensors));
        seen.kind = Section::Sensor;
        seen.sensorNumber = sensor;
        // The sensor is created at its header, so a section with no keys still counts in numbering
        // and still gets its required-key check in finish.
        m_sensors[sensor].number = sensor;
    } else {
        const QString suggestion = SiteKeys::suggestSection(name);
        return error(number, QStringLiteral("unknown section ") + header
                                 + (suggestion.isEmpty() ? QString() : QStringLiteral(" (did you mean [%1]?)").arg(suggestion)));
    }
    // Unknown names are refused above, before this check, so a duplicate is always one of the
    // known sections. The first line is reported back.
    if (const auto first = m_sectionLines.constFind(name); first != m_sectionLines.constEnd())
        return error(number, QStringLiteral("duplicate section %1 (first on line %2)").arg(header).arg(*first));
    m_sectionLines.insert(name, number);
    m_sections.push_back(std::move(seen));
    return std::nullopt;
}

std::optional<SiteError> Parser::keyValue(int number, QStringView text)
{
    const qsizetype equals = text.indexOf(u'=');
    const QString key = trimmed(text.left(std::max<qsizetype>(equals, 0))).toString();
    if (equals < 0 || key.isEmpty())
        return error(number, QStringLiteral("expected [section], key = value or a comment"));
    if (m_sections.empty())
        return error(number, QStringLiteral("key %1 outside a section").arg(key));
    // A key belongs to the most recent header.
    SectionSeen &section = m_sections.back();

    // The match is case-sensitive: "Host" is unknown and gets "host" as the suggestion.
    const SiteKeys::Key *known = SiteKeys::find(section.kind, key);
    if (!known) {
        const QString suggestion = SiteKeys::suggestKey(section.kind, key);
        return error(number, QStringLiteral("unknown key %1 in %2").arg(key, section.header)
                                 + (suggestion.isEmpty() ? QString() : QStringLiteral(" (did you mean %1?)").arg(suggestion)));
    }
    if (const auto first = section.keyLines.constFind(key); first != section.keyLines.constEnd())
        return error(number, QStringLiteral("duplicate key %1 in %2 (first on line %3)").arg(key, section.header).arg(*first));
    // Both set the calibration: the second would quietly replace the first.
    const QString rival = key == u"offset" ? QStringLiteral("points") : key == u"points" ? QStringLiteral("offset") : QString();
    // For any other key, rival is empty, keyLines has no empty key and value() gives 0, so this
    // check passes.
    if (const int line = section.keyLines.value(rival); line > 0)
        return error(number, QStringLiteral("%1 and %2 (line %3) are both given: a sensor has one or the other").arg(key, rival).arg(line));
    // The key is recorded before its value is read. A value that fails stops the whole parse, so
    // no half-stored key is ever used.
    section.keyLines.insert(key, number);

    // The value: in double quotes, or up to a comment that starts after whitespace.
    QStringView rest = trimmed(text.mid(equals + 1));
    QStringView value;
    // A quoted value runs to the next '"', with no escapes: `name = "A # B" ; x` gives A # B.
    if (rest.startsWith(u'"')) {
        const qsizetype close = rest.indexOf(u'"', 1);
        if (close < 0)
            return error(number, QStringLiteral("%1 has no closing quote").arg(key));
        const QStringView after = trimmed(rest.mid(close + 1));
        if (!after.isEmpty() && !isComment(after))
            return error(number, QStringLiteral("text after the closing quote of %1").arg(key));
        value = rest.mid(1, close - 1);
    } else {
        qsizetype end = 0;
        // A # or ; starts a comment only at the start of the value or after a blank: "name =
        // Freezer#2" keeps "Freezer#2", while "name = Freezer #2" gives "Freezer".
        while (end < rest.size() && !(isComment(rest.mid(end)) && (end == 0 || isBlank(rest[end - 1]))))
            ++end;
        value = trimmed(rest.left(end));
    }
    // Covers both "name =" and name = "".
    if (value.isEmpty())
        return error(number, QStringLiteral("%1 has no value").arg(key));

    SiteFile::Sensor &sensor = section.kind == Section::Sensor ? m_sensors[section.sensorNumber] : m_unused;
    // The phrase follows the key: "low" plus "130 is outside ..." gives "low 130 is outside ...".
    if (const std::optional<QString> problem = known->store(value, m_site, sensor))
        return error(number, key + u' ' + *problem);

    // This runs after store has upper-cased the ROM, so "28ab…" and "28AB…" collide. The default
    // {0, 0} means unseen, since sensor numbers start at 1.
    if (section.kind == Section::Sensor && key == u"rom") {
        const auto [other, line] = m_roms.value(sensor.rom, {0, 0});
        if (other != 0)
            return error(number, QStringLiteral("rom %1 is sensor %2 already (line %3)").arg(sensor.rom).arg(other).arg(line));
        m_roms.insert(sensor.rom, {section.sensorNumber, number});
    }
    return std::nullopt;
}

SiteReader::Result Parser::finish()
{
    // Of what the whole file shows, the error on the earliest line.
    std::vector<SiteError> found;
    if (!m_sectionLines.contains(QStringLiteral("gateway")))
        found.push_back(error(0, QStringLiteral("no [gateway] section")));
    for (const SectionSeen &section : m_sections) {
        for (const SiteKeys::Key &key : SiteKeys::all()) {
            // Required keys are checked per section: host in [gateway], rom in each [sensor.N].
            if (key.section == section.kind && key.required && !section.keyLines.contains(QString(key.name)))
                found.push_back(error(section.line, QStringLiteral("%1 has no %2").arg(section.header, QString(key.name))));
        }
        if (section.kind == Section::Sensor) {
            const SiteFile::Sensor &sensor = m_sensors[section.sensorNumber];
            // Equal limits also fail. The error points at whichever of low and high comes later in
            // the file.
            if (sensor.low && sensor.high && !(*sensor.low < *sensor.high)) {
                const int line = std::max(section.keyLines.value(QStringLiteral("low")),
                                          section.keyLines.value(QStringLiteral("high")));
                found.push_back(error(line, QStringLiteral("low %1 is not below high %2")
                                                .arg(QString::number(*sensor.low), QString::number(*sensor.high))));
            }
            const auto lineOf = [&section](const char *key) { return section.keyLines.value(QLatin1StringView(key)); };
            // The error points at the later of the two date keys.
            if (sensor.calibrated && sensor.calibrationDue && *sensor.calibrationDue < *sensor.calibrated) {
                found.push_back(error(std::max(lineOf("calibrated"), lineOf("calibration_due")),
                                      QStringLiteral("calibration_due %1 is before calibrated %2")
                                          .arg(sensor.calibrationDue->toString(Qt::ISODate),
                                               sensor.calibrated->toString(Qt::ISODate))));
            }
        }
    }
    if (m_sensors.empty())
        found.push_back(error(0, QStringLiteral("no [sensor.1] section: a site has at least one sensor")));
    // Walks from 1 up to the highest number and reports the first gap, then stops. With sensors 1,
    // 3 and 4, n = 2 is missing, upper_bound(2) finds 3, and the error sits on the [sensor.3]
    // header line.
    for (int n = 1; !m_sensors.empty() && n < m_sensors.rbegin()->first; ++n) {
        if (m_sensors.contains(n))
            continue;
        const int next = m_sensors.upper_bound(n)->first;
        found.push_back(error(m_sectionLines.value(QStringLiteral("sensor.%1").arg(next)),
                              QStringLiteral("sensor %1 is missing: sensors are numbered from 1 without holes").arg(n)));
        break;
    }
    if (!found.empty()) {
        return *std::min_element(found.begin(), found.end(), [](const SiteError &a, const SiteError &b) {
            // Line 0 (the file as a whole) after every line.
            const auto rank = [](int line) { return line > 0 ? line : std::numeric_limits<int>::max(); };
            return rank(a.line) < rank(b.line);
        });
    }

    // The gap check above ensures the map holds 1..N with no holes, so index n - 1 is sensor n.
    for (auto &[number, sensor] : m_sensors)
        m_site.sensors.push_back(std::move(sensor));
    return m_site;
}

} // namespace

SiteReader::Result SiteReader::read(const QString &path, const QString &shownName)
{
    const QString name = shownName.isEmpty() ? path : shownName;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return SiteError{name, 0, QStringLiteral("cannot read: ") + file.errorString()};
    // Reading one byte past the cap tells a file of exactly MaxBytes apart from a larger one,
    // without reading all of it.
    const QByteArray bytes = file.read(MaxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return SiteError{name, 0, QStringLiteral("cannot read: ") + file.errorString()};
    if (bytes.size() > MaxBytes)
        return SiteError{name, 0, QStringLiteral("larger than %1 bytes: no site file").arg(MaxBytes)};
    return parse(bytes, name);
}

SiteReader::Result SiteReader::parse(const QByteArray &bytes, const QString &fileName)
{
    Parser parser(fileName);
    QByteArrayView rest(bytes);
    // Only a BOM at the very start of the file is dropped; one at any later line start reaches
    // Parser::line.
    if (rest.startsWith("\xEF\xBB\xBF"))
        rest = rest.sliced(3);
    // Lines are numbered from 1. A final "\n" ends the loop without an extra empty line, so "a\n"
    // is one line.
    for (int number = 1; !rest.isEmpty(); ++number) {
        const qsizetype newline = rest.indexOf('\n');
        QByteArrayView line = newline < 0 ? rest : rest.first(newline);
        rest = newline < 0 ? QByteArrayView() : rest.sliced(newline + 1);
        // This accepts CRLF line ends.
        if (line.endsWith('\r'))
            line.chop(1);
        // A decoder per line, so that the error names the line; a BOM kept
        // as U+FEFF, so that one inside the file is seen.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        const QString text = decoder.decode(line);
        // Invalid UTF-8 bytes stop the read on the line that holds them.
        if (decoder.hasError())
            return parser.error(number, QStringLiteral("not valid UTF-8"));
        if (std::optional<SiteError> error = parser.line(number, text))
            return *error;
    }
    return parser.finish();
}

} // namespace kestrin
