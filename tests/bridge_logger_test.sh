#!/usr/bin/env bash
# kestrin-bridge following the real kestrin-3, which logs against the real
# simulator with a fault on sensor 1 (HTTP 500 for every read of it): the
# sensor's value stays what it was, so its silent alarm is raised within
# silent_after plus one pass; with the fault lifted (the simulator started
# again without it) the value changes and the alarm clears. Then the
# simulator answers 85 (the power-on value) for sensor 1 for a while: no high
# alarm, and every such reading is counted as a fault.
# Then the logger rebuilt with more sensors (here the build without a site
# file, which reads eleven) goes on writing a log of two readings a record:
# the bridge says the sensor of its site file the old records do not carry,
# watches it once the new ones do, and raises its alarm.
#
# Usage: bridge_logger_test.sh KESTRIN_3 ONEWIRE_GATEWAY_SIM KESTRIN_BRIDGE PORT
set -u
app=${1:?path of kestrin-3}
sim=${2:?path of onewire-gateway-sim}
bridge=${3:?path of kestrin-bridge}
port=${4:-8031}
gui_args=("$@")
source "$(dirname "${BASH_SOURCE[0]}")/gui_driver.sh"
source "$(dirname "${BASH_SOURCE[0]}")/bridge_driver.sh"
gui_enter_namespaces -n
gui_init curl

faulty=9C000000B4A89828
silent_minutes=0.1 # 6 s
start_simulator --conversion-ms 50 --fault "http-500:$faulty"
sim_pid=${pids[-1]}
start_xvfb
run=$work/run
start_logging "$run" || exit 1

mport=$(free_port)
cat >"$work/site.ini" <<SITE
[gateway]
host = 127.0.0.1:$port
[bridge]
site = bench
listen = 127.0.0.1:$mport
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
