#!/usr/bin/env bash
# kestrin-bridge against a real mosquitto with a password file and an ACL,
# under $LC_ALL and $TZ: the log is written in that locale, the broker gets
# "." decimals.
#  1. mosquitto_sub sees every record's values as logged (retained, QoS 1),
#     the Home Assistant discovery configs, online, and an alarm going ON;
#     a reading outside -55..125 is not published;
#  2. the last will (offline) when the bridge is killed;
#  3. the whole state again after the broker is restarted; offline and exit
#     status 0 when ended by SIGTERM;
#  4. a refused login: the message, the metric, and backoff between tries;
#  5. mqtts:// with a test CA: a broker that is down or stopped costs no CPU
#     and is said and counted (the stopped one after 10 s); a CA that does not sign the broker's
#     certificate is named as the reason; the right one connects;
#  6. Home Assistant: a sensor taken out of the site file and a new site id
#     leave no entity behind, the state topics by ROM id follow the sensor;
#     a silent or out-of-range sensor is unavailable; discovery again when
#     Home Assistant says online.
#  7. Home Assistant acknowledges: the text entity and the count's sensor are
#     discovered; a retained text (before the bridge connects and while it is
#     connected), an empty one, a blank one and one over 64 KiB acknowledge
#     nothing and are said; a text written to ack/set is journaled as
#     home-assistant via mqtt, as given, and shown with its control
#     characters escaped on stderr and by `alarms`; the count goes to 0 and
#     the reminders stop.
#
# Usage: bridge_mqtt_test.sh KESTRIN_BRIDGE
set -u
bridge=${1:?path of kestrin-bridge}
source "$(dirname "${BASH_SOURCE[0]}")/gui_driver.sh"
source "$(dirname "${BASH_SOURCE[0]}")/bridge_driver.sh"
version=$("$bridge" --version | awk '{ print $2 }')
bridge_init mosquitto mosquitto_sub mosquitto_pub mosquitto_passwd openssl

port=$(free_port)
tport=$(free_port)
mport=$(free_port)
mosquitto_passwd -c -b "$work/passwd" kestrin 'br1dge pass' >/dev/null
mosquitto_passwd -b "$work/passwd" watcher watchpass >/dev/null
chmod 600 "$work/passwd"
cat >"$work/acl" <<ACL
user kestrin
topic readwrite kestrin/#
topic readwrite homeassistant/#
user watcher
topic read #
topic write homeassistant/status
topic write kestrin/+/ack/set
ACL
# A test CA that signs the broker's certificate, and one that does not.
for ca in ca other; do
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Kestrin test $ca" \
        -keyout "$work/$ca.key" -out "$work/$ca.crt" >/dev/null 2>&1 || fail "openssl: no $ca"
done
openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout "$work/server.key" -out "$work/server.csr" >/dev/null 2>&1
printf 'subjectAltName=IP:127.0.0.1\n' >"$work/san"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.crt" -CAkey "$work/ca.key" -CAcreateserial -days 2 \
    -extfile "$work/san" -out "$work/server.crt" >/dev/null 2>&1 || fail "openssl: no server certificate"
cat >"$work/mosquitto.conf" <<CONF
listener $port 127.0.0.1
allow_anonymous false
password_file $work/passwd
acl_file $work/acl
persistence false
$( (($(id -u) == 0)) && echo "user root")
listener $tport 127.0.0.1
certfile $work/server.crt
keyfile $work/server.key
CONF
start_mosquitto "$port" "$work/mosquitto.conf"

printf 'br1dge pass\n' >"$work/bridge.pass"
chmod 600 "$work/bridge.pass"
cat >"$work/site.ini" <<SITE
[gateway]
host = 127.0.0.1:8031
[bridge]
site = lab-a
listen = 127.0.0.1:$mport
mqtt = mqtt://127.0.0.1:$port
username = kestrin
password_file = $work/bridge.pass
[sensor.1]
rom = 9C000000B4A89828
name = Freezer "2"
[sensor.2]
rom = 06000000A4EC7428
name = Cold room
high = 25
[sensor.3]
rom = B900000027CA8F28
SITE

