#!/usr/bin/env bash
# kestrin-bridge following the real kestrin-3, which logs against the real
# simulator with a fault on sensor 1 (HTTP 500 for every read of it): the
# sensor's value stays what it was, so its silent alarm is raised within
# silent_after plus one pass; with the fault lifted (the simulator started
# again without it) the value changes and the alarm clears. Then the
# simulator answers 85 (the power-on value) for sensor 1 for a while: no high
# alarm, and every such reading is counted as a fault.
# Meanwhile it seals the log every 0.1 minutes of records: --verify holds
# while both run; the last seal is retained on a real mosquitto and counted
# in /metrics (promtool); a started and a sealed line verify with PyNaCl
# against --public-key; a key file others can read stops a start; records
# written while the bridge was stopped are sealed late; one digit changed in
# a sealed record under the running bridge makes --verify exit 1 naming its
# lines, and the bridge goes on sealing.
# Then the logger rebuilt with more sensors (here the build without a site
# file, which reads eleven) goes on writing a log of two readings a record:
# the bridge says the sensor of its site file the old records do not carry,
# watches it once the new ones do, and raises its alarm.
#
# Usage: bridge_logger_test.sh KESTRIN_3 ONEWIRE_GATEWAY_SIM KESTRIN_BRIDGE KESTRIN_LOGVIEW PORT
set -u
app=${1:?path of kestrin-3}
sim=${2:?path of onewire-gateway-sim}
bridge=${3:?path of kestrin-bridge}
viewer=${4:?path of kestrin-logview}
port=${5:-8031}
gui_args=("$@")
source "$(dirname "${BASH_SOURCE[0]}")/gui_driver.sh"
source "$(dirname "${BASH_SOURCE[0]}")/bridge_driver.sh"
gui_enter_namespaces -n
gui_init curl mosquitto mosquitto_sub promtool
/usr/bin/python3 -c 'import nacl.signing' 2>/dev/null || { echo "SKIP: no python3-nacl" >&2; exit 77; }

faulty=9C000000B4A89828
silent_minutes=0.1 # 6 s
start_simulator --conversion-ms 50 --fault "http-500:$faulty"
sim_pid=${pids[-1]}
start_xvfb
run=$work/run
start_logging "$run" || exit 1

mport=$(free_port)
qport=$(free_port)
printf 'listener %s 127.0.0.1\nallow_anonymous true\n' "$qport" >"$work/mosquitto.conf"
start_mosquitto "$qport" "$work/mosquitto.conf"
cat >"$work/site.ini" <<SITE
[gateway]
host = 127.0.0.1:$port
[bridge]
site = bench
listen = 127.0.0.1:$mport
mqtt = mqtt://127.0.0.1:$qport
seal_every = 0.1
[sensor.1]
rom = $faulty
silent_after = $silent_minutes
high = 30
delay = 1
SITE
start_bridge --site "$work/site.ini" "$log"

# The stamps of the first record and the record the alarm came with, from
# the log itself; a pass is the time between two records.
stamp_seconds() { date -d "$(sed -n "${1}p" "$log" | cut -d, -f1)" +%s; }
wait_for 30 has_line "$work/bridge.err" "silent alarm raised: sensor 1 has read" || { fail "no silent alarm"; cat "$work/bridge.err" >&2; }
raised_at=$(date +%s)
first=$(stamp_seconds 1)
lines=$(line_count "$log")
pass=$(($(stamp_seconds "$lines") - $(stamp_seconds $((lines - 1)))))
limit=$((6 + pass + 1))
((raised_at - first <= limit)) || fail "raised $((raised_at - first)) s after the first record; silent_after plus a pass is $((6 + pass)) s"
metric_is "$mport" 'kestrin_alarm_active{site="bench",sensor="1",rom="9C000000B4A89828",name="",kind="silent"} 1' ||
    fail "the metric does not show the silent alarm"
echo "silent alarm raised $((raised_at - first)) s after the first record (a pass takes $pass s)"

# Lift the fault: the simulator again, without it, on the same port.
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null
start_simulator --conversion-ms 50
wait_for 30 has_line "$work/bridge.err" "silent alarm cleared: sensor 1 reads" || { fail "the silent alarm did not clear"; cat "$work/bridge.err" >&2; }
metric_is "$mport" 'kestrin_alarm_active{site="bench",sensor="1",rom="9C000000B4A89828",name="",kind="silent"} 0' ||
    fail "the metric still shows the silent alarm"
echo "fault lifted: $(grep -F 'silent alarm cleared' "$work/bridge.err")"

