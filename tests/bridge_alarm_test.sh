#!/usr/bin/env bash
# kestrin-bridge's alarms as a person sees them, under Xvfb with a real
# notification daemon (dunst) on a private session bus:
#  1. a limit crossed and left: the raised and the cleared notification in
#     `dunstctl history`, the raised one on screen (screenshot), the lines on
#     stderr; its action "Acknowledge…" (dunstctl action) starts the viewer
#     (a stand-in on PATH) with --alarms, the site file and the log;
#  2. the on_alarm program gets the facts in KESTRIN_* variables only: a
#     sensor name made of shell code runs nothing; its failure is reported;
#  3. a log that stops: the stale alarm; its action with no viewer on PATH
#     is said, and the bridge goes on;
#  4. the log rotated by logrotate, copied and truncated, and renamed (with
#     a SIGHUP): a raised alarm stays raised, the value stays;
#  5. a log with a clock set back, a gap and the night summer time ends:
#     the step is said and counted, the silent time is logged time only.
#  6. a name with markup's characters (<, &) reaches the screen as written.
#
# Usage: bridge_alarm_test.sh KESTRIN_BRIDGE [SCREENSHOT]
set -u
bridge=${1:?path of kestrin-bridge}
keep=${2:-}
gui_args=("$@")
source "$(dirname "${BASH_SOURCE[0]}")/gui_driver.sh"
source "$(dirname "${BASH_SOURCE[0]}")/bridge_driver.sh"
bridge_init Xvfb dbus-daemon dunst dunstctl import

start_xvfb
# The session bus where systemd's user manager puts it, $XDG_RUNTIME_DIR/bus.
# The bridge is told nothing else: a user service need not have
# DBUS_SESSION_BUS_ADDRESS, and the bus must be found all the same.
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
dbus-daemon --session --nofork --address="unix:path=$XDG_RUNTIME_DIR/bus" --print-address=3 3>"$work/bus" >/dev/null 2>&1 &
pids+=($!)
wait_for 5 has_text "$work/bus" || { fail "no session bus"; exit 1; }
unset DBUS_SESSION_BUS_ADDRESS
# dunst and dunstctl are told where it is.
bus=$(head -n1 "$work/bus")
dunst() { DBUS_SESSION_BUS_ADDRESS=$bus command dunst "$@"; }
dunstctl() { DBUS_SESSION_BUS_ADDRESS=$bus command dunstctl "$@"; }
mkdir -p "$work/home/.config/dunst"
cat >"$work/home/.config/dunst/dunstrc" <<RC
[global]
    geometry = "600x5-10+10"
    width = 600
    origin = top-right
    font = DejaVu Sans 12
    history_length = 50
[urgency_critical]
    timeout = 0
RC
HOME=$work/home XDG_CONFIG_HOME=$work/home/.config dunst >"$work/dunst.log" 2>&1 &
pids+=($!)
daemon_up() { dunstctl is-paused >/dev/null 2>&1; }
wait_for 5 daemon_up || { cat "$work/dunst.log" >&2; fail "dunst did not start"; exit 1; }

mport=$(free_port)
cat >"$work/page.sh" <<'SH'
#!/bin/sh
env | grep '^KESTRIN_' | sort >>"$PAGE_LOG"
echo "--" >>"$PAGE_LOG"
[ "$KESTRIN_STATE" = cleared ] && exit 3
exit 0
SH
chmod +x "$work/page.sh"
export PAGE_LOG=$work/page.log
cat >"$work/site.ini" <<SITE
[gateway]
host = 127.0.0.1:8031
[bridge]
site = lab-c
listen = 127.0.0.1:$mport
stale_after = 0.05
on_alarm = $work/page.sh
[sensor.1]
rom = 9C000000B4A89828
name = \$(touch $work/pwned)
high = 25
delay = 1
SITE
# What the notification's action starts, in place of the viewer.
mkdir "$work/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s"\n' "$work/viewer.args" >"$work/bin/kestrin-logview"
chmod +x "$work/bin/kestrin-logview"
export PATH=$work/bin:$PATH
log=$work/records.txt
log_line "$(date +%s)" 24 >"$log"
start_bridge --site "$work/site.ini" "$log"
wait_for 5 has_line "$work/bridge.err" "records read" || { fail "the bridge did not read the log"; cat "$work/bridge.err" >&2; }