sub() { # FILE: everything the watcher sees, as "retain qos topic payload"
    mosquitto_sub -h 127.0.0.1 -p "$port" -u watcher -P watchpass -q 1 -t '#' -F '%r %q %t %p' >"$1" 2>&1 &
    pids+=($!)
    sub_pid=$!
}
log=$work/records.txt
now=$(date +%s)
log_line $((now - 20)) 21.5 24 20.0625 >"$log"
log_line $((now - 12)) 21.5625 24.5 20 >>"$log"

sub "$work/sub1.out"
start_bridge --site "$work/site.ini" "$log"
wait_for 10 has_line "$work/bridge.err" "MQTT: connected to 127.0.0.1:$port" || fail "the bridge did not connect"

# --- 1: every record, the discovery configs, an alarm ------------------------
values=("-0.0625 26 20.125" "-21.5 26 127.9375" "0.5 24.4 19.9375" "-55 125 20")
for v in "${values[@]}"; do
    sleep 0.4
    # shellcheck disable=SC2086
    log_line "$(date +%s)" $v >>"$log"
done
# A subscriber that was there all along gets each message as it comes (not
# flagged retained); one that comes later gets the retained ones.
wait_for 10 has_line "$work/sub1.out" "0 1 kestrin/lab-a/sensor/3/temperature 20" || fail "the last record did not arrive"
sleep 0.5
for n in 1 2 3; do
    expected=()
    first=("21.5625" "24.5" "20")
    expected+=("${first[n - 1]}")
    for v in "${values[@]}"; do
        read -r -a r <<<"$v"
        x=$(published "${r[n - 1]}")
        [[ $x == 127.9375 ]] && continue # outside the DS18B20's range
        expected+=("$x")
    done
    got=$(grep " kestrin/lab-a/sensor/$n/temperature " "$work/sub1.out" | awk '{ print $4 }' | tr '\n' ' ')
    [[ $got == "${expected[*]} " ]] || fail "sensor $n: the broker got [$got], the log holds [${expected[*]} ]"
    bad=$(grep " kestrin/lab-a/sensor/$n/temperature " "$work/sub1.out" | grep -vc '^0 1 ')
    ((bad == 0)) || fail "sensor $n: $bad messages not QoS 1"
done
echo "every record: $(grep -c '/temperature ' "$work/sub1.out") temperatures, as logged"
timeout 3 mosquitto_sub -h 127.0.0.1 -p "$port" -u watcher -P watchpass -q 1 -t 'kestrin/#' -F '%r %q %t %p' -W 1 >"$work/retained.out" 2>&1
for line in "1 1 kestrin/lab-a/sensor/1/temperature -55" "1 1 kestrin/lab-a/sensor/2/temperature 125" \
    "1 1 kestrin/lab-a/sensor/3/temperature 20" "1 1 kestrin/lab-a/status online"; do
    has_line "$work/retained.out" "$line" || fail "not retained: [$line]"
done

config=$(grep '^0 1 homeassistant/sensor/kestrin_lab-a/9c000000b4a89828/config ' "$work/sub1.out" | head -n1)
for field in '"device_class":"temperature"' '"state_class":"measurement"' '"unit_of_measurement":"°C"' \
    '"unique_id":"kestrin_9C000000B4A89828_temperature"' '"name":"Freezer \"2\""' \
    '"state_topic":"kestrin/lab-a/rom/9C000000B4A89828/temperature"' '"availability_mode":"all"' \
    '{"payload_available":"online","payload_not_available":"offline","topic":"kestrin/lab-a/status"}' \
    '{"payload_available":"OFF","payload_not_available":"ON","topic":"kestrin/lab-a/stale"}' \
    '{"payload_available":"online","payload_not_available":"offline","topic":"kestrin/lab-a/rom/9C000000B4A89828/availability"}' \
    "\"origin\":{\"name\":\"kestrin-bridge\",\"sw\":\"$version\",\"url\":\"https://" '"identifiers":["kestrin_lab-a"]'; do
    [[ $config == *"$field"* ]] || fail "the temperature config lacks $field: $config"
