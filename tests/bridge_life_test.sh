#!/usr/bin/env bash
# An alarm's life with the real bridge and a real SMTP server (aiosmtpd,
# tests/smtp_server.py under Debian's /usr/bin/python3):
#  1. a high alarm mails `email`; a reminder follows at renotify; the
#     escalation mails `escalate_to` as well;
#  2. `kestrin-bridge alarms` lists it; `ack` refuses a blank comment and an
#     alarm that is not open (exit 2), then acknowledges it: no more
#     reminders; /metrics (promtool check metrics) shows the acknowledgement
#     and counts the mails and the journal's events;
#  3. `test-alarm` mails a test;
#  4. a restart keeps the alarm open and acknowledged, raises nothing again;
#  5. the clear is mailed; the journal's chain holds, checked with sha256sum;
#  6. with no bridge running, `ack` says so and exits 2;
#  7. the SMTP server gone: a test alarm's mail fails, notify-failed is
#     journaled and counted, the test is told and journaled all the same;
#     the server back, the waiting mail goes at the stop; gone again, the
#     stop gives it up within a few seconds and journals notify-failed;
#  8. `alarms` and `ack` from another Unix user in control_group: the
#     journal names that user; a user outside the group is refused by the
#     socket's mode and acknowledges nothing;
#  9. the bridge killed (SIGKILL) while clients keep it writing the journal:
#     whole lines only, and after a restart the chain holds from line 1;
# 10. a journal line changed by hand and the site file edited: the start says
#     site-changed with the file's SHA-256, and the first bad line on
#     stderr, in a metric and as an event, and goes on;
# 11. a mail storm (220 test alarms in 2 s) against a server that
#     pauses before its greeting, as postscreen does: a few mails list every
#     notice, none is dropped; group_wait gathers the first mail's;
# 12. a restart with the clock set back an hour (faketime): the open alarm is
#     reminded at once, and the start says the clock is behind the journal.
#
# Usage: bridge_life_test.sh KESTRIN_BRIDGE
set -u
bridge=${1:?path of kestrin-bridge}
source "$(dirname "${BASH_SOURCE[0]}")/gui_driver.sh"
source "$(dirname "${BASH_SOURCE[0]}")/bridge_driver.sh"
bridge_init sha256sum promtool
/usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null || { echo "SKIP: no aiosmtpd" >&2; exit 77; }

export XDG_RUNTIME_DIR=$work/run XDG_STATE_HOME=$work/state
mkdir -m 700 "$XDG_RUNTIME_DIR"
sport=$(free_port)
mport=$(free_port)
# The SMTP server, its mails in $1, with the options that follow.
start_smtp() {
    mail_dir=$1
    shift
    mkdir -p "$mail_dir"
    /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/smtp_server.py" "$mail_dir" --port "$sport" "$@" >>"$work/smtp.out" 2>&1 &
    smtp_pid=$!
    pids+=($!)
    wait_for 10 listening "$sport" || { cat "$work/smtp.out" >&2; fail "no SMTP server"; exit 1; }
}
start_smtp "$work/mail"

cat >"$work/lab-a.ini" <<SITE
[gateway]
host = 127.0.0.1:8031
[bridge]
listen = 127.0.0.1:$mport
stale_after = 60
renotify = 0.05
escalate_after = 0.15
smtp = smtp://127.0.0.1:$sport
smtp_from = kestrin@lab-a.example
email = alice@lab-a.example, bob@lab-a.example
escalate_to = head@lab-a.example
[sensor.1]
rom = 9C000000B4A89828
name = Freezer 2
high = -15
delay = 1
SITE
site=(--site "$work/lab-a.ini")
journal=$XDG_STATE_HOME/Kestrin-3/lab-a.journal
log=$work/records.txt
log_line $(($(date +%s) - 10)) -20 >"$log"
start_bridge "${site[@]}" "$log"
wait_for 10 has_line "$work/bridge.err" "records read" || { cat "$work/bridge.err" >&2; fail "the bridge did not start"; exit 1; }

