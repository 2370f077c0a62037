#!/usr/bin/env bash
# kestrin-bridge writing every record into a real VictoriaMetrics (remote
# write), in the user's zone and locale. The store is stopped while records
# are appended at a fast pace, the bridge is stopped and started again
# meanwhile, then the store comes back. In a second outage logrotate rotates
# the log four times (create and copytruncate, the bridge running and
# stopped); in a third the rotated file is gone before it was sent: the
# records read and not sent are told lost (journal, metrics). At the end the
# log is replaced by a new one. The store's export then holds every record's
# samples (but the lost ones), each at the record's own time with its value,
# once, and nothing else. Last, a receiver that answers 400: the batch is
# told, counted, journaled and skipped.
# Sensor 1 is calibrated (its samples are the corrected readings) and due
# again in 10 days, which is told once over the restarts; now and then
# sensor 3 reads a power-on 85, which is no sample.
#
# Usage: bridge_remotewrite_test.sh KESTRIN_BRIDGE
set -u
bridge=${1:?path of kestrin-bridge}
source "$(dirname "${BASH_SOURCE[0]}")/gui_driver.sh"
source "$(dirname "${BASH_SOURCE[0]}")/bridge_driver.sh"
bridge_init victoria-metrics promtool python3 logrotate

mport=$(free_port)
vport=$(free_port)
export XDG_STATE_HOME=$work/state
due=$(date -d '+10 days' +%F)
cat >"$work/site.ini" <<SITE
[gateway]
host = 127.0.0.1:8031
[bridge]
site = lab-c
listen = 127.0.0.1:$mport
remote_write = http://127.0.0.1:$vport/api/v1/write
[sensor.1]
rom = 9C000000B4A89828
name = Kühlschrank "1"
offset = -0.25
calibration_due = $due
[sensor.2]
rom = 06000000A4EC7428
[sensor.3]
rom = B900000027CA8F28
name = Gefrierschrank, unten
SITE
start_vm() {
    victoria-metrics -httpListenAddr="127.0.0.1:$vport" -storageDataPath="$work/vm" -retentionPeriod=100y \
        -search.latencyOffset=0 -loggerLevel=ERROR >>"$work/vm.log" 2>&1 &
    vm_pid=$!
    pids+=("$vm_pid")
    wait_for 20 curl -sf "http://127.0.0.1:$vport/health" -o /dev/null || { cat "$work/vm.log" >&2; fail "no VictoriaMetrics"; exit 1; }
}
stop() { kill "$1"; wait "$1" 2>/dev/null; }

log=$work/records.txt
expected=$work/expected # sensor, time in ms, value: what the store must hold
# Appends records $2.. of the series from $1 on, 10 s apart, with their
# samples to $expected (sensor 1's as logged); every 7th has sensor 2 out of
# range, and every 97th from the 50th sensor 3 at 85: no sample.
append() {
    local first=$1 from=$2 to=$3 i t a b c
    for ((i = from; i < to; i++)); do
        t=$((first + 10 * i))
        a=$(printf '%s.%s' $((i % 40 - 25)) $(((i * 625) % 10000)) | sed -e 's/0*$//' -e 's/\.$//')
        b=$((i % 7 == 0 ? 127 : i % 30)).5
        c=-0.$((i % 9 + 1))
        ((i % 97 == 50)) && c=85
        log_line "$t" "$a" "$b" "$c" >>"$log"
        printf '1 %s000 %s\n' "$t" "$a" >>"$expected"
        ((i % 97 == 50)) || printf '3 %s000 %s\n' "$t" "$c" >>"$expected"
        ((i % 7 == 0)) || printf '2 %s000 %s\n' "$t" "$b" >>"$expected"
    done
}
# From before the end of summer time on Lord Howe Island (02:00 -> 01:30 on
# 5 April 2026): records 360..539 repeat the stamps of 180..359, and the
# bridge starts again in the middle of them.
first=$(date -d '2026-04-05 01:00:00 +1100' +%s)
position() { sed -n 's/^\(inode\|offset\) //p' "$XDG_STATE_HOME/Kestrin-3/lab-c.remote" 2>/dev/null | paste -sd:; }
caught_up() { [[ "$(position)" == "$(stat -c %i:%s "$log")" ]]; }
behind() { metrics "$mport" | sed -n 's/^kestrin_remote_write_behind_seconds{site="lab-c"} //p'; }
told() { grep -c "remote write: .* was \(replaced\|truncated\|rotated\)" "$work/bridge.err"; }
# Waits until the bridge has read the log up to record $1 (of the series from $first).
read_up_to() { wait_for 10 metric_is "$mport" "kestrin_last_record_timestamp_seconds{site=\"lab-c\"} $((first + 10 * $1))"; }