done
alarm=$(grep '^0 1 homeassistant/binary_sensor/kestrin_lab-a/06000000a4ec7428_alarm/config ' "$work/sub1.out" | head -n1)
for field in '"device_class":"problem"' '"state_topic":"kestrin/lab-a/rom/06000000A4EC7428/alarm"' '"payload_on":"ON"' \
    '"unique_id":"kestrin_06000000A4EC7428_alarm"' '"availability_topic":"kestrin/lab-a/status"' \
    "\"origin\":{\"name\":\"kestrin-bridge\",\"sw\":\"$version\""; do
    [[ $alarm == *"$field"* ]] || fail "the alarm config lacks $field: $alarm"
done
has_line "$work/sub1.out" "0 1 kestrin/lab-a/status online" || fail "no online"
# Both the numbered and the ROM's topics; the out-of-range reading makes
# sensor 3 unavailable until the next good one.
for n_rom in "1 9C000000B4A89828" "2 06000000A4EC7428" "3 B900000027CA8F28"; do
    read -r n rom <<<"$n_rom"
    [[ $(grep " kestrin/lab-a/rom/$rom/temperature " "$work/sub1.out" | awk '{ print $4 }') == \
        $(grep " kestrin/lab-a/sensor/$n/temperature " "$work/sub1.out" | awk '{ print $4 }') ]] ||
        fail "sensor $n: the ROM's topic differs from the numbered one"
done
got=$(grep ' kestrin/lab-a/rom/B900000027CA8F28/availability ' "$work/sub1.out" | awk '{ print $4 }' | tr '\n' ' ')
[[ $got == "online offline online " ]] || fail "sensor 3's availability went [$got]"
[[ $(grep ' kestrin/lab-a/rom/9C000000B4A89828/availability ' "$work/sub1.out" | awk '{ print $4 }' | tr '\n' ' ') == "online " ]] ||
    fail "sensor 1's availability: $(grep ' kestrin/lab-a/rom/9C000000B4A89828/availability ' "$work/sub1.out")"
# 26 twice (the delay), so the cold room's alarm is ON, and OFF again at 24.4.
[[ $(grep ' kestrin/lab-a/rom/06000000A4EC7428/alarm ' "$work/sub1.out" | awk '{ print $4 }' | tr '\n' ' ') == "OFF ON OFF " ]] ||
    fail "sensor 2's alarm by ROM went $(grep ' kestrin/lab-a/rom/06000000A4EC7428/alarm ' "$work/sub1.out" | awk '{ print $4 }' | tr '\n' ' ')"
[[ $(grep ' kestrin/lab-a/sensor/2/alarm ' "$work/sub1.out" | awk '{ print $4 }' | tr '\n' ' ') == "OFF ON OFF " ]] ||
    fail "sensor 2's alarm went $(grep ' kestrin/lab-a/sensor/2/alarm ' "$work/sub1.out" | awk '{ print $4 }' | tr '\n' ' ')"
metric_is "$mport" 'kestrin_mqtt_connected{site="lab-a"} 1' || fail "the metric does not say connected"
echo "discovery, online and the alarm: seen"

# --- 2: the last will ------------------------------------------------------------
kill -KILL "$bridge_pid"
wait "$bridge_pid" 2>/dev/null
wait_for 5 has_line "$work/sub1.out" "0 1 kestrin/lab-a/status offline" || fail "no last will after SIGKILL"
echo "killed: the broker said offline"

# --- 3: the broker restarted ------------------------------------------------------
mv "$work/bridge.err" "$work/bridge1.err"
start_bridge --site "$work/site.ini" "$log"
wait_for 10 has_line "$work/bridge.err" "MQTT: connected" || fail "the bridge did not connect again"
kill "$sub_pid" "$mosquitto_pid"
wait "$mosquitto_pid" 2>/dev/null
wait_for 5 has_line "$work/bridge.err" "MQTT: lost the connection" || fail "the bridge did not notice the broker go"
grep -F '.;' "$work/bridge.err" && fail "a sentence runs into the next"
metric_is "$mport" 'kestrin_mqtt_connected{site="lab-a"} 0' || fail "the metric still says connected"
start_mosquitto "$port" "$work/mosquitto.conf"
# The broker kept nothing (persistence false): what a new subscriber gets is
# what the bridge published again.
wait_for 15 metric_is "$mport" 'kestrin_mqtt_connected{site="lab-a"} 1' || fail "no reconnection"
after_restart=("1 kestrin/lab-a/status online" "1 kestrin/lab-a/sensor/1/temperature -55"
    "1 kestrin/lab-a/sensor/2/temperature 125" "1 kestrin/lab-a/sensor/3/temperature 20"
    "1 kestrin/lab-a/sensor/2/alarm OFF" "1 kestrin/lab-a/rom/B900000027CA8F28/temperature 20"
    "1 homeassistant/sensor/kestrin_lab-a/b900000027ca8f28/config ")
