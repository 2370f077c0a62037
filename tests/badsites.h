#pragma once

// Site files with one thing wrong each, and the exact message that names it.
// The reader's test and the test of the programs that read site files (the
// table generator the build runs, the simulator) share them.

#include <QByteArray>
#include <QStringBuilder>

#include <vector>

namespace kestrin::testing {

struct BadSite
{
    const char *name;
    QByteArray text;
    QByteArray message; // for a file read as "site.ini"
};

// [gateway] on line 1, its host on line 2.
inline QByteArray gateway(const QByteArray &host = "192.0.2.17")
{
    return "[gateway]\nhost = " + host + "\n";
}

// Sensor n's section from the line after the gateway's on.
inline QByteArray sensor(int number, const QByteArray &rom, const QByteArray &more = {})
{
    return "[sensor." + QByteArray::number(number) + "]\nrom = " + rom + "\n" + more;
}

inline const QByteArray Rom1 = "9C000000B4A89828";
inline const QByteArray Rom2 = "06000000A4EC7428";
inline const QByteArray Rom3 = "B900000027CA8F28";

inline std::vector<BadSite> badSites()
{
    const QByteArray good1 = sensor(1, Rom1); // lines 3-4
    return {
        // The ROM ids.
        {"rom of 15 digits", gateway() + sensor(1, "9C000000B4A8982"),
         "site.ini:4: rom \"9C000000B4A8982\" is not 16 hex digits"},
        {"rom with a G", gateway() + sensor(1, "9C0000G0B4A89828"),
         "site.ini:4: rom \"9C0000G0B4A89828\" is not 16 hex digits"},
        {"rom with an Arabic digit", gateway() + sensor(1, "9C000000B4A8982\xD9\xA8"),
         "site.ini:4: rom \"9C000000B4A8982\xD9\xA8\" is not 16 hex digits"},
        {"DS18S20 family", gateway() + sensor(1, "79000000B4A89810"),
         "site.ini:4: rom 79000000B4A89810: family 10 is not a DS18B20's (28)"},
        {"CRC off by one", gateway() + sensor(1, "9D000000B4A89828"),
         "site.ini:4: rom 9D000000B4A89828: CRC-8 9D does not match 9C, computed from the other digits"},
        {"serial digit changed", gateway() + sensor(1, "9C000000B4A89928"),
         "site.ini:4: rom 9C000000B4A89928: CRC-8 9C does not match AB, computed from the other digits"},
        {"same rom twice, once in lower case", gateway() + good1 + sensor(2, "9c000000b4a89828"),
         "site.ini:6: rom 9C000000B4A89828 is sensor 1 already (line 4)"},
        // The numbering.
        {"sensor 12", gateway() + sensor(12, Rom1), "site.ini:3: [sensor.12]: sensors are numbered 1 to 11"},
        {"sensor 0", gateway() + sensor(0, Rom1), "site.ini:3: [sensor.0]: sensors are numbered 1 to 11"},
        {"sensor 01", gateway() + "[sensor.01]\n", "site.ini:3: [sensor.01]: sensors are numbered 1 to 11"},
        {"hole at 2", gateway() + good1 + sensor(3, Rom3),
         "site.ini:5: sensor 2 is missing: sensors are numbered from 1 without holes"},
        {"no sensor 1", gateway() + sensor(2, Rom2),
         "site.ini:3: sensor 1 is missing: sensors are numbered from 1 without holes"},
        {"section without rom", gateway() + good1 + "[sensor.2]\nname = Cold room\n",
         "site.ini:5: [sensor.2] has no rom"},
        {"no sensors", gateway(), "site.ini: no [sensor.1] section: a site has at least one sensor"},
        // The gateway.
        {"host with a space", gateway("gate way") + good1,
         "site.ini:2: host \"gate way\" is no host name, IPv4 address or [IPv6] address"},
        {"IPv4 part above 255", gateway("192.0.2.300") + good1,
         "site.ini:2: host \"192.0.2.300\" is no host name, IPv4 address or [IPv6] address"},
        {"label starting with -", gateway("-gw.example") + good1,
         "site.ini:2: host \"-gw.example\" is no host name, IPv4 address or [IPv6] address"},
        {"IPv6 without brackets", gateway("2001:db8::17") + good1,
         "site.ini:2: host \"2001:db8::17\" is an IPv6 address without brackets: write [2001:db8::17]"},
        {"bracket not closed", gateway("[2001:db8::17:8031") + good1,
         "site.ini:2: host \"[2001:db8::17:8031\" is no host name, IPv4 address or [IPv6] address"},
        {"bad IPv6", gateway("[2001:db8::17::1]") + good1,
         "site.ini:2: host \"[2001:db8::17::1]\" is no host name, IPv4 address or [IPv6] address"},
        {"port 70000", gateway("192.0.2.17:70000") + good1,
         "site.ini:2: host \"192.0.2.17:70000\" has port 70000, outside 1..65535"},
        {"port 0 after IPv6", gateway("[2001:db8::17]:0") + good1,
         "site.ini:2: host \"[2001:db8::17]:0\" has port 0, outside 1..65535"},
        {"port not a number", gateway("192.0.2.17:http") + good1,
         "site.ini:2: host \"192.0.2.17:http\" has port \"http\", which is not a number"},
        {"no gateway", good1, "site.ini: no [gateway] section"},
        {"gateway without host", "[gateway]\n" + sensor(1, Rom1), "site.ini:1: [gateway] has no host"},
        // The names.
        {"name of 41 characters", gateway() + sensor(1, Rom1, "name = " + QByteArray(41, 'x') + "\n"),
         "site.ini:5: name is 41 characters long; at most 40"},
        {"name with a tab", gateway() + sensor(1, Rom1, "name = Cold\troom\n"),
         "site.ini:5: name holds a control character (U+0009)"},
        {"name with a C1 control", gateway() + sensor(1, Rom1, "name = Cold\xC2\x85room\n"),
         "site.ini:5: control character U+0085"},
        // Unknown sections and keys.
        {"unknown key nmae", gateway() + sensor(1, Rom1, "nmae = Freezer 2\n"),
         "site.ini:5: unknown key nmae in [sensor.1] (did you mean name?)"},
        {"key of another section", gateway() + sensor(1, Rom1, "host = 192.0.2.18\n"),
         "site.ini:5: unknown key host in [sensor.1]"},
        {"unknown section", gateway() + "[sensors.1]\n", "site.ini:3: unknown section [sensors.1] (did you mean [sensor.1]?)"},
        {"section in capitals", "[Gateway]\n", "site.ini:1: unknown section [Gateway] (did you mean [gateway]?)"},
        // Not UTF-8, and other odd text.
        {"Latin-1 name", gateway() + sensor(1, Rom1, "name = K\xFChlraum\n"), "site.ini:5: not valid UTF-8"},
        {"UTF-16", QByteArray("\xFF\xFE[\0g\0", 6), "site.ini:1: not valid UTF-8"},
        {"BOM inside", gateway() + "\xEF\xBB\xBF" + good1, "site.ini:3: a byte order mark (U+FEFF) belongs only at the start of the file"},
        {"NUL byte", gateway() + QByteArray("na\0me = x\n", 10), "site.ini:3: control character U+0000"},
        {"duplicate key", gateway() + sensor(1, Rom1, "name = a\nname = b\n"),
         "site.ini:6: duplicate key name in [sensor.1] (first on line 5)"},
        {"duplicate section", gateway() + good1 + "[gateway]\n", "site.ini:5: duplicate section [gateway] (first on line 1)"},
        {"key outside a section", "host = 192.0.2.17\n" + gateway(), "site.ini:1: key host outside a section"},
        {"no equals sign", gateway() + "host 192.0.2.17\n", "site.ini:3: expected [section], key = value or a comment"},
        {"header without ]", "[gateway\n", "site.ini:1: a section header ends in ]"},
        {"text after a header", "[gateway] x\n", "site.ini:1: text after [gateway]"},
        {"empty value", gateway() + sensor(1, Rom1, "name =   ; none yet\n"), "site.ini:5: name has no value"},
        {"unclosed quote", gateway() + sensor(1, Rom1, "name = \"Fridge #3\n"), "site.ini:5: name has no closing quote"},
        // The bridge's keys.
        {"low above high", gateway() + sensor(1, Rom1, "high = -15\nlow = -10\n"), "site.ini:6: low -10 is not below high -15"},
        {"low equal to high", gateway() + sensor(1, Rom1, "low = 4\nhigh = 4.0\n"), "site.ini:6: low 4 is not below high 4"},
        {"decimal comma", gateway() + sensor(1, Rom1, "low = -30,5\n"),
         "site.ini:5: low \"-30,5\" is not a temperature in °C (digits, \".\" as the decimal point)"},
        {"high beyond the DS18B20", gateway() + sensor(1, Rom1, "high = 130\n"),
         "site.ini:5: high 130 is outside the DS18B20's range -55..125 °C"},
        {"negative hysteresis", gateway() + sensor(1, Rom1, "hysteresis = -0.5\n"), "site.ini:5: hysteresis -0.5 is outside 0..180 °C"},
        {"delay of 0 records", gateway() + sensor(1, Rom1, "delay = 0\n"), "site.ini:5: delay 0 is outside 1..10000 records"},
        {"delay in decimals", gateway() + sensor(1, Rom1, "delay = 1.5\n"), "site.ini:5: delay \"1.5\" is not a whole number of records"},
        {"silent_after 0", gateway() + sensor(1, Rom1, "silent_after = 0\n"), "site.ini:5: silent_after 0 is not above 0"},
        {"site id with a slash", gateway() + "[bridge]\nsite = lab/a\n" + good1,
         "site.ini:4: site \"lab/a\" may hold only letters, digits, - and _"},
        {"listen without port", gateway() + "[bridge]\nlisten = 127.0.0.1\n" + good1,
         "site.ini:4: listen \"127.0.0.1\" has no port (host:port, [IPv6]:port or off)"},
        {"broker over http", gateway() + "[bridge]\nmqtt = http://127.0.0.1:1883\n" + good1,
         "site.ini:4: mqtt \"http://127.0.0.1:1883\" is not mqtt://host[:port] or mqtts://host[:port]"},
        {"broker with a password", gateway() + "[bridge]\nmqtt = mqtt://kestrin:secret@broker\n" + good1,
         "site.ini:4: mqtt \"mqtt://kestrin:secret@broker\" carries credentials: they go in username and password_file"},
        {"remote write over ftp", gateway() + "[bridge]\nremote_write = ftp://vm.example/api/v1/write\n" + good1,
         "site.ini:4: remote_write \"ftp://vm.example/api/v1/write\" is not http://host[:port]/path or https://host[:port]/path"},
        {"remote write with a password", gateway() + "[bridge]\nremote_write = https://lab:pw@vm.example/write\n" + good1,
         "site.ini:4: remote_write \"https://lab:pw@vm.example/write\" carries credentials: they go in "
         "remote_write_username and remote_write_password_file"},
        {"relative password file", gateway() + "[bridge]\npassword_file = mqtt.pass\n" + good1,
         "site.ini:4: password_file \"mqtt.pass\" is not an absolute path"},
        {"discovery prefix with +", gateway() + "[bridge]\ndiscovery_prefix = home/+\n" + good1,
         "site.ini:4: discovery_prefix \"home/+\" is no MQTT topic prefix (levels joined by /, none empty, no + or #)"},
        {"stale_after negative", gateway() + "[bridge]\nstale_after = -5\n" + good1, "site.ini:4: stale_after -5 is not above 0"},
        {"seal_every of none", gateway() + "[bridge]\nseal_every = 0\n" + good1, "site.ini:4: seal_every 0 is not above 0"},
        {"renotify negative", gateway() + "[bridge]\nrenotify = -1\n" + good1, "site.ini:4: renotify -1 is not above 0"},
        {"smtp of another scheme", gateway() + "[bridge]\nsmtp = mqtt://mail\n" + good1,
         "site.ini:4: smtp \"mqtt://mail\" is not smtp://host[:port] or smtps://host[:port]"},
        {"smtp with a password", gateway() + "[bridge]\nsmtp = smtp://k:secret@mail\n" + good1,
         "site.ini:4: smtp \"smtp://k:secret@mail\" carries credentials: they go in smtp_username and smtp_password_file"},
        {"an e-mail address without a domain", gateway() + "[bridge]\nemail = alice@lab-a.example, bob\n" + good1,
         "site.ini:4: email \"bob\" is not an e-mail address (user@domain)"},
        // The calibration keys.
        {"offset and points", gateway() + sensor(1, Rom1, "offset = -0.12\npoints = -20:-19.81, 4:4.07\n"),
         "site.ini:6: points and offset (line 5) are both given: a sensor has one or the other"},
        {"offset with a decimal comma", gateway() + sensor(1, Rom1, "offset = -0,12\n"),
         "site.ini:5: offset \"-0,12\" is not a temperature difference in °C (digits, \".\" as the decimal point)"},
        {"offset of 10.5 °C", gateway() + sensor(1, Rom1, "offset = 10.5\n"), "site.ini:5: offset 10.5 is outside -10..10 °C"},
        {"one point", gateway() + sensor(1, Rom1, "points = 4:4.07\n"),
         "site.ini:5: points has 1 pair; at least 2 (reference:reading, ...)"},
        {"point without a colon", gateway() + sensor(1, Rom1, "points = -20:-19.81, 4.07\n"),
         "site.ini:5: points pair \"4.07\" is not reference:reading (°C, \".\" as the decimal point)"},
        {"point with a bad number", gateway() + sensor(1, Rom1, "points = -20:-19.81, 4:4.o7\n"),
         "site.ini:5: points pair \"4:4.o7\" is not reference:reading (°C, \".\" as the decimal point)"},
        {"references falling", gateway() + sensor(1, Rom1, "points = 4:4.07, -20:-19.81\n"),
         "site.ini:5: points -20:-19.81 follows 4:4.07; references and readings rise from pair to pair"},
        {"readings falling", gateway() + sensor(1, Rom1, "points = 0:0.5, 0.2:0.3\n"),
         "site.ini:5: points 0.2:0.3 follows 0:0.5; references and readings rise from pair to pair"},
        {"references equal", gateway() + sensor(1, Rom1, "points = 4:4.07, 4.0:4.1\n"),
         "site.ini:5: points 4.0:4.1 follows 4:4.07; references and readings rise from pair to pair"},
        {"point beyond the DS18B20", gateway() + sensor(1, Rom1, "points = -60:-59.5, 4:4.07\n"),
         "site.ini:5: points -60:-59.5 is outside the DS18B20's range -55..125 °C"},
        {"point 11 °C off", gateway() + sensor(1, Rom1, "points = -20:-9, 4:4.07\n"),
         "site.ini:5: points -20:-9 is 11 °C apart; at most 10"},
        {"30 February", gateway() + sensor(1, Rom1, "calibrated = 2026-02-30\n"),
         "site.ini:5: calibrated \"2026-02-30\" is not a date as YYYY-MM-DD"},
        {"due date in German form", gateway() + sensor(1, Rom1, "calibration_due = 01.03.2027\n"),
         "site.ini:5: calibration_due \"01.03.2027\" is not a date as YYYY-MM-DD"},
        {"due before calibrated", gateway() + sensor(1, Rom1, "calibration_due = 2026-02-28\ncalibrated = 2026-03-01\n"),
         "site.ini:6: calibration_due 2026-02-28 is before calibrated 2026-03-01"},
        {"certificate of 65 characters", gateway() + sensor(1, Rom1, "certificate = " + QByteArray(65, 'C') + "\n"),
         "site.ini:5: certificate is 65 characters long; at most 64"},
        // [report].
        {"min_coverage 101", gateway() + "[report]\nmin_coverage = 101\n" + good1, "site.ini:4: min_coverage 101 is outside 0..100 %"},
        {"min_coverage with %", gateway() + "[report]\nmin_coverage = 95%\n" + good1,
         "site.ini:4: min_coverage \"95%\" is not a percentage (digits, \".\" as the decimal point)"},
        {"section reports", gateway() + "[reports]\n", "site.ini:3: unknown section [reports] (did you mean [report]?)"},
    };
}

} // namespace kestrin::testing