# Sensor 1 at its power-on value, then back: its 85s, counted in the log.
one_at() { awk -F, -v v="$1" '$2 ~ /[0-9]/ && $2 + 0 == v' "$log" | wc -l; }
kill "${pids[-1]}"
wait "${pids[-1]}" 2>/dev/null
start_simulator --conversion-ms 50 --fault "power-on-85:$faulty"
spiked() { (($(one_at 85) > 0)); }
wait_for 30 spiked || fail "the simulator's power-on value was not logged"
kill "${pids[-1]}"
wait "${pids[-1]}" 2>/dev/null
start_simulator --conversion-ms 50
# The newest record has a reading of sensor 1 again, and it is not 85.
recovered() { tail -n 1 "$log" | awk -F, '$2 ~ /[0-9]/ && $2 + 0 != 85 { ok = 1 } END { exit !ok }'; }
wait_for 30 recovered || fail "no reading logged after the power-on ones"
spikes=$(one_at 85)
faulty_metric="kestrin_readings_faulty_total{site=\"bench\",sensor=\"1\",rom=\"$faulty\",name=\"\"} $spikes"
wait_for 5 metric_is "$mport" "$faulty_metric" || fail "not $faulty_metric: $(metrics "$mport" | grep faulty_total)"
has_line "$work/bridge.err" "high alarm raised" && fail "a power-on reading raised the high alarm"
echo "power-on readings: $spikes logged, $(metrics "$mport" | grep -F 'kestrin_readings_faulty_total{site="bench",sensor="1"')"

