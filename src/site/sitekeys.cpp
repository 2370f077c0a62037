/*
 * Holds the single table of every site-file key and the lookups the reader runs on it. Each row is
 * built by SiteKeys::key, which takes the row's section from the struct that owns the target
 * member, so a row cannot write a member of a different section. find gives the exact row for a
 * key in a section. suggestKey and suggestSection feed the "did you mean" part of the reader's
 * messages: they collect the candidate names and let closest pick the one fewest edits away within
 * a small limit.
 */
#include "sitekeys.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <vector>

namespace kestrin {

namespace {

using S = SiteFile::Sensor;
using B = SiteFile::Bridge;
using R = SiteFile::Report;
using V = SiteValue;
using L = QLatin1StringView;

// The defaults of the keys left out are those of SiteFile.
constexpr std::array Keys{
    SiteKeys::key<&SiteFile::gateway, &V::gatewayHost>(L("host"), true),

    SiteKeys::key<&B::site, &V::siteId>(L("site")),
    SiteKeys::key<&B::listen, &V::listenAddress>(L("listen")),
    SiteKeys::key<&B::mqtt, &V::broker>(L("mqtt")),
    SiteKeys::key<&B::caFile, &V::absolutePath>(L("ca_file")),
    SiteKeys::key<&B::username, &V::text>(L("username")),
    SiteKeys::key<&B::passwordFile, &V::absolutePath>(L("password_file")),
    SiteKeys::key<&B::discoveryPrefix, &V::topicPrefix>(L("discovery_prefix")),
    SiteKeys::key<&B::staleAfterMinutes, &V::minutes>(L("stale_after")),
    SiteKeys::key<&B::onAlarm, &V::absolutePath>(L("on_alarm")),
    SiteKeys::key<&B::renotifyMinutes, &V::minutesOrNone>(L("renotify")),
    SiteKeys::key<&B::escalateAfterMinutes, &V::minutesOrNone>(L("escalate_after")),
    SiteKeys::key<&B::groupWaitMinutes, &V::minutesOrNone>(L("group_wait")),
    SiteKeys::key<&B::groupIntervalMinutes, &V::minutesOrNone>(L("group_interval")),
    SiteKeys::key<&B::smtp, &V::smtpServer>(L("smtp")),
    SiteKeys::key<&B::smtpFrom, &V::mailAddress>(L("smtp_from")),
    SiteKeys::key<&B::smtpUsername, &V::text>(L("smtp_username")),
    SiteKeys::key<&B::smtpPasswordFile, &V::absolutePath>(L("smtp_password_file")),
    SiteKeys::key<&B::smtpCaFile, &V::absolutePath>(L("smtp_ca_file")),
    SiteKeys::key<&B::email, &V::mailAddresses>(L("email")),
    SiteKeys::key<&B::escalateTo, &V::mailAddresses>(L("escalate_to")),
    SiteKeys::key<&B::journal, &V::absolutePath>(L("journal")),
    SiteKeys::key<&B::sealEveryMinutes, &V::minutes>(L("seal_every")),
    SiteKeys::key<&B::control, &V::absolutePath>(L("control")),
    SiteKeys::key<&B::controlGroup, &V::text>(L("control_group")),
    SiteKeys::key<&B::remoteWrite, &V::remoteWriteUrl>(L("remote_write")),
    SiteKeys::key<&B::remoteWriteUsername, &V::text>(L("remote_write_username")),
    SiteKeys::key<&B::remoteWritePasswordFile, &V::absolutePath>(L("remote_write_password_file")),

    SiteKeys::key<&S::rom, &V::romId>(L("rom"), true),
    SiteKeys::key<&S::name, &V::name>(L("name")),
    SiteKeys::key<&S::low, &V::celsius>(L("low")),
    SiteKeys::key<&S::high, &V::celsius>(L("high")),
    SiteKeys::key<&S::hysteresis, &V::celsiusDifference>(L("hysteresis")),
    SiteKeys::key<&S::delay, &V::records>(L("delay")),
    SiteKeys::key<&S::silentAfterMinutes, &V::minutes>(L("silent_after")),
    SiteKeys::key<&S::warnLow, &V::celsius>(L("warn_low")),
    SiteKeys::key<&S::warnHigh, &V::celsius>(L("warn_high")),
    // offset and points both set the calibration; the reader refuses the two together.
    SiteKeys::key<&S::calibration, &V::offset>(L("offset")),
    SiteKeys::key<&S::calibration, &V::calibrationPoints>(L("points")),
    SiteKeys::key<&S::certificate, &V::certificate>(L("certificate")),
    SiteKeys::key<&S::calibrated, &V::date>(L("calibrated")),
    SiteKeys::key<&S::calibrationDue, &V::date>(L("calibration_due")),

    SiteKeys::key<&R::minCoveragePercent, &V::percent>(L("min_coverage")),
};

// Edits (insert, delete, change, swap two neighbours) from one text to the
// other: "nmae" is one from "name".
qsizetype editDistance(QStringView a, QStringView b)
{
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    // d[i][j] is the number of edits between the first i characters of a and the first j of b. Row
    // 0 and column 0 are the cost of inserting or deleting everything.
    std::vector<std::vector<qsizetype>> d(std::size_t(n + 1), std::vector<qsizetype>(std::size_t(m + 1)));
    for (qsizetype i = 0; i <= n; ++i)
        d[std::size_t(i)][0] = i;
    for (qsizetype j = 0; j <= m; ++j)
        d[0][std::size_t(j)] = j;
    for (qsizetype i = 1; i <= n; ++i) {
        for (qsizetype j = 1; j <= m; ++j) {
            const auto ui = std::size_t(i), uj = std::size_t(j);
            const qsizetype cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[ui][uj] = std::min({d[ui - 1][uj] + 1, d[ui][uj - 1] + 1, d[ui - 1][uj - 1] + cost});
            // Two swapped neighbours cost one edit, not two: "nmae" against "name" ends at 1
            // through d[i-2][j-2] + 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[ui][uj] = std::min(d[ui][uj], d[ui - 2][uj - 2] + 1);
        }
    }
    return d[std::size_t(n)][std::size_t(m)];
}

QString closest(QStringView typed, const QStringList &known)
{
    // Typos of short words are few edits; a different word is many.
    const qsizetype allowed = typed.size() <= 4 ? 1 : 2;
    QString best;
    // Starting one above the limit means only a candidate within `allowed` edits can win. Because
    // the test is strict, the first candidate in list order wins a tie, and an empty result means
    // nothing was close enough.
    qsizetype bestDistance = allowed + 1;
    for (const QString &candidate : known) {
        // Only the typed text is lower-cased, and the table's names are lower case, so "Host" is 0
        // edits from "host". "hots" has 4 characters, so its limit is 1, and it still finds "host"
        // through one swap.
        const qsizetype distance = editDistance(typed.toString().toLower(), candidate);
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace

std::span<const SiteKeys::Key> SiteKeys::all()
{
    return Keys;
}

const SiteKeys::Key *SiteKeys::find(Section section, QStringView name)
{
    // A linear search over the table with a case-sensitive, exact match on the name. offset and
    // points write the same member but under different names, so each name finds a single row.
    const auto it = std::find_if(Keys.begin(), Keys.end(),
                                 [&](const Key &key) { return key.section == section && key.name == name; });
    return it == Keys.end() ? nullptr : &*it;
}

QString SiteKeys::suggestKey(Section section, QStringView typed)
{
    QStringList known;
    // Only the names of the section being read are offered, so a [bridge] key is not suggested
    // inside [sensor.N].
    for (const Key &key : Keys) {
        if (key.section == section)
            known << QString(key.name);
    }
    return closest(typed, known);
}

QString SiteKeys::suggestSection(QStringView typed)
{
    QStringList known{QStringLiteral("gateway"), QStringLiteral("bridge"), QStringLiteral("report")};
    // "sensor1", "sensors.1", "Sensor.1": the number the user meant is in it.
    QString digits;
    for (const QChar c : typed) {
        if (c.isDigit())
            digits += c;
    }
    // The offered sensor header takes the typed digits: "Sensor.3" offers "sensor.3", which is 0
    // edits from the lower-cased text. "sensors1" offers "sensor.1", one change away. Plain
    // "sensor" offers "sensor.1", which is 2 edits away and inside the limit of 2 for a
    // 6-character word.
    known << QStringLiteral("sensor.") + (digits.isEmpty() ? QStringLiteral("1") : digits);
    return closest(typed, known);
}

} // namespace kestrin