all_retained() {
    timeout 3 mosquitto_sub -h 127.0.0.1 -p "$port" -u watcher -P watchpass -q 1 -t '#' -F '%r %t %p' -W 1 >"$work/sub2.out" 2>&1
    local line
    for line in "${after_restart[@]}"; do
        has_line "$work/sub2.out" "$line" || return 1
    done
}
if ! wait_for 10 all_retained; then
    for line in "${after_restart[@]}"; do
        has_line "$work/sub2.out" "$line" || fail "after the broker's restart, no retained [$line]"
    done
fi
echo "broker restarted: the state is there again"

# Ended by SIGTERM: offline said on the way out, exit status 0.
sub "$work/sub3.out"
wait_for 5 has_line "$work/sub3.out" "1 1 kestrin/lab-a/status online" || fail "the third subscriber saw nothing"
kill -TERM "$bridge_pid"
wait "$bridge_pid"
status=$?
((status == 0)) || fail "exit status $status after SIGTERM"
has_line "$work/sub3.out" "0 1 kestrin/lab-a/status offline" || fail "no offline after SIGTERM"
echo "SIGTERM: offline, exit 0"

# --- 4: a refused login ------------------------------------------------------------
printf 'wrong\n' >"$work/wrong.pass"
chmod 600 "$work/wrong.pass"
mport2=$(free_port)
sed -e "s|^listen = .*|listen = 127.0.0.1:$mport2|" -e "s|^password_file = .*|password_file = $work/wrong.pass|" \
    "$work/site.ini" >"$work/wrong.ini"
mv "$work/bridge.err" "$work/bridge2.err"
start_bridge --site "$work/wrong.ini" "$log"
sleep 7.5
refusals=$(grep -c 'refused the login: Connection Refused: not authorised' "$work/bridge.err")
# Tries at 0, 1, 3 and 7 s.
((refusals >= 3 && refusals <= 4)) || { fail "$refusals refusals in 7.5 s"; cat "$work/bridge.err" >&2; }
metrics "$mport2" | grep -qE '^kestrin_mqtt_connect_failures_total\{site="lab-a",reason="refused"\} [34]$' ||
    fail "the refusals are not counted: $(metrics "$mport2" | grep failures)"
echo "refused login: $refusals tries in 7.5 s, counted"
kill "$bridge_pid"
wait "$bridge_pid" 2>/dev/null

# --- 5: mqtts:// ---------------------------------------------------------------------
# The CPU time the process $1 takes in $2 seconds, in percent of one core.
cpu_percent() {
    local before after
    before=$(awk '{ print $14 + $15 }' "/proc/$1/stat")
    sleep "$2"
    after=$(awk '{ print $14 + $15 }' "/proc/$1/stat")
    echo $(((after - before) * 100 / ($(getconf CLK_TCK) * $2)))
}
# Starts the bridge on `mqtt = $1` with `ca_file = $2`, its metrics on $mport2.
start_tls_bridge() {
    mport2=$(free_port)
    sed -e "s|^listen = .*|listen = 127.0.0.1:$mport2|" -e "s|^mqtt = .*|mqtt = $1\nca_file = $2|" \
        "$work/site.ini" >"$work/tls.ini"
    mv "$work/bridge.err" "$work/bridge-$RANDOM.err"
    start_bridge --site "$work/tls.ini" "$log"
}
stop_bridge() {
    kill "$bridge_pid"
    wait "$bridge_pid" 2>/dev/null
}
down=$(free_port)
start_tls_bridge "mqtts://127.0.0.1:$down" "$work/ca.crt"
sleep 1
cpu=$(cpu_percent "$bridge_pid" 3)
((cpu < 5)) || fail "with the TLS broker down the bridge takes $cpu % of a core"
# The system's words for ECONNREFUSED, in the locale's language.
said_refused() { grep -qE "MQTT: cannot connect to 127.0.0.1:$down: [^;]+; trying again in 1 s" "$work/bridge.err"; }
wait_for 5 said_refused ||
    fail "a TLS broker that is down is not said: $(grep MQTT "$work/bridge.err")"