# "recipients|subject" of every mail so far, in order.
mails() {
    local f
    for f in $(ls "$mail_dir" | grep -E '^[0-9]+\.json$' | sort -n); do
        /usr/bin/python3 -c 'import json,sys; m=json.load(open(sys.argv[1])); print(",".join(sorted(m["rcpt_tos"]))+"|"+m["subject"])' "$mail_dir/$f"
    done
}
has_mail() { mails | grep -qxF -- "$1"; }
count_mail() { mails | grep -cF -- "$1"; }

# --- 1: raised, reminded, escalated -------------------------------------------------
log_line "$(date +%s)" -14.5 >>"$log"
ab=alice@lab-a.example,bob@lab-a.example
wait_for 10 has_mail "$ab|[Kestrin-3 lab-a] HIGH alarm raised: Freezer 2 at -14.5 °C (limit -15)" ||
    fail "no raise mail: $(mails)"
wait_for 10 has_mail "$ab|[Kestrin-3 lab-a] HIGH alarm reminded: Freezer 2 at -14.5 °C (limit -15)" ||
    fail "no reminder: $(mails)"
wait_for 15 has_mail "$ab,head@lab-a.example|[Kestrin-3 lab-a] HIGH alarm escalated: Freezer 2 at -14.5 °C (limit -15)" ||
    fail "no escalation to escalate_to: $(mails)"
/usr/bin/python3 -c 'import json,sys; b=json.load(open(sys.argv[1]))["body"]; sys.exit(0 if "ROM id 9C000000B4A89828" in b and "kestrin-bridge ack --site" in b and "Open for:" in b else 1)' \
    "$work/mail/1.json" || fail "the raise mail's body: $(cat "$work/mail/1.json")"

# --- 2: alarms and ack ----------------------------------------------------------------
"$bridge" alarms "${site[@]}" >"$work/alarms.out" 2>&1 || fail "alarms exited $?"
grep -q $'^1:high\traised, unacknowledged\t.*value -14.5 °C\tlimit -15 °C\t"Freezer 2"$' "$work/alarms.out" ||
    fail "alarms: $(cat "$work/alarms.out")"
"$bridge" ack "${site[@]}" 1:high --comment "  " 2>"$work/ack.err"
[[ $? == 2 ]] || fail "a blank comment was not refused with 2"
"$bridge" ack "${site[@]}" 1:low --comment "door closed" 2>"$work/ack.err"
[[ $? == 2 ]] && grep -qF "1:low is not an open alarm" "$work/ack.err" || fail "ack of an alarm not open: $(cat "$work/ack.err")"
"$bridge" ack "${site[@]}" 1:high --comment "door was open, closed at 10:40" >"$work/ack.out" 2>&1 ||
    fail "ack exited $?: $(cat "$work/ack.out")"
grep -qxF "acknowledged: 1:high" "$work/ack.out" || fail "ack said: $(cat "$work/ack.out")"
reminders=$(count_mail "HIGH alarm reminded")
labels='site="lab-a",sensor="1",rom="9C000000B4A89828",name="Freezer 2",kind="high"'
wait_for 5 metric_is "$mport" "kestrin_alarm_acknowledged{$labels} 1" || fail "kestrin_alarm_acknowledged: $(metrics "$mport" | grep acknowledged)"
metric_is "$mport" 'kestrin_alarms_unacknowledged{site="lab-a"} 0' || fail "kestrin_alarms_unacknowledged: $(metrics "$mport" | grep unack)"
metrics "$mport" | grep -qE '^kestrin_notifications_total\{site="lab-a",channel="email",result="sent"\} [3-9]$' ||
    fail "mails sent: $(metrics "$mport" | grep notifications)"
metrics "$mport" | grep -qE '^kestrin_journal_events_total\{site="lab-a"\} [5-9]$' || fail "journal events: $(metrics "$mport" | grep journal)"
metrics "$mport" | promtool check metrics >"$work/promtool.out" 2>&1 && [[ ! -s $work/promtool.out ]] ||
    fail "promtool: $(cat "$work/promtool.out")"