start_vm
: >"$log"
start_bridge --site "$work/site.ini" "$log"
wait_for 10 metric_is "$mport" 'kestrin_remote_write_behind_seconds{site="lab-c"} 0' || fail "the bridge did not start"
append "$first" 0 400
wait_for 20 caught_up || fail "the first 400 records were not accepted (position $(position))"
# A log empty at the start is neither replaced nor truncated when it fills.
(($(told) == 0)) || fail "a rotation told where there was none: $(grep 'remote write' "$work/bridge.err")"
metric_is "$mport" 'kestrin_remote_write_samples_total{site="lab-c",result="accepted"} 1138' ||
    fail "accepted samples: $(metrics "$mport" | grep remote_write_samples)"

stop "$vm_pid"
append "$first" 400 500
echo "not a record, a line to skip" >>"$log"
sleep 3
wait_for 10 has_line "$work/bridge.err" "remote write: " || fail "the store's outage was not told"
stop "$bridge_pid"
append "$first" 500 800
start_bridge --site "$work/site.ini" "$log"
append "$first" 800 1000
sleep 3
metrics "$mport" | grep -q '^kestrin_remote_write_behind_seconds{site="lab-c"} [1-9]' ||
    fail "not behind while the store is down: $(metrics "$mport" | grep behind)"
start_vm
wait_for 90 caught_up || fail "not caught up after the store came back (position $(position))"
metric_is "$mport" 'kestrin_remote_write_behind_seconds{site="lab-c"} 0' || fail "still behind"
metrics "$mport" | grep -q '^kestrin_remote_write_last_success_timestamp_seconds{site="lab-c"} 1[0-9]\{9\}$' ||
    fail "no last success: $(metrics "$mport" | grep last_success)"
metrics "$mport" | promtool check metrics || fail "promtool refuses the metrics"

# logrotate while the store is down: $1 its directives. Each file goes to
# its end before the next, found by device and inode (or, a copy, by its
# first line) among the rotated names, whether the bridge saw it or not.
rotate() {
    cat "$work/chunk" >>"$log" && rm "$work/chunk" # written just before, so likely not read yet
    printf '"%s" {\n    rotate 9\n    %s\n}\n' "$log" "$1" >"$work/logrotate.conf"
    logrotate -f -s "$work/logrotate.state" "$work/logrotate.conf" || fail "logrotate refused: $1"
}
stop "$vm_pid"
log=$work/chunk append "$first" 1000 1030
rotate create
wait_for 10 eval '(($(told) == 1))' || fail "the rotation was not told once: $(grep 'remote write' "$work/bridge.err")"
(($(behind) > 0)) || fail "behind is $(behind) while the rotated file's records wait"
append "$first" 1030 1040
wait_for 10 has_line "$work/bridge.err" "remote write: $log.1 is read to its end; going on with $log" ||
    fail "the new log was not taken up after the rotated one"
log=$work/chunk append "$first" 1040 1070
rotate copytruncate
append "$first" 1070 1080
wait_for 10 eval '(($(told) == 2))' || fail "the truncation was not told once: $(grep 'remote write' "$work/bridge.err")"
stop "$bridge_pid"
log=$work/chunk append "$first" 1080 1110
rotate "create
    dateext
    dateformat -%Y%m%d-%s"
append "$first" 1110 1120
start_bridge --site "$work/site.ini" "$log"
wait_for 10 eval '(($(told) == 3))' || fail "the rotation while stopped was not told"
stop "$bridge_pid"
log=$work/chunk append "$first" 1120 1150
rotate copytruncate
append "$first" 1150 1160
start_bridge --site "$work/site.ini" "$log"
start_vm
wait_for 60 caught_up || fail "the rotated files were not sent (position $(position))"
metric_is "$mport" 'kestrin_remote_write_gaps_total{site="lab-c"} 0' || fail "a stretch told lost: $(metrics "$mport" | grep gaps)"

# The rotated file gone (rotate 0) while the bridge is stopped, with 30
# records read and not sent: they are told lost, with their times.
stop "$vm_pid"
expected=$work/lost append "$first" 1160 1190
read_up_to 1189 || fail "the records were not read"
stop "$bridge_pid"
: >"$work/chunk"
rotate "create
    rotate 0"
append "$first" 1190 1200
start_bridge --site "$work/site.ini" "$log"
at() { date -u -d "@$((first + 10 * $1))" +%FT%TZ; }
wait_for 10 metric_is "$mport" 'kestrin_remote_write_gaps_total{site="lab-c"} 1' || fail "the lost records were not counted"
metric_is "$mport" "kestrin_remote_write_lost_samples_total{site=\"lab-c\"} $(wc -l <"$work/lost")" ||
    fail "lost samples: $(metrics "$mport" | grep lost_samples)"