# Asked again while a busy machine lets a scrape time out.
counted_unreachable() { metrics "$mport2" | grep -qE '^kestrin_mqtt_connect_failures_total\{site="lab-a",reason="unreachable"\} [1-9]'; }
wait_for 10 counted_unreachable || fail "the failures are not counted: $(metrics "$mport2" | grep failures)"
stop_bridge
echo "mqtts:// to a broker that is down: $cpu % of a core, said and counted"

start_tls_bridge "mqtts://127.0.0.1:$tport" "$work/other.crt"
wait_for 10 has_line "$work/bridge.err" "MQTT: cannot connect to 127.0.0.1:$tport: certificate not trusted" ||
    fail "an untrusted certificate is not named: $(grep MQTT "$work/bridge.err")"
stop_bridge
start_tls_bridge "mqtts://127.0.0.1:$tport" "$work/ca.crt"
wait_for 10 has_line "$work/bridge.err" "MQTT: connected to 127.0.0.1:$tport" || fail "no TLS connection: $(grep MQTT "$work/bridge.err")"
echo "mqtts://: the wrong CA named as the reason, the right one connects"

# --- 6: Home Assistant -------------------------------------------------------------------
retained() { # FILE: every retained message now, as "topic payload"
    timeout 3 mosquitto_sub -h 127.0.0.1 -p "$port" -u watcher -P watchpass -q 1 -t '#' -F '%t %p' -W 1 >"$1" 2>&1
}
sub "$work/sub6.out"
wait_for 5 has_line "$work/sub6.out" "1 1 kestrin/lab-a/status online" || fail "the sixth subscriber saw nothing"
# Home Assistant starts: the configs again.
mosquitto_pub -h 127.0.0.1 -p "$port" -u watcher -P watchpass -t homeassistant/status -m online
wait_for 5 has_line "$work/sub6.out" "0 1 homeassistant/sensor/kestrin_lab-a/b900000027ca8f28/config " ||
    fail "no discovery after Home Assistant said online"
stop_bridge

# Sensor 2 taken out: the old sensor 3 is sensor 2 now, and reads -20. A
# sensor whose value stands still for silent_after is unavailable.
sed -e '/^\[sensor.2\]/,/^high/d' -e 's/^\[sensor.3\]/[sensor.2]\nsilent_after = 0.05/' "$work/site.ini" >"$work/two.ini"
log2=$work/two.txt
now=$(date +%s)
log_line $((now - 9)) 4.5 -20 >"$log2"
sub "$work/sub7.out"
start_bridge --site "$work/two.ini" "$log2"
wait_for 10 has_line "$work/bridge.err" "MQTT: connected" || fail "no connection with two sensors"
for i in 1 2 3; do
    sleep 1.5
    log_line $((now - 9 + 2 * i)) 4.5 -20 >>"$log2"
done
wait_for 10 has_line "$work/sub7.out" "1 kestrin/lab-a/rom/B900000027CA8F28/availability offline" ||
    fail "a silent sensor stays available: $(grep availability "$work/sub7.out")"
log_line "$(date +%s)" 4.5 -19.5 >>"$log2"
wait_for 10 has_line "$work/sub7.out" "0 1 kestrin/lab-a/rom/B900000027CA8F28/availability online" || fail "not available again"
retained "$work/ret6.out"
for topic in sensor/kestrin_lab-a/06000000a4ec7428 binary_sensor/kestrin_lab-a/06000000a4ec7428_alarm; do
    grep -q "^homeassistant/$topic/config " "$work/ret6.out" && fail "the removed sensor's config is still there: $topic"