sleep 5
[[ $(count_mail "HIGH alarm reminded") == "$reminders" ]] || fail "reminded after the acknowledgement: $(mails)"

# --- 3: test-alarm --------------------------------------------------------------------
"$bridge" test-alarm "${site[@]}" >/dev/null 2>&1 || fail "test-alarm exited $?"
wait_for 10 has_mail "$ab|[Kestrin-3 lab-a] TEST alarm by $(id -un): every channel is told" || fail "no test mail: $(mails)"

# --- 4: a restart ----------------------------------------------------------------------
kill -TERM "$bridge_pid"
wait "$bridge_pid"
raised=$(count_mail "HIGH alarm raised")
start_bridge "${site[@]}" "$log"
wait_for 10 bash -c "[[ -S $XDG_RUNTIME_DIR/kestrin-bridge-lab-a.sock ]]" || fail "no socket after the restart"
"$bridge" alarms "${site[@]}" >"$work/alarms.out" 2>&1
grep -qF $'1:high\traised, acknowledged' "$work/alarms.out" && grep -qF "by $(id -un) at" "$work/alarms.out" &&
    grep -qF "door was open, closed at 10:40" "$work/alarms.out" || fail "after the restart: $(cat "$work/alarms.out")"
sleep 4
[[ $(count_mail "HIGH alarm raised") == "$raised" && $(count_mail "reminded") == "$reminders" ]] ||
    fail "the restart told the alarm again: $(mails)"

# --- 5: cleared, and the journal --------------------------------------------------------
log_line "$(date +%s)" -20 >>"$log"
wait_for 10 has_mail "$ab,head@lab-a.example|[Kestrin-3 lab-a] HIGH alarm cleared: Freezer 2 at -20 °C (limit -15)" ||
    fail "no clear mail: $(mails)"
wait_for 5 bash -c "! \"$bridge\" alarms --site \"$work/lab-a.ini\" | grep -q 1:high" || fail "the alarm is still listed"
kill -TERM "$bridge_pid"
wait "$bridge_pid"
events=$(/usr/bin/python3 -c 'import json,sys; print(" ".join(e for e in (json.loads(l)["event"] for l in open(sys.argv[1])) if e != "sealed"))' "$journal")
[[ $events =~ ^started\ raised\ (reminded\ )+escalated\ acknowledged\ test\ stopped\ started\ cleared\ stopped$ ]] ||
    fail "journal events: $events"