# --- 1: crossed and left ------------------------------------------------------------
log_line "$(date +%s)" 26.5 >>"$log"
wait_for 5 has_line "$work/bridge.err" 'high alarm raised: sensor 1 "$(touch '"$work"'/pwned)" reads 26.5 °C, above 25 °C' ||
    fail "no raised line on stderr"
sleep 1
shot=$work/screen.png
import -window root "$shot"
[[ -n $keep ]] && cp "$shot" "$keep"
dunstctl action 0
wait_for 5 test -s "$work/viewer.args" || fail "the action \"Acknowledge…\" started no viewer"
[[ $(cat "$work/viewer.args" 2>/dev/null) == "--alarms
--site
$work/site.ini
$log" ]] || fail "the viewer was started with: $(cat "$work/viewer.args" 2>/dev/null)"
chmod -x "$work/bin/kestrin-logview"
log_line "$(date +%s)" 24 >>"$log"
wait_for 5 has_line "$work/bridge.err" "high alarm cleared" || fail "no cleared line on stderr"
sleep 0.5
dunstctl close-all
sleep 0.3
dunstctl history >"$work/history.json"
for text in "Kestrin-3 lab-c: high alarm raised" "Kestrin-3 lab-c: high alarm cleared" \
    "reads 26.5 °C, above 25 °C" "kestrin-bridge"; do
    grep -qF "$text" "$work/history.json" || fail "dunstctl history lacks \"$text\""
done
# dunst keeps no urgency in its history, but each urgency's timeout: the
# critical one (the raised alarm) stays until dismissed.
timeouts=$(awk '/"summary"/ { s = 1 } s && /"data"/ { summary = $0; s = 0 }
    /"timeout"/ { t = 1 } t && /"data"/ { sub(/.*: /, ""); print summary " " $0; t = 0 }' "$work/history.json")
grep -q 'alarm raised",* 0$' <<<"$timeouts" || fail "the raised alarm was not critical: $timeouts"
grep -q 'alarm cleared",* [1-9][0-9]*$' <<<"$timeouts" || fail "the cleared alarm was critical: $timeouts"
echo "notifications: raised and cleared in dunst's history, the raised one on screen"

# --- 2: the command ---------------------------------------------------------------------
wait_for 5 has_line "$work/bridge.err" "on_alarm: $work/page.sh exited with status 3" || fail "the command's failure was not reported"
expected="KESTRIN_KIND=high
KESTRIN_NAME=\$(touch $work/pwned)
KESTRIN_SENSOR=1
KESTRIN_SITE=lab-c
KESTRIN_STATE=raised
KESTRIN_VALUE=26.5
--
KESTRIN_KIND=high
KESTRIN_NAME=\$(touch $work/pwned)
KESTRIN_SENSOR=1
KESTRIN_SITE=lab-c
KESTRIN_STATE=cleared
KESTRIN_VALUE=24
--"
[[ $(head -n 14 "$PAGE_LOG") == "$expected" ]] || { fail "the command saw:"; cat "$PAGE_LOG" >&2; }
[[ ! -e $work/pwned ]] || fail "the name ran as shell code"
echo "on_alarm: the facts in its environment, nothing run from the name"

# --- 3: stale ---------------------------------------------------------------------------
wait_for 10 has_line "$work/bridge.err" "stale alarm raised: no new record for 0.05 minutes" || fail "no stale alarm"
wait_for 5 has_line "$PAGE_LOG" "KESTRIN_KIND=stale" || fail "the command did not hear of stale"
sleep 0.3
dunstctl action 0
wait_for 5 has_line "$work/bridge.err" "cannot open the Alarms panel: no kestrin-logview on PATH" ||
    fail "a missing viewer was not said: $(tail -n 2 "$work/bridge.err")"
metric_is "$mport" 'kestrin_alarm_active{site="lab-c",kind="stale"} 1' || fail "the metric does not show stale"
log_line "$(date +%s)" 24 >>"$log"
wait_for 5 has_line "$work/bridge.err" "stale alarm cleared: records arrive again" || fail "stale was not cleared"
echo "stale: raised after 3 s without a record, cleared by the next; no viewer to start is said"

# --- 4: the log rotated --------------------------------------------------------------------
if command -v logrotate >/dev/null; then
    cleared() { grep -c "high alarm cleared" "$work/bridge.err"; }
    metrics_show() { metrics "$mport" | grep -q "^kestrin_temperature_celsius{site=\"lab-c\",sensor=\"1\",.*} $1\$"; }
    log_line "$(date +%s)" 26.5 >>"$log"
    raised_twice() { (($(grep -c "high alarm raised" "$work/bridge.err") == 2)); }
    wait_for 5 raised_twice || fail "no second high alarm"
    wait_for 5 metric_is "$mport" 'kestrin_alarm_active{site="lab-c",sensor="1",rom="9C000000B4A89828",name="$(touch '"$work"'/pwned)",kind="high"} 1' ||
        fail "the metric does not show the high alarm"
    before=$(cleared)
    # copytruncate as such a log is usually rotated; a rename with the
    # SIGHUP that logrotate's postrotate habit sends.
    for how in copytruncate create; do
        # copytruncate empties the same file; create puts a new one in its place.
        word=replaced
        [[ $how == copytruncate ]] && word=truncated
        replaced=$(grep -c "was $word: reading it" "$work/bridge.err")
        signal=
        [[ $how == create ]] && signal="postrotate
        kill -HUP $bridge_pid
    endscript"
        cat >"$work/logrotate.conf" <<CONF
$log {
    rotate 2
    $how
    $signal
}
CONF
        logrotate -f -s "$work/logrotate.state" "$work/logrotate.conf" || fail "logrotate ($how) failed"
        [[ -f $log && ! -s $log ]] || fail "logrotate ($how) left no empty log"
        more() { (($(grep -c "was $word: reading it" "$work/bridge.err") > replaced)); }
        wait_for 5 more || fail "$how: the rotation was not said as the log $word: $(grep 'reading it from' "$work/bridge.err")"
        sleep 1
        kill -0 "$bridge_pid" 2>/dev/null || fail "$how: the bridge ended (logrotate's SIGHUP)"
        (($(cleared) == before)) || fail "$how: the rotation cleared the alarm: $(grep "alarm cleared" "$work/bridge.err" | tail -n1)"
        metric_is "$mport" 'kestrin_alarm_active{site="lab-c",sensor="1",rom="9C000000B4A89828",name="$(touch '"$work"'/pwned)",kind="high"} 1' ||
            fail "$how: the metric lost the alarm"
        metrics_show 26.5 || fail "$how: the metric lost the value"
        log_line "$(date +%s)" 27 >>"$log"
        wait_for 5 metrics_show 27 || fail "$how: the new file's record was not read"
        (($(cleared) == before)) || fail "$how: a record above the limit cleared the alarm"
        log_line "$(date +%s)" 26.5 >>"$log"
        wait_for 5 metrics_show 26.5 || fail "$how: the new file's second record was not read"
        echo "rotated ($how): the high alarm and the value stayed"
    done
    log_line "$(date +%s)" 24 >>"$log"
    more_cleared() { (($(cleared) > before)); }
    wait_for 5 more_cleared || fail "a record back inside did not clear the alarm after the rotations"
    # on_alarm never heard of a sensor alarm cleared with no value.
    awk -v RS='--\n' '/KESTRIN_KIND=high/ && /KESTRIN_VALUE=\n/' "$PAGE_LOG" | grep -q . && fail "on_alarm got an alarm cleared by nothing"
    echo "rotations over: the next record back inside cleared the alarm"
else
    echo "logrotate is not installed: no rotation"
fi

# --- 5: a clock set back, a gap, summer time's end -----------------------------------------
# Lord Howe: 2026-04-05 02:00 (+11:00) is 01:30 (+10:30) again. Sensor 1
# last changes at 22:29; the clock is then set back an hour; logging stops
# for hours; the records that follow cross the repeated half hour. Logged
# time unchanged: 1 + 9 + 40 minutes, under silent_after.
gport=$(free_port)
cat >"$work/gap.ini" <<SITE
[gateway]
host = 127.0.0.1:8031
[bridge]
site = lab-g
listen = 127.0.0.1:$gport
[sensor.1]
rom = 9C000000B4A89828
silent_after = 60
SITE
t0=$(date -d '2026-04-04 22:00:00' +%s)
summer_end=$(date -d '2026-04-04 15:00:00Z' +%s)
{
    for i in $(seq 0 30); do log_line $((t0 + 60 * i)) "$( ((i < 29)) && echo 5 || echo 5.0625)"; done
    for j in $(seq 1 10); do log_line $((t0 + 1800 - 3600 + 60 * j)) 5.0625; done
    for k in $(seq 0 40); do log_line $((summer_end - 1800 + 60 * k)) 5.0625; done
} >"$work/gap.txt"
lab_c_pid=$bridge_pid
: >"$work/bridge.err"
start_bridge --site "$work/gap.ini" "$work/gap.txt"
wait_for 5 has_line "$work/bridge.err" "records read" || fail "the log with a gap was not read: $(cat "$work/bridge.err")"
wait_for 5 metric_is "$gport" 'kestrin_clock_steps_total{site="lab-g"} 1' ||
    fail "clock steps: $(metrics "$gport" | grep clock_steps)"
has_line "$work/bridge.err" "$work/gap.txt: the clock went back by 0:59:00: a record of 2026-04-04T21:31:00+11:00 follows one of 2026-04-04T22:30:00+11:00" ||
    fail "the step is not said: $(grep -F 'clock' "$work/bridge.err")"
(($(grep -c "the clock went back" "$work/bridge.err") == 1)) || fail "summer time's end was taken for a clock step"
metric_is "$gport" 'kestrin_sensor_unchanged_seconds{site="lab-g",sensor="1",rom="9C000000B4A89828",name=""} 3000' ||
    fail "unchanged for: $(metrics "$gport" | grep unchanged)"
metric_is "$gport" 'kestrin_alarm_active{site="lab-g",sensor="1",rom="9C000000B4A89828",name="",kind="silent"} 0' ||
    fail "a gap and a clock step raised the silent alarm"
has_line "$work/bridge.err" "silent alarm raised" && fail "a gap and a clock step raised the silent alarm: $(grep silent "$work/bridge.err")"
echo "clock set back: said and counted once; the silent time is the 50 logged minutes"

# --- 6: markup's characters in a name -----------------------------------------------------
# Both bridges so far (lab-c's own and lab-g's) end, so lab-c's port is free.
kill "$lab_c_pid" "$bridge_pid"
wait "$lab_c_pid" "$bridge_pid" 2>/dev/null
sed -e 's|^name = .*|name = Fridge <B> \& "C"|' -e '/^on_alarm/d' "$work/site.ini" >"$work/markup.ini"
log_line "$(date +%s)" 24 >"$log"
: >"$work/bridge.err"
start_bridge --site "$work/markup.ini" "$log"
wait_for 5 has_line "$work/bridge.err" "records read" || fail "the bridge did not read the log again"
log_line "$(date +%s)" 27 >>"$log"
wait_for 5 has_line "$work/bridge.err" 'sensor 1 "Fridge <B> & "C"" reads 27 °C' || fail "no alarm for the fridge"
sleep 0.5
dunstctl close-all
sleep 0.3
dunstctl history >"$work/history2.json"
# The markup dunst parses for the screen (its "message"), read as markup.
shown=$(python3 -c 'import html, json, sys
for n in json.load(sys.stdin)["data"][0]:
    print(html.unescape(n["message"]["data"]))' <"$work/history2.json")
grep -qF 'sensor 1 "Fridge <B> & "C"" reads 27 °C' <<<"$shown" || fail "the name did not reach dunst as written: $shown"
has_line "$work/dunst.log" "Unable to parse markup" && fail "dunst: $(grep -m1 'Unable to parse markup' "$work/dunst.log")"
echo "a name with < and &: shown as written"

((failures == 0)) || exit 1
echo "PASS"
