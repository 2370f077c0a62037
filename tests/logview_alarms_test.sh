#!/usr/bin/env bash
# The viewer's Alarms panel against a stand-in bridge: a socket at the path
# the real bridge of site lab-a listens on, speaking its control protocol
# (one JSON line each way), with two open alarms. Under Xvfb and openbox,
# from the keyboard alone: kestrin-logview --alarms has the panel focused;
# Down picks the unacknowledged alarm, Tab reaches "Acknowledge…", Return
# asks for the comment; a blank one is not sent; the comment typed is, with
# the alarm and "via":"viewer". The panel is then read over AT-SPI, as a
# screen reader reads it: the list shows who acknowledged and what they wrote.
# Then File > Verify... holds the log to the seals the real bridge made of it,
# signed by the key the site file pins, and says it is intact, naming the key;
# with one digit changed, it names the records.
#
# Usage: logview_alarms_test.sh KESTRIN_LOGVIEW KESTRIN_BRIDGE
set -u

viewer=${1:?path of kestrin-logview}
bridge=${2:?path of kestrin-bridge}
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/gui_driver.sh"
gui_init python3
start_xvfb
start_wm
start_accessibility
program_locale=en_US.UTF-8

python3 "$here/makelog.py" "$work/records.txt" 100 2
cat >"$work/lab-a.ini" <<'INI'
[gateway]
host = 192.0.2.17
[sensor.1]
rom = 9C000000B4A89828
name = Freezer 2
high = -15
[sensor.2]
rom = 40000000B491CF28
INI
# The key pinned as the site would: the line --public-key prints.
{ echo "[bridge]"; "$bridge" --public-key --site "$work/lab-a.ini"; } >>"$work/lab-a.ini"
key=$(grep -oE '[0-9a-f]{64}' "$work/lab-a.ini")
# The real bridge seals the log at its start and stops; its journal is where
# the viewer looks for the site's.
LC_ALL=$program_locale "$bridge" --site "$work/lab-a.ini" "$work/records.txt" 2>"$work/real-bridge.err" &
real_bridge=$!
sealed() { grep -q '"event":"sealed"' "$XDG_STATE_HOME/Kestrin-3/lab-a.journal" 2>/dev/null; }
wait_for 10 sealed || fail "the bridge sealed nothing: $(cat "$work/real-bridge.err")"
kill "$real_bridge"
wait "$real_bridge"
export XDG_RUNTIME_DIR=$work/runtime
socket=$XDG_RUNTIME_DIR/kestrin-bridge-lab-a.sock
/usr/bin/python3 - "$socket" "$work/requests" >"$work/bridge.out" 2>&1 <<'PY' &
import json, os, socket, sys
path, log = sys.argv[1], sys.argv[2]
alarms = [
    {"alarm": "1:high", "sensor": 1, "rom": "9C000000B4A89828", "name": "Freezer 2", "kind": "high",
     "state": "raised", "acknowledged": False, "since": "2026-12-13T10:40:00.000Z", "value": -14.5, "limit": -15},
    {"alarm": "stale", "sensor": 0, "name": "", "kind": "stale", "state": "cleared", "acknowledged": True,
     "since": "2026-12-13T09:00:00.000Z", "value": None, "limit": None, "user": "bob",
     "comment": "gateway restarted", "acknowledged_at": "2026-12-13T09:20:00.000Z"},
]
server = socket.socket(socket.AF_UNIX)
server.bind(path)
server.listen()
while True:
    conn, _ = server.accept()
    with conn, conn.makefile("rwb") as f:
        for line in f:
            request = json.loads(line)
            with open(log, "a") as out:
                print(json.dumps(request, sort_keys=True), file=out)
            if request["request"] == "ack":
                for a in alarms:
                    if a["alarm"] in request["alarms"]:
                        a.update(acknowledged=True, user="alice", comment=request["comment"],
                                 acknowledged_at="2026-12-13T10:52:10.120Z")
                data = {"acknowledged": request["alarms"]}
            else:
                data = {"site": "lab-a", "alarms": alarms}
            f.write((json.dumps({"ok": True, "data": data}) + "\n").encode())
            f.flush()
PY
bridge_pid=$!
pids+=($bridge_pid)
wait_for 5 test -S "$socket" || { cat "$work/bridge.out" >&2; fail "the stand-in bridge did not start"; exit 1; }

start_viewer "$work/home" --alarms --site "$work/lab-a.ini" "$work/records.txt" || exit 1
reader() { "${atspi[@]}" "$1" --app kestrin-logview "${@:2}"; }
reader wait --window "records.txt (100 records) - Kestrin-3 Log Viewer" || { fail "the window is not on the bus"; exit 1; }
xdotool windowactivate --sync "$viewer_window"
listed() { reader dump | grep -P '^ *table cell\t1:high \(Freezer 2\)\t' >/dev/null; }
wait_for 10 listed || fail "the panel does not list 1:high"
[[ $(reader focused | cut -f1,2) == $'table\tOpen alarms' ]] || fail "the panel's list has not the focus: [$(reader focused)]"
unnamed=$(reader focusable --unnamed) || fail "focusable controls without a name: $(tr '\n' ';' <<<"$unnamed")"

