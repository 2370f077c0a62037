#include "recordscanner.h"

#include "numberformat.h"

#include <QStringEncoder>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

namespace kestrin {

namespace {

constexpr qint64 Day = 86400;

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
qint64 daysFromCivil(qint64 y, int m, int d)
{
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool leap(qint64 y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(qint64 y, int m)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : days[m - 1];
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Eight bytes as one number, the first byte lowest, for skipping a run of
// spaces eight at a time.
quint64 eightBytes(const char *p)
{
    return qFromLittleEndian<quint64>(p);
}

// Digits with at most one separator among them that end within the eight
// bytes at `p` ("21.1875 ", "-5 " past its sign), read from those eight
// bytes at once: the mantissa, how many digits in all and after the
// separator, and `p` moved past them. False, with nothing moved, for
// anything else.
template<typename IsSeparator>
bool shortNumber(const char *&p, const char *end, const IsSeparator &separator, quint64 &mantissa, int &digits,
                 int &decimals, bool &point)
{
    if (end - p < 8)
        return false;
    const quint64 bytes = eightBytes(p) ^ 0x3030303030303030ULL; // a digit is now its value
    // 0x80 in each byte that is no digit.
    const quint64 notDigit = (((bytes & 0x7f7f7f7f7f7f7f7fULL) + 0x7676767676767676ULL) | bytes) & 0x8080808080808080ULL;
    if (notDigit == 0)
        return false;
    const int before = std::countr_zero(notDigit) / 8;
    quint64 packed = bytes;
    int count = before, length = before;
    point = separator(p[before]);
    decimals = 0;
    if (point) {
        if (before == 7 || (notDigit >> (8 * before + 8)) == 0)
            return false;
        decimals = std::countr_zero(notDigit >> (8 * before + 8)) / 8;
        // The separator's byte taken out: the digits after it move down one.
        const quint64 below = before == 0 ? 0 : (~0ULL >> (64 - 8 * before));
        packed = (bytes & below) | ((bytes >> 8) & ~below);
        count += decimals;
        length += 1 + decimals;
    }
    if (count == 0)
        return false;
    // The `count` digits as one number, the first the most significant.
    quint64 v = packed << (8 * (8 - count));
    v = v * 10 + (v >> 8);
    v = (((v & 0x000000ff000000ffULL) * (100 + (1000000ULL << 32)))
         + (((v >> 16) & 0x000000ff000000ffULL) * (1 + (10000ULL << 32)))) >> 32;
    mantissa = v;
    digits = count;
    p += length;
    return true;
}

} // namespace

RecordScanner::RecordScanner(const QLocale &locale)
{
    const TimeStampParser stamps(locale);
    QStringEncoder encoder(QStringConverter::System, QStringConverter::Flag::Stateless);
    auto encode = [&](const QString &text) {
        QByteArray bytes = encoder.encode(text);
        if (encoder.hasError())
            m_usable = false;
        return bytes;
    };
    m_usable = stamps.compiled();
    for (const TimeStampParser::Token &t : stamps.tokens())
        m_tokens.push_back({t.field, t.width, encode(t.text)});
    m_am = encode(TimeStampParser::plainForm(stamps.amText()));
    m_pm = encode(TimeStampParser::plainForm(stamps.pmText()));
    auto names = [&](const QList<QStringList> &list, Names &out) {
        for (int i = 0; i < list.size(); ++i)
            for (const QString &name : list[i])
                if (!name.isEmpty())
                    out.forms.emplace_back(encode(name), i);
        std::stable_sort(out.forms.begin(), out.forms.end(),
                         [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
        for (int i = 0; i < int(out.forms.size()); ++i)
            if (!out.forms[std::size_t(i)].first.isEmpty())
                out.startingWith[quint8(lower(out.forms[std::size_t(i)].first[0]))].push_back(i);
    };
    names(stamps.monthNames(), m_months);
    names(stamps.dayNames(), m_days);
    // The stamp's spaces may be no-break spaces in some locales' forms.
    m_spaces.push_back(QByteArray(" "));
    for (char16_t space : {u'\u00a0', u'\u202f', u'\u2009'}) {
        const QByteArray bytes = encoder.encode(QString(QChar(space)));
        if (!encoder.hasError() && !bytes.isEmpty() && bytes != "?") {
            m_spaces.push_back(bytes);
            m_wideSpaceStart[quint8(bytes[0])] = true;
        }
    }

    // How far past a token its reading may look: the byte that ends a
    // number or a run of spaces (a wide space is read whole), and from its
    // start the longest name or AM/PM text it may try.
    qsizetype widest = 1;
    for (const QByteArray &space : m_spaces)
        widest = std::max(widest, space.size());
    auto longest = [](const Names &names) {
        qsizetype n = 0;
        for (const auto &form : names.forms)
            n = std::max(n, form.first.size());
        return int(n);
    };
    for (Token &t : m_tokens) {
        switch (t.field) {
        case Field::Literal:
            break;
        case Field::Space:
            t.after = int(widest);
            break;
        case Field::MonthName:
            t.reach = longest(m_months);
            break;
        case Field::DayName:
            t.reach = longest(m_days);
            break;
        case Field::AmPm:
            t.reach = int(std::max<qsizetype>({2, m_am.size(), m_pm.size()}));
            break;
        default:
            t.after = 1;
            break;
        }
    }

    // Besides the writer's separator, "." and the locale's own point, as
    // LogLineParser takes them; only single bytes are matched here.
    const QString point = locale.decimalPoint();
    const char16_t separators[3] = {NumberFormat::fileDecimalSeparator(locale).unicode(), u'.',
                                    point.size() == 1 ? point.at(0).unicode() : u'.'};
    for (int i = 0; i < 3; ++i) {
        if (separators[i] > 0x7f)
            m_usable = false;
        m_separators[i] = char(separators[i]);
    }
}

bool RecordScanner::startsWithNoCase(const char *p, const char *end, const QByteArray &text)
{
    if (text.isEmpty() || end - p < text.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (lower(p[i]) != lower(text[i]))
            return false;
    return true;
}

bool RecordScanner::matchName(const char *&p, const char *end, const Names &names, int &index)
{
    if (p >= end)
        return false;
    for (const int k : names.startingWith[quint8(lower(*p))]) {
        const auto &[text, i] = names.forms[std::size_t(k)];
        if (startsWithNoCase(p, end, text)) {
            p += text.size();
            index = i;
            return true;
        }
    }
    return false;
}

bool RecordScanner::stamp(const char *&p, const char *end, qint64 &wall, Memo *memo) const
{
    enum { DayField, MonthField, YearField, HourField, MinuteField, SecondField, AmPmField };
    int fields[7] = {-1, -1, -1, -1, 0, 0, -1};
    auto number = [&](int width, int &out) {
        const int maxDigits = width == 1 ? 2 : width;
        const int minDigits = width == 1 ? 1 : width;
        int v = 0, digits = 0;
        while (p < end && digits < maxDigits && isDigit(*p)) {
            v = v * 10 + (*p++ - '0');
            ++digits;
        }
        out = v;
        return digits >= minDigits;
    };
    auto space = [&] {
        bool any = false;
        for (;;) {
            if (p < end && (*p == ' ' || *p == '\t')) {
                ++p;
                any = true;
                continue;
            }
            if (p >= end || !m_wideSpaceStart[quint8(*p)])
                return any;
            bool wide = false;
            for (std::size_t i = 1; i < m_spaces.size() && !wide; ++i) {
                const QByteArray &s = m_spaces[i];
                if (end - p >= s.size() && std::memcmp(p, s.constData(), std::size_t(s.size())) == 0) {
                    p += s.size();
                    wide = any = true;
                }
            }
            if (!wide)
                return any;
        }
    };
    // The tokens that read no byte from where this line first differs from
    // the last one read the same as there: their fields are taken as they
    // were, and reading starts after them.
    const char *const start = p;
    const bool remember = memo && m_tokens.size() <= std::size_t(Memo::Tokens);
    std::size_t first = 0;
    if (remember && memo->length > 0) {
        const qsizetype n = std::min<qsizetype>(memo->length, end - p);
        qsizetype same = 0;
        while (same + 8 <= n && std::memcmp(p + same, memo->bytes + same, 8) == 0)
            same += 8;
        while (same < n && p[same] == memo->bytes[same])
            ++same;
        while (first < m_tokens.size() && memo->reach[first] <= same)
            ++first;
        if (first > 0) {
            std::memcpy(fields, memo->fields, sizeof fields);
            p += memo->start[first];
        }
    }
    quint8 starts[Memo::Tokens + 1];
    for (std::size_t k = first; k < m_tokens.size(); ++k) {
        const Token &t = m_tokens[k];
        if (remember)
            starts[k] = quint8(std::min<qsizetype>(p - start, 255));
        switch (t.field) {
        case Field::Literal:
            if (end - p < t.text.size() || (t.text.size() == 1 ? *p != t.text[0]
                                                                : std::memcmp(p, t.text.constData(), std::size_t(t.text.size())) != 0))
                return false;
            p += t.text.size();
            break;
        case Field::Space:
            if (!space())
                return false;
            break;
        case Field::Day:
            if (!number(t.width, fields[DayField]))
                return false;
            break;
        case Field::Month:
            if (!number(t.width, fields[MonthField]))
                return false;
            break;
        case Field::MonthName: {
            int index = 0;
            if (!matchName(p, end, m_months, index))
                return false;
            fields[MonthField] = index + 1;
            break;
        }
        case Field::DayName: {
            int index = 0;
            if (!matchName(p, end, m_days, index))
                return false;
            break;
        }
        case Field::Year:
            if (!number(t.width, fields[YearField]))
                return false;
            if (t.width == 2)
                fields[YearField] += 2000;
            break;
        case Field::Hour12:
        case Field::Hour24:
            if (!number(t.width, fields[HourField]))
                return false;
            break;
        case Field::Minute:
            if (!number(t.width, fields[MinuteField]))
                return false;
            break;
        case Field::Second:
            if (!number(t.width, fields[SecondField]))
                return false;
            break;
        case Field::AmPm:
            if (startsWithNoCase(p, end, m_am)) {
                p += m_am.size();
                fields[AmPmField] = 0;
            } else if (startsWithNoCase(p, end, m_pm)) {
                p += m_pm.size();
                fields[AmPmField] = 1;
            } else if (startsWithNoCase(p, end, QByteArrayLiteral("AM"))) {
                p += 2;
                fields[AmPmField] = 0;
            } else if (startsWithNoCase(p, end, QByteArrayLiteral("PM"))) {
                p += 2;
                fields[AmPmField] = 1;
            } else {
                return false;
            }
            break;
        }
    }
    const int day = fields[DayField], month = fields[MonthField], year = fields[YearField];
    int hour = fields[HourField];
    const int minute = fields[MinuteField], second = fields[SecondField], ampm = fields[AmPmField];
    if (day < 1 || month < 1 || month > 12 || year < 0 || hour < 0)
        return false;
    if (ampm >= 0) {
        if (hour < 1 || hour > 12)
            return false;
        hour = hour % 12 + (ampm == 1 ? 12 : 0);
    }
    if (hour > 23 || minute > 59 || second > 59 || day > daysInMonth(year, month))
        return false;
    wall = daysFromCivil(year, month, day) * Day + hour * 3600 + minute * 60 + second;
    if (remember && p - start < Memo::Room - 8) {
        // How far each token's reading may have looked: past its end for
        // the digit or space that ended it, and the longest name it tried.
        starts[m_tokens.size()] = quint8(p - start);
        for (std::size_t k = first; k < m_tokens.size(); ++k) {
            memo->start[k] = starts[k];
            memo->reach[k] = quint8(std::min(255, std::max(starts[k + 1] + m_tokens[k].after, starts[k] + m_tokens[k].reach)));
        }
        memo->start[m_tokens.size()] = starts[m_tokens.size()];
        memo->length = int(std::min<qsizetype>(end - start, Memo::Room));
        std::memcpy(memo->bytes, start, std::size_t(memo->length));
        std::memcpy(memo->fields, fields, sizeof fields);
    } else if (memo) {
        memo->length = 0;
    }
    return true;
}

int RecordScanner::scan(const char *begin, const char *end, qint64 &wall, float *values, int capacity,
                        Memo *memo) const
{
    if (!m_usable)
        return -1;
    const char *p = begin;
    if (!stamp(p, end, wall, memo) || end - p < 2 || p[0] != ',' || p[1] != ' ')
        return -1;
    p += 2;
    auto separator = [this](char c) { return c == m_separators[0] || c == m_separators[1] || c == m_separators[2]; };
    int count = 0;
    for (;;) {
        if (count == capacity || p >= end)
            return -1;
        // A sign position, digits with at most one separator, an exponent,
        // one space: " 21.5 ", "-.25 ", " 1.5E+10 ".
        const bool negative = *p == '-';
        if (!negative && *p != ' ')
            return -1;
        ++p;
        const char *const number = p;
        // Up to seven digits and ten decimals, as the logger's seven
        // significant digits give, are read exactly by one float division
        // (both operands are exact in a float, and IEEE division rounds
        // once); anything longer, and exponents, go to from_chars.
        // Past 18 digits the mantissa is not used.
        quint64 mantissa = 0;
        int digits = 0, decimals = 0;
        bool point = false;
        if (!shortNumber(p, end, separator, mantissa, digits, decimals, point)) {
            while (p < end && isDigit(*p))
                mantissa = mantissa * 10 + quint64(*p++ - '0');
            digits = int(p - number);
            point = p < end && separator(*p);
            if (point) {
                const char *const fraction = ++p;
                while (p < end && isDigit(*p))
                    mantissa = mantissa * 10 + quint64(*p++ - '0');
                decimals = int(p - fraction);
                digits += decimals;
            }
        }
        // Digits are needed, and after a separator at least one.
        if (digits == 0 || (point && decimals == 0) || p - number > 40)
            return -1;
        const bool exact = digits < 19 && mantissa <= (quint64(1) << 24);
        const qsizetype length = p - number;
        bool exponent = false;
        if (p < end && (*p == 'E' || *p == 'e')) {
            exponent = true;
            ++p;
            if (p < end && (*p == '-' || *p == '+'))
                ++p;
            const char *const e = p;
            while (p < end && isDigit(*p))
                ++p;
            if (p == e)
                return -1;
        }
        if (p >= end || *p != ' ')
            return -1;
        if (exact && !exponent && decimals <= 10) {
            static constexpr float tens[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
            const float v = float(mantissa) / tens[decimals];
            values[count] = negative ? -v : v;
        } else {
            char buffer[48];
            int len = 0;
            if (negative)
                buffer[len++] = '-';
            for (const char *q = number; q < p && len < 46; ++q)
                buffer[len++] = separator(*q) && q < number + length ? '.' : *q;
            if (p - number > 45)
                return -1;
            const auto [stop, ec] = std::from_chars(buffer, buffer + len, values[count]);
            if (ec != std::errc() || stop != buffer + len)
                return -1;
        }
        ++p;
        ++count;
        if (p == end)
            return count;
        // Zone padding, then " , ": spaces, a comma, a space.
        const char *const padding = p;
        while (end - p >= 8) {
            const quint64 notSpace = eightBytes(p) ^ 0x2020202020202020ULL;
            if (notSpace) {
                p += std::countr_zero(notSpace) / 8;
                break;
            }
            p += 8;
        }
        while (p < end && *p == ' ')
            ++p;
        if (p == padding || end - p < 2 || p[0] != ',' || p[1] != ' ')
            return -1;
        p += 2;
    }
}

} // namespace kestrin