# Each line's seq and prev follow from the line before it; the first bad one is named.
chain_holds() {
    local prev=0000000000000000000000000000000000000000000000000000000000000000 n=0 line
    while IFS= read -r line; do
        n=$((n + 1))
        [[ $line == *"\"seq\":$n,"* && $line == *"\"prev\":\"$prev\""* ]] || { fail "journal line $n breaks the chain: $line"; return 1; }
        [[ $line =~ \"time\":\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z\", ]] || fail "line $n's time: $line"
        prev=$(printf '%s' "$line" | sha256sum | cut -d' ' -f1)
    done <"$journal"
}
chain_holds
grep -qF '"user":"'"$(id -un)"'","via":"cli","comment":"door was open, closed at 10:40"' "$journal" || fail "the acknowledgement's line"

# --- 6: no bridge -----------------------------------------------------------------------
"$bridge" ack "${site[@]}" all --comment "x" 2>"$work/ack.err"
[[ $? == 2 ]] && grep -qF "no bridge is running for site lab-a" "$work/ack.err" || fail "ack with no bridge: $(cat "$work/ack.err")"

# --- 7: the mail server gone ---------------------------------------------------------
kill "$smtp_pid"
wait "$smtp_pid" 2>/dev/null
start_bridge "${site[@]}" "$log"
wait_for 10 bash -c "[[ -S $XDG_RUNTIME_DIR/kestrin-bridge-lab-a.sock ]]" || fail "no socket"
"$bridge" test-alarm "${site[@]}" >/dev/null 2>&1 || fail "test-alarm with the mail server down exited $?"
wait_for 10 has_line "$journal" '"event":"notify-failed"' || fail "no notify-failed in the journal"
grep -F '"event":"notify-failed"' "$journal" | grep -qF '"channel":"email","error":' || fail "notify-failed: $(grep notify-failed "$journal")"
wait_for 5 bash -c "curl -s http://127.0.0.1:$mport/metrics | grep -q '^kestrin_notifications_total{site=\"lab-a\",channel=\"email\",result=\"failed\"} [1-9]'" ||
    fail "the failure is not counted: $(metrics "$mport" | grep notifications)"
[[ $(grep -c '"event":"test"' "$journal") == 2 ]] || fail "the second test is not journaled"
# The server back: the mail waiting for its next try goes at the stop.
start_smtp "$work/mail2"
kill -TERM "$bridge_pid"
wait "$bridge_pid"
has_mail "$ab|[Kestrin-3 lab-a] TEST alarm by $(id -un): every channel is told" || fail "the waiting mail did not go at the stop"
# Gone again: given up at the stop, within a few seconds, and journaled.
kill "$smtp_pid"
wait "$smtp_pid" 2>/dev/null
start_bridge "${site[@]}" "$log"
wait_for 10 bash -c "[[ -S $XDG_RUNTIME_DIR/kestrin-bridge-lab-a.sock ]]" || fail "no socket"
"$bridge" test-alarm "${site[@]}" >/dev/null 2>&1 || fail "test-alarm exited $?"
journaled() { (($(grep -c "\"event\":\"$1\"" "$journal") == $2)); }
wait_for 10 journaled notify-failed 2 || fail "the second failure is not journaled"
stop_began=$(date +%s%N)
kill -TERM "$bridge_pid"
wait "$bridge_pid"
stop_ms=$((($(date +%s%N) - stop_began) / 1000000))
((stop_ms < 8000)) || fail "the stop with a mail queued took $stop_ms ms"
tail -n 2 "$journal" | head -n 1 | grep -F '"event":"notify-failed"' |
    grep -qF '"error":"given up: the bridge stopped before it was sent; the last try: ' ||
    fail "the mail given up at the stop is not journaled: $(tail -n 2 "$journal")"
tail -n 1 "$journal" | grep -qF '"event":"stopped"' || fail "the journal does not end with stopped"
echo "mails at the stop: one that can go goes, one that cannot is journaled; the stop took $stop_ms ms"

# --- 8: another Unix user -----------------------------------------------------------------
if (($(id -u) == 0)); then
    group=k3g$$ member=k3m$$ outsider=k3o$$
    add_test_user "$member" "$group" && add_test_user "$outsider" || fail "cannot make the test's users"
    # The users get through $work as through a home directory, to the site
    # file and a socket folder open to all; the socket's mode is the lock.
    chmod 711 "$work"
    mkdir -m 755 "$work/shared"
    sed -e '/^smtp\|^email\|^escalate_to\|^renotify\|^escalate_after/d' \
        -e "s|^\[bridge\]|&\ncontrol = $work/shared/lab-a.sock\ncontrol_group = $group|" "$work/lab-a.ini" >"$work/shared/lab-a.ini"
    chmod 644 "$work/shared/lab-a.ini"
    shared=(--site "$work/shared/lab-a.ini")
    start_bridge "${shared[@]}" "$log"
    wait_for 10 test -S "$work/shared/lab-a.sock" || fail "no shared socket"
    [[ $(stat -c '%a %G' "$work/shared/lab-a.sock") == "660 $group" ]] || fail "the socket: $(stat -c '%a %U:%G' "$work/shared/lab-a.sock")"
    log_line "$(date +%s)" -14 >>"$log"
    wait_for 10 has_line "$work/bridge.err" "high alarm raised: sensor 1 \"Freezer 2\" reads -14 °C" || fail "no alarm to acknowledge"
    as() { local who=$1; shift; runuser -u "$who" -- "$bridge" "$@" "${shared[@]}"; }
    as "$outsider" alarms >"$work/out.out" 2>&1
    [[ $? == 2 ]] && grep -qF "permission denied: $work/shared/lab-a.sock is open to its owner root and the group $group" "$work/out.out" ||
        fail "a user outside the group: $(cat "$work/out.out")"
    as "$outsider" ack 1:high --comment "not mine to say" >"$work/out.out" 2>&1
    [[ $? == 2 ]] || fail "a user outside the group acknowledged: $(cat "$work/out.out")"
    as "$member" alarms >"$work/member.out" 2>&1 && grep -q $'^1:high\traised, unacknowledged' "$work/member.out" ||
        fail "alarms as a member of the group: $(cat "$work/member.out")"
    as "$member" ack 1:high --comment "Nachtdienst: Tür geschlossen" >"$work/member.out" 2>&1 || fail "ack as a member: $(cat "$work/member.out")"
    wait_for 5 has_line "$journal" '"user":"'"$member"'","via":"cli","comment":"Nachtdienst: Tür geschlossen"' ||
        fail "the journal does not name $member: $(grep acknowledged "$journal" | tail -n 1)"
    grep -qF "not mine to say" "$journal" && fail "the outsider's comment is in the journal"
    echo "another user: $member in $group acknowledges and is journaled; $outsider is refused by the socket's mode"

    # --- 9: killed while writing ---------------------------------------------------------
    lines=$(wc -l <"$journal")
    for i in 1 2 3; do
        (while :; do "$bridge" test-alarm "${shared[@]}" >/dev/null 2>&1; done) &
        pids+=($!)
        writers+=($!)
    done
    longer_than() { (($(wc -l <"$journal") > $1)); }
    wait_for 10 longer_than $((lines + 20)) || fail "the clients did not keep the journal busy"
    kill -KILL "$bridge_pid"
    wait "$bridge_pid" 2>/dev/null
    kill "${writers[@]}"
    wait "${writers[@]}" 2>/dev/null
    [[ $(tail -c 1 "$journal" | od -An -c | tr -d ' ') == '\n' ]] || fail "a half line after SIGKILL: $(tail -c 200 "$journal")"
    killed_at=$(wc -l <"$journal")
    starts=$(grep -c '"event":"started"' "$journal")
    start_bridge "${shared[@]}" "$log"
    wait_for 10 journaled started $((starts + 1)) || fail "no start after the kill"
    kill -TERM "$bridge_pid"
    wait "$bridge_pid"
    grep -qF "CHAIN IS BROKEN" "$work/bridge.err" && fail "the chain broke at the kill: $(grep -F 'CHAIN IS BROKEN' "$work/bridge.err")"
    sed -n "$((killed_at + 1))p" "$journal" | grep -qF "\"seq\":$((killed_at + 1)),\"time\":" || fail "the restart did not go on from line $killed_at"
    chain_holds && echo "killed while writing: $((killed_at - lines)) lines, whole; the chain holds after the restart"
else
    echo "SKIP: another Unix user needs root"
fi

# --- 10: a line changed by hand ---------------------------------------------------------
bad=$(grep -n '"event":"acknowledged"' "$journal" | head -n 1 | cut -d: -f1)
changes=$(grep -c '"event":"site-changed"' "$journal")
sed -i "${bad}s/door was open/door was shut/" "$journal"
echo "; checked $(date)" >>"$work/lab-a.ini"
start_bridge "${site[@]}" "$log"
wait_for 10 has_line "$work/bridge.err" "THE JOURNAL'S CHAIN IS BROKEN at line $((bad + 1))" ||
    fail "the broken chain was not said: $(tail -n 3 "$work/bridge.err")"
wait_for 5 metric_is "$mport" 'kestrin_journal_chain_broken{site="lab-a"} 1' || fail "no metric of the broken chain"
wait_for 5 has_line "$journal" '"event":"chain-broken"' || fail "no chain-broken event"
grep -F '"event":"site-changed"' "$journal" | grep -qF "\"site_sha256\":\"$(sha256sum <"$work/lab-a.ini" | cut -d' ' -f1)\"" ||
    fail "no site-changed with the new SHA-256"
[[ $(grep -c '"event":"site-changed"' "$journal") == $((changes + 1)) ]] || fail "site-changed where the site file was the same"
kill -TERM "$bridge_pid"
wait "$bridge_pid"

# --- 11: a mail storm -----------------------------------------------------------------
start_smtp "$work/storm" --greeting-delay 3
# group_wait: the first mail waits 3 s for the others.
sed -e "s|^listen = .*|listen = 127.0.0.1:$mport|" -e "s|^renotify = .*|renotify = 1\ngroup_wait = 0.05|" -e '/^escalate/d' \
    "$work/lab-a.ini" >"$work/lab-s.ini"
storm=(--site "$work/lab-s.ini")
: >"$work/bridge.err"
log_line "$(date +%s)" -20 >"$work/storm.txt"
start_bridge "${storm[@]}" "$work/storm.txt"
wait_for 10 bash -c "[[ -S $XDG_RUNTIME_DIR/kestrin-bridge-lab-s.sock ]]" || fail "no socket for lab-s"
# As `test-alarm` asks, 10 ms apart, on one connection.
/usr/bin/python3 - "$XDG_RUNTIME_DIR/kestrin-bridge-lab-s.sock" >"$work/storm.out" 2>&1 <<'PY' || fail "the storm: $(head -c 300 "$work/storm.out")"
import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
for _ in range(220):
    s.sendall(b'{"request":"test-alarm","via":"cli"}\n')
    time.sleep(0.01)
answers = b""
while answers.count(b"\n") < 220:
    answers += s.recv(65536)
assert answers.count(b'"ok":true') == 220, answers[:300]
PY
listed() { cat "$mail_dir"/*.json 2>/dev/null | grep -o 'TEST alarm by' | wc -l; }
all_listed() { (($(listed) == 220)); }
wait_for 30 all_listed || fail "the mails list $(listed) of 220 tests: $(grep -m1 'not sent' "$work/bridge.err")"
storm_mails=$(ls "$mail_dir" | grep -c 'json$')
((storm_mails <= 6)) || fail "220 tests cost $storm_mails mails"
# Without group_wait it would list what came at the same instant, 4 at most.
first=$(grep -o 'TEST alarm by' "$mail_dir/1.json" | wc -l)
((first > 4)) || fail "the first mail lists $first tests: group_wait gathered none"
wait_for 5 metric_is "$mport" 'kestrin_notifications_total{site="lab-s",channel="email",result="sent"} 220' ||
    fail "mails counted: $(metrics "$mport" | grep 'channel="email"')"
echo "a mail storm: 220 tests in $storm_mails mails, none dropped"

# --- 12: the clock set back while the bridge was stopped ----------------------------
faketime_lib=$(ls /usr/lib/*/faketime/libfaketimeMT.so.1 2>/dev/null | head -n 1)
if [[ -n $faketime_lib ]]; then
    log_line "$(date +%s)" -14 >>"$work/storm.txt"
    wait_for 10 has_line "$work/bridge.err" "high alarm raised" || fail "lab-s: no alarm"
    kill -TERM "$bridge_pid"
    wait "$bridge_pid"
    # The wall clock an hour back (libfaketime, as faketime(1) loads it, but
    # in this process); the clock that never jumps as it is.
    LD_PRELOAD=$faketime_lib FAKETIME=-1h FAKETIME_DONT_FAKE_MONOTONIC=1 \
        ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 start_bridge "${storm[@]}" "$work/storm.txt"
    wait_for 5 has_line "$work/bridge.err" "high alarm reminded" || fail "no reminder after the clock went back"
    has_line "$work/bridge.err" "is behind the journal, whose latest line is of" || fail "the clock behind the journal is not said"
    wait_for 5 has_line "$XDG_STATE_HOME/Kestrin-3/lab-s.journal" '"event":"clock-behind"' || fail "no clock-behind event"
    kill -TERM "$bridge_pid"
    wait "$bridge_pid"
    echo "the clock set back an hour: reminded at once, and said"
else
    echo "SKIP: no libfaketime, no clock set back"
fi

((failures == 0)) || { cat "$work/bridge.err" >&2; exit 1; }
echo "PASS"