done
grep -qF 'homeassistant/sensor/kestrin_lab-a/b900000027ca8f28/config {' "$work/ret6.out" || fail "no config for the old sensor 3"
for line in "kestrin/lab-a/rom/B900000027CA8F28/temperature -19.5" "kestrin/lab-a/sensor/2/temperature -19.5"; do
    has_line "$work/ret6.out" "$line" || fail "not retained: [$line]"
done
stop_bridge
echo "a sensor taken out: its entities gone, the other's by ROM id; silent and back"

# A new site id: nothing left under the old one.
sed -e 's/^site = lab-a/site = lab-b/' "$work/two.ini" >"$work/renamed.ini"
start_bridge --site "$work/renamed.ini" "$log2"
wait_for 10 has_line "$work/bridge.err" "MQTT: connected" || fail "no connection as lab-b"
sleep 2
retained "$work/ret7.out"
left=$(grep '^homeassistant/.*/kestrin_lab-a/' "$work/ret7.out")
[[ -z $left ]] || fail "configs of the old site id are left: $left"
grep -q '^homeassistant/sensor/kestrin_lab-b/b900000027ca8f28/config ' "$work/ret7.out" || fail "no config under the new id"
stop_bridge
echo "a new site id: the old entities gone"

# --- 7: acknowledged from Home Assistant ---------------------------------------------
pub() { mosquitto_pub -h 127.0.0.1 -p "$port" -u watcher -P watchpass -q 1 -t kestrin/lab-a/ack/set "$@"; }
sed -e "s|^site = lab-a|&\nrenotify = 0.05\njournal = $work/ack.journal\ncontrol = $work/ack.sock|" "$work/site.ini" >"$work/ack.ini"
log3=$work/ack.txt
log_line $(($(date +%s) - 5)) 4.5 20 20 >"$log3"
pub -r -m "written before the bridge ran"
sub "$work/sub8.out"
mv "$work/bridge.err" "$work/bridge-$RANDOM.err"
start_bridge --site "$work/ack.ini" "$log3"
wait_for 10 has_line "$work/bridge.err" "MQTT: connected" || fail "no connection for the acknowledgement"
wait_for 5 has_line "$work/bridge.err" "a retained message on kestrin/lab-a/ack/set is no acknowledgement" ||
    fail "a retained text was not refused"
pub -r -n
wait_for 5 has_line "$work/sub8.out" "1 kestrin/lab-a/unacknowledged 0" || fail "no count of unacknowledged alarms"
ack=$(grep '^0 1 homeassistant/text/kestrin_lab-a/ack/config ' "$work/sub8.out" | head -n1)
for field in '"name":"Acknowledge alarms"' '"command_topic":"kestrin/lab-a/ack/set"' '"unique_id":"kestrin_lab-a_ack"' \
    '"availability_topic":"kestrin/lab-a/status"' '"identifiers":["kestrin_lab-a"]'; do
    [[ $ack == *"$field"* ]] || fail "the text entity's config lacks $field: $ack"
done
grep -F 'homeassistant/sensor/kestrin_lab-a/unacknowledged/config ' "$work/sub8.out" | grep -qF '"state_topic":"kestrin/lab-a/unacknowledged"' ||
    fail "no config for the count of unacknowledged alarms"
for i in 1 2; do
    log_line "$(date +%s)" 4.5 26 20 >>"$log3"
    sleep 1.1
done
wait_for 5 has_line "$work/sub8.out" "1 kestrin/lab-a/unacknowledged 1" || fail "the raised alarm is not counted"
wait_for 10 has_line "$work/bridge.err" "high alarm reminded" || fail "no reminder before the acknowledgement"
# Said, each: a text retained while the bridge is connected, an empty one, a
# blank one, one longer than a comment may be.
said() { grep -c "$1" "$work/bridge.err"; }
said_more() { (($(said "$1") > $2)); }
retained_said=$(said "a retained message on kestrin/lab-a/ack/set is no acknowledgement")
pub -r -m "retained while the bridge is connected"
wait_for 5 said_more "a retained message on kestrin/lab-a/ack/set is no acknowledgement" "$retained_said" ||
    fail "a text retained while connected was not refused"