xdotool key --delay 200 Down Tab Return
asked() { xdotool search --onlyvisible --name '^Acknowledge 1:high( |$)' >/dev/null; }
wait_for 5 asked || { fail "no dialog asks for the comment"; for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do xdotool getwindowname $w; done >&2; }
# Blank: the dialog stays and nothing is sent.
xdotool type --delay 30 '   '
xdotool key Return
sleep 1
asked || fail "a blank comment closed the dialog"
xdotool key ctrl+a BackSpace
# The umlaut comes as an on-screen keyboard gives it: xdotool would remap a
# spare key for it, and Xvfb does not always pass that on to the window.
reader enter Comment 'Tür war offen, closed at 10:40' || fail "the comment field took no text"
xdotool key Return
sent() { grep -q '"ack"' "$work/requests" 2>/dev/null; }
wait_for 5 sent || fail "no acknowledgement reached the bridge"
ack=$(grep '"ack"' "$work/requests")
want='{"alarms": ["1:high"], "comment": "T\u00fcr war offen, closed at 10:40", "request": "ack", "via": "viewer"}'
[[ $ack == "$want" ]] || fail "the bridge was sent [$ack], not [$want]"
(($(grep -c '"ack"' "$work/requests") == 1)) || fail "sent $(grep -c '"ack"' "$work/requests") acknowledgements"

shown() { reader dump | grep -P '^ *table cell\tTür war offen, closed at 10:40\t' >/dev/null; }
wait_for 10 shown || fail "the list does not show the comment"
reader dump >"$work/tree"
# 10:52:10 UTC in Kolkata, in the locale's form.
grep -qP '^ *table cell\talice at 12/13/2026 4:22:10 PM\t' "$work/tree" || fail "the list does not say alice acknowledged it"
grep -qP '^ *table cell\traised, acknowledged\t' "$work/tree" || fail "the list does not say 1:high is acknowledged"
grep -qP '^ *label\tSite lab-a: 2 open alarms, 0 not acknowledged\. Acknowledged\.\t' "$work/tree" ||
    fail "the status says [$(grep -P '^ *label\tSite' "$work/tree")]"
grep -qP '^ *table cell\t-14\.5 °C\t' "$work/tree" || fail "the value is not in the locale's form"
[[ -n ${KESTRIN_SCREENSHOT_DIR:-} ]] && import -window root "$KESTRIN_SCREENSHOT_DIR/logview-alarms.png"

# The bridge stops: the panel, opened by hand, stays and says so, empty.
kill "$bridge_pid"
gone() { reader dump | grep -P "^ *label\tno bridge is running for site lab-a \(\Q$socket\E\)\t" >/dev/null; }
wait_for 10 gone || fail "the panel does not say the bridge stopped: [$(reader dump | grep -P '^ *label\t')]"
table=$(reader headers "Open alarms")
[[ $table == $'Alarm\tState\tSince\tValue\tLimit\tAcknowledged by\tComment\n0\t7' ]] ||
    fail "after the bridge stopped, the list's headers and size are [$table]"

# File > Verify..., its verdict read as a screen reader reads the box.
said() { reader dump | grep -qF -- "$1"; }
verify() { xdotool windowactivate --sync "$viewer_window" key --delay 200 alt+f v; }
verify
wait_for 10 said "records.txt: intact. 100 records sealed through " || fail "File > Verify... said: $(reader dump | grep -F records.txt:)"
said "signed by key ${key:0:4}…${key: -4}, pinned in lab-a.ini." || fail "File > Verify... names no pinned key: $(reader dump | grep -F lab-a.journal)"
xdotool key Return
/usr/bin/python3 -c '
import sys
lines = open(sys.argv[1], "rb").read().split(b"\n")
cut = lines[49].index(b",") + 3
lines[49] = lines[49][:cut] + (b"8" if lines[49][cut:cut + 1] != b"8" else b"7") + lines[49][cut + 1:]
open(sys.argv[1], "r+b").write(b"\n".join(lines))' "$work/records.txt"
verify
wait_for 10 said "records.txt: CHANGED. The records from " || fail "a changed record: File > Verify... said: $(reader dump | grep -F records.txt:)"
said "(lines 1–100)" || fail "the lines are not named: $(reader dump | grep -F records.txt:)"
xdotool key Return

((failures == 0)) || { cat "$work/home/viewer.out" "$work/requests" >&2; exit 1; }
echo "PASS"