# --- the log sealed -------------------------------------------------------------------
journal=$XDG_STATE_HOME/Kestrin-3/bench.journal
seals() { grep -c '"event":"sealed"' "$journal" 2>/dev/null; }
verify() { "$viewer" --verify "$log" --site "$work/site.ini" >"$work/verify.out" 2>&1; }
field() { /usr/bin/python3 -c 'import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$1" "$2"; }
more_seals_than() { (($(seals) > $1)); }
wait_for 30 more_seals_than 2 || fail "fewer than 3 seals: $(grep -c . "$journal")"
verify || fail "--verify of the running bridge's log exited $?: $(cat "$work/verify.out")"
grep -q "^$log: intact\. " "$work/verify.out" || fail "--verify said: $(cat "$work/verify.out")"
retained=$(mosquitto_sub -p "$qport" -t kestrin/bench/seal -C 1 -W 5)
grep -F '"event":"sealed"' "$journal" | grep -qF "\"chain\":\"$(field "$retained" chain)\"" ||
    fail "the retained seal $retained is no seal of the journal"
metrics "$mport" | grep -qE '^kestrin_records_sealed_total\{site="bench"\} [1-9][0-9]*$' ||
    fail "records sealed: $(metrics "$mport" | grep sealed)"
metrics "$mport" | promtool check metrics >"$work/promtool.out" 2>&1 && [[ ! -s $work/promtool.out ]] || fail "promtool: $(cat "$work/promtool.out")"
public=$("$bridge" --public-key --site "$work/site.ini")
[[ $public =~ ^journal_public_key\ =\ [0-9a-f]{64}$ ]] || fail "--public-key printed: $public"
public=${public##* }
[[ $(field "$(grep -m1 '"event":"started"' "$journal")" public_key) == "$public" ]] || fail "public_key is not --public-key's $public"
for line in "$(grep -m1 '"event":"started"' "$journal")" "$(grep -m1 '"event":"sealed"' "$journal")"; do
    /usr/bin/python3 -c '
import nacl.signing, sys
line = sys.argv[1].encode()
cut = line.rindex(b",\"sig\":\"")
nacl.signing.VerifyKey(bytes.fromhex(sys.argv[2])).verify(line[:cut] + b"}", bytes.fromhex(line[cut + 8:-2].decode()))' "$line" "$public" ||
        fail "PyNaCl does not take the signature of $line"
done

# Stopped, the logger goes on; a key file others can read stops the start.
kill -TERM "$bridge_pid"
wait "$bridge_pid"
sealed_to=$(field "$(grep '"event":"sealed"' "$journal" | tail -n 1)" to_byte)
key=$XDG_CONFIG_HOME/Kestrin-3/journal.key
chmod 644 "$key"
"$bridge" --site "$work/site.ini" "$log" 2>"$work/key.err"
[[ $? == 2 ]] && grep -qF "$key: permissions 0644 are too open" "$work/key.err" || fail "a key others can read: $(cat "$work/key.err")"
chmod 600 "$key"
log_past() { (($(stat -c %s "$log") > $1)); }
wait_for 10 log_past $((sealed_to + 300)) || fail "the logger wrote nothing while the bridge was stopped"
start_bridge --site "$work/site.ini" "$log"
wait_for 10 has_line "$journal" "\"from_byte\":$sealed_to," || fail "no seal goes on from byte $sealed_to"
grep -F "\"from_byte\":$sealed_to," "$journal" | grep -qF '"late":true' || fail "the records written meanwhile are not sealed late"
verify || fail "--verify after the late seal exited $?: $(cat "$work/verify.out")"

# One digit of a sealed record changed in place, past the first bytes the
# follower compares.
read -r changed at < <(/usr/bin/python3 -c '
import re, sys
data = open(sys.argv[1], "rb").read()
line6 = [m.end() for m in re.finditer(b"\n", data)][4]
at = re.compile(b"[0-9]").search(data, data.index(b",", line6)).start()
with open(sys.argv[1], "r+b") as f:
    f.seek(at)
    f.write(b"%d" % ((data[at] - 48 + 1) % 10))
print(6, at)' "$log")
((at < sealed_to)) || fail "byte $at of line 6 was not sealed yet (sealed to $sealed_to)"
before=$(seals)
verify
[[ $? == 1 ]] || fail "--verify of a changed record exited $?: $(cat "$work/verify.out")"
grep -qE "^$log: CHANGED\. The records from .* \(lines [0-9]+–[0-9]+\) are not what was sealed" "$work/verify.out" ||
    fail "--verify said: $(cat "$work/verify.out")"
[[ $(cat "$work/verify.out") =~ lines\ ([0-9]+)–([0-9]+) ]] && ((BASH_REMATCH[1] <= changed && changed <= BASH_REMATCH[2])) || fail "the lines named do not hold line $changed: $(cat "$work/verify.out")"
kill -0 "$bridge_pid" || fail "the bridge ended"
wait_for 15 more_seals_than "$before" || fail "no seal after the change"
echo "sealed and checked: $(head -n 1 "$work/verify.out")"
terminate "$run"

# --- the logger rebuilt with more sensors, the same log ---------------------------------
run=$work/wider
mkdir -p "$run/logs"
now=$(date +%s)
{
    log_line $((now - 16)) 20.5 21
    log_line $((now - 8)) 20.5 21
} >"$run/logs/records.txt"
mport=$(free_port)
cat >"$work/wider.ini" <<SITE
[gateway]
host = 127.0.0.1:$port
[bridge]
site = bench
listen = 127.0.0.1:$mport
[sensor.1]
rom = 9C000000B4A89828
[sensor.2]
rom = 06000000A4EC7428
[sensor.3]
rom = B900000027CA8F28
name = Freezer
high = -15
delay = 1
SITE
: >"$work/bridge.err"
start_bridge --site "$work/wider.ini" "$run/logs/records.txt"
freezer='site="bench",sensor="3",rom="B900000027CA8F28",name="Freezer"'
wait_for 5 has_line "$work/bridge.err" "$run/logs/records.txt: sensor 3 \"Freezer\" is not in the log, whose records have 2 readings: it is not watched" ||
    fail "the sensor beyond the log's width was not said: $(cat "$work/bridge.err")"
wait_for 5 metric_is "$mport" "kestrin_sensor_logged{$freezer} 0" || fail "no metric for the sensor beyond the log's width"
metrics "$mport" | grep -F "kestrin_alarm_active{$freezer" && fail "a sensor the log does not carry is reported as watched"
start_logging "$run" || exit 1
wait_for 30 has_line "$work/bridge.err" 'high alarm raised: sensor 3 "Freezer" reads' ||
    fail "the freezer's alarm was not raised: $(cat "$work/bridge.err")"
has_line "$work/bridge.err" "$run/logs/records.txt: line 3: the records have 11 readings from here on, 2 before" ||
    fail "the new stretch was not said: $(grep -F records.txt "$work/bridge.err")"
metric_is "$mport" "kestrin_sensor_logged{$freezer} 1" || fail "the freezer is not shown as logged"
metric_is "$mport" "kestrin_alarm_active{$freezer,kind=\"high\"} 1" || fail "the freezer's alarm is not in the metrics"
echo "logger rebuilt with more sensors: $(grep -F 'readings from here on' "$work/bridge.err")"
terminate "$run"

((failures == 0)) || exit 1
echo "PASS"