pub -r -n
blank="by home-assistant via mqtt: nothing acknowledged: the comment must not be blank"
pub -n
wait_for 5 said_more "$blank" 0 || fail "an empty message was not said"
pub -m "   "
wait_for 5 said_more "$blank" 1 || fail "a blank text was not said"
head -c 2097152 /dev/zero | tr '\0' x >"$work/long.txt"
pub -f "$work/long.txt"
wait_for 5 has_line "$work/bridge.err" "via mqtt: nothing acknowledged: the comment is 2097152 bytes long, more than the 65536" ||
    fail "a comment of 2 MB was not refused"
grep -qF '"event":"acknowledged"' "$work/ack.journal" && fail "acknowledged: $(grep -F '"event":"acknowledged"' "$work/ack.journal" | cut -c 1-300)"
# Escape sequences, a carriage return and a backspace: journaled as given,
# printed escaped.
comment=$'Tür war offen\e[2J\r\b, um 10:40 geschlossen'
pub -m "$comment"
wait_for 5 has_line "$work/ack.journal" '"user":"home-assistant","via":"mqtt","comment":"Tür war offen\u001b[2J\r\b, um 10:40 geschlossen"' ||
    fail "the acknowledgement is not journaled as given: $(grep acknowledged "$work/ack.journal")"
wait_for 5 has_line "$work/bridge.err" 'high alarm acknowledged: by home-assistant (mqtt): "Tür war offen\x1b[2J\r\x08, um 10:40 geschlossen"' ||
    fail "the acknowledgement on stderr: $(grep -a 'alarm acknowledged' "$work/bridge.err" | od -c | head -n 5)"
"$bridge" alarms --site "$work/ack.ini" >"$work/alarms.out" 2>&1 || fail "alarms exited $?: $(head -c 300 "$work/alarms.out")"
grep -qF 'by home-assistant at ' "$work/alarms.out" && grep -qF ': Tür war offen\x1b[2J\r\x08, um 10:40 geschlossen' "$work/alarms.out" ||
    fail "alarms lists: $(od -c "$work/alarms.out" | head -n 8)"
LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f]' "$work/bridge.err" "$work/alarms.out" && fail "a control character printed raw"
[[ $(grep -c '"event":"acknowledged"' "$work/ack.journal") == 1 ]] || fail "acknowledged other than once"
counts() { grep ' kestrin/lab-a/unacknowledged ' "$work/sub8.out" | awk '{ print $4 }' | tr '\n' ' '; }
counted_down() { [[ $(counts) == *"1 0 " ]]; }
wait_for 5 counted_down || fail "the count did not go from 1 to 0: $(counts)"
reminders=$(grep -c "high alarm reminded" "$work/bridge.err")
sleep 4
[[ $(grep -c "high alarm reminded" "$work/bridge.err") == "$reminders" ]] || fail "reminded after Home Assistant acknowledged"
stop_bridge
echo "Home Assistant: discovered; retained, empty, blank and 2 MB texts refused; the acknowledgement journaled as given, printed escaped, counted"

# --- 5 again: a broker that is stopped (SIGSTOP) takes the connection and
# never answers: said after 10 s, without CPU.
kill -STOP "$mosquitto_pid"
start_tls_bridge "mqtts://127.0.0.1:$tport" "$work/ca.crt"
sleep 2
cpu=$(cpu_percent "$bridge_pid" 3)
((cpu < 5)) || fail "with the TLS broker stopped the bridge takes $cpu % of a core"
wait_for 10 has_line "$work/bridge.err" "MQTT: cannot connect to 127.0.0.1:$tport: no answer within 10 s; trying again" ||
    fail "a stopped broker is not said: $(grep MQTT "$work/bridge.err")"
kill -CONT "$mosquitto_pid"
stop_bridge
echo "mqtts:// to a stopped broker: $cpu % of a core, said after 10 s"

((failures == 0)) || exit 1
echo "PASS"