python3 - "$XDG_STATE_HOME/Kestrin-3/lab-c.journal" "$(at 1159) $(at 1190) $(at 1160) $(at 1189) $(wc -l <"$work/lost")" <<'PY' ||
import json, sys
lost = [e for e in map(json.loads, open(sys.argv[1])) if e["event"] == "remote-write-lost"]
after, before, first, last, samples = sys.argv[2].split()
assert [(e["after"], e["before"], e["records"], e["samples"], e["from"], e["to"]) for e in lost] == \
    [(after, before, 30, int(samples), first, last)], lost
PY
    fail "the lost records are not in the journal"
has_line "$work/bridge.err" "remote write: the records after $(at 1159) and before $(at 1190) cannot be sent" ||
    fail "the lost records were not told"
start_vm
wait_for 60 caught_up || fail "not caught up after the lost stretch (position $(position))"

# A new log in place of the old one is sent from its start.
mv "$log" "$work/old.txt"
append "$(date -d '2026-06-01 12:00:00 +1000' +%s)" 0 20
wait_for 20 caught_up || fail "the new log was not sent (position $(position))"

curl -s "http://127.0.0.1:$vport/internal/force_flush" >/dev/null
curl -s "http://127.0.0.1:$vport/api/v1/export" -d 'match[]=kestrin_temperature_celsius' >"$work/export.json"
python3 - "$work/export.json" "$expected" <<'PY' || fail "the store does not hold the log's samples"
import json, sys
got = []
for line in open(sys.argv[1]):
    s = json.loads(line)
    m = s["metric"]
    assert m["site"] == "lab-c", m
    assert m.get("name") == {"1": 'Kühlschrank "1"', "2": None, "3": "Gefrierschrank, unten"}[m["sensor"]], m
    got += [(m["sensor"], t, v) for t, v in zip(s["timestamps"], s["values"])]
# Sensor 1's offset of -0.25, applied here.
want = [(s, int(t), float(v) - (0.25 if s == "1" else 0)) for s, t, v in (l.split() for l in open(sys.argv[2]))]
got.sort(); want.sort()
if got != want:
    print(len(got), "samples stored,", len(want), "in the log; first differences:", file=sys.stderr)
    print([x for x in got if x not in want][:5], [x for x in want if x not in got][:5], file=sys.stderr)
    sys.exit(1)
print(len(got), "samples, each record's")
PY

# A path the store answers 400 to (SIGHUP takes the changed site file).
sed -i 's|/api/v1/write$|/api/v1/writ|' "$work/site.ini"
kill -HUP "$bridge_pid"
wait_for 10 has_line "$work/bridge.err" "SIGHUP: the site file changed" || fail "the changed site file was not taken"
sleep 1
append "$(date -d '2026-06-02 12:00:00 +1000' +%s)" 1 3
wait_for 20 caught_up || fail "the refused batch was not skipped (position $(position))"
wait_for 5 metric_is "$mport" 'kestrin_remote_write_samples_total{site="lab-c",result="rejected"} 6' ||
    fail "refused samples: $(metrics "$mport" | grep remote_write_samples)"
has_line "$work/bridge.err" "remote write: the receiver refused the 6 samples of 2026-06-02T02:00:10Z .. 2026-06-02T02:00:20Z" ||
    fail "the refused batch was not told"
python3 - "$XDG_STATE_HOME/Kestrin-3/lab-c.journal" <<'PY' || fail "the refused batch is not in the journal"
import json, sys
refused = [e for e in map(json.loads, open(sys.argv[1])) if e["event"] == "remote-write-rejected"]
assert [(e["from"], e["to"], e["records"], e["samples"]) for e in refused] == \
    [("2026-06-02T02:00:10Z", "2026-06-02T02:00:20Z", 2, 6)], refused
PY

told=$(grep -c "calibration due in .* days: sensor 1 \"Kühlschrank \"1\"\" is due for calibration on $due" "$work/bridge.err")
((told == 1)) || fail "the calibration falling due was told $told times"
metric_is "$mport" 'kestrin_calibration_due_timestamp_seconds{site="lab-c",sensor="1",rom="9C000000B4A89828",name="Kühlschrank \"1\""} '"$(date -d "$due 00:00" +%s)" ||
    fail "not the local midnight of $due: $(metrics "$mport" | grep calibration_due)"

((failures == 0)) || { cat "$work/bridge.err" >&2; exit 1; }
echo "PASS"
