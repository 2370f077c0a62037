#!/usr/bin/env bash
# The verdict an auditor reads, on journals the real kestrin-bridge makes of
# logs in the test's locale and zone, checked by the real kestrin-logview,
# the signatures by PyNaCl, the pages by pdftotext:
#  1. records appended after the last seal, stamped inside the sealed day,
#     are NOT SEALED and back-dated: in --verify, a CSV's verdict line and
#     every page's footer, which counts the range's records by their place;
#  2. the key: --public-key prints the line that pins it; every line of the
#     journal verifies with PyNaCl against the pinned key; a verdict names
#     it by its fingerprint; a journal re-signed with a fresh key does not
#     verify against the pin, and its alarms are marked on the page; without
#     a pin the key is "unpinned"; the bridge refuses to sign with another;
#  3. lab-r's journal against lab-a's log: not this log's journal, exit 2;
#  4. the log read under the other locale: the tail counted by bytes, its
#     unreadable lines said;
#  5. a journal with a comment changed: --report events exits 1 with the
#     verdict in the file; the footer says one thing; an empty journal
#     holds no event;
#  6. an alarm cleared, raised again, both acknowledged by one ack: both
#     acknowledged on the page, by the raise each names;
#  7. a comment of 3,000 characters without a space, a line break and an
#     emoji: whole on the page, the columns in it (a PNG of the page is kept
#     at $3 when given);
#  8. "1 day overdue"; °C never alone; --raw with --report and --key with
#     --csv refused;
#  9. text cells a spreadsheet would run start with ' in every CSV; numbers
#     stay numbers;
# 10. -o refuses the key (by another name too), another site's journal, the
#     files beside a journal and the remote-write position.
#
# Usage: verdict_test.sh KESTRIN_BRIDGE KESTRIN_LOGVIEW [PAGE.png]
set -u
bridge=${1:?path of kestrin-bridge}
viewer=${2:?path of kestrin-logview}
page_png=${3:-}
source "$(dirname "${BASH_SOURCE[0]}")/gui_driver.sh"
source "$(dirname "${BASH_SOURCE[0]}")/bridge_driver.sh"
bridge_init pdftotext pdftoppm pdffonts sha256sum
/usr/bin/python3 -c 'import nacl.signing' 2>/dev/null || { echo "SKIP: no python3-nacl" >&2; exit 77; }
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
cd "$work" || exit 1
case ${LC_ALL:-} in de_DE*) other=en_US.UTF-8 ;; *) other=de_DE.UTF-8 ;; esac
# A count as the locale writes it.
n() { printf "%'d" "$1"; }
said() { grep -qF -- "$2" "$1" || fail "$3: $(head -c 1500 "$1")"; }
# The exit status ($2) is $1, and the output $3 says $4.
exited_saying() { [[ $2 == "$1" ]] || fail "$5: exit $2, not $1"; said "$3" "$4" "$5"; }
pages() { pdftotext -layout "$1" - 2>/dev/null; }

# Records a minute from yesterday's local midnight in this locale, from
# minute FIRST, at SECOND into each minute; sensor 1 reads the VALUES in turn,
# sensor 2 always above its (negative) limit.
write_log() { # FILE FIRST COUNT SECOND VALUES
    /usr/bin/python3 - "$@" <<'PY'
import os, sys, time
path, first, count, second = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
values = [float(v) for v in sys.argv[5].split(",")]
de = os.environ.get("LC_ALL", "").startswith("de_DE")
def stamp(t):
    lt = time.localtime(t)
    if de:
        return time.strftime("%d.%m.%Y %H:%M:%S", lt)
    return "%d/%d/%d %d:%02d:%02d %s" % (lt.tm_mon, lt.tm_mday, lt.tm_year, lt.tm_hour % 12 or 12, lt.tm_min,
                                         lt.tm_sec, "AM" if lt.tm_hour < 12 else "PM")
def form(v):
    s = "%g" % v
    sign, digits = ("-", s[1:]) if s.startswith("-") else (" ", s)
    return sign + (digits.replace(".", ",") if de else digits) + " "
now = time.localtime()
start = time.mktime((now.tm_year, now.tm_mon, now.tm_mday - 1, 0, 0, 0, 0, 0, -1))
with open(path, "ab") as out:
    for i in range(count):
        t = start + 60 * (first + i) + second
        out.write((stamp(t) + ", " + form(values[i % len(values)]) + " , " + form(-18.25) + "\r\n").encode())
PY
}
site() { # ID FILE [KEY LINE]
    cat >"$2" <<SITE
[gateway]
host = 192.0.2.17
[sensor.1]
rom = 9C000000B4A89828
name = Fridge
low = 2
high = 8
calibration_due = $(date -d yesterday +%F)
silent_after = 525600
[sensor.2]
rom = 06000000A4EC7428
name = -2+3 Freezer
high = -20
silent_after = 525600
[bridge]
site = $1
listen = off
stale_after = 6000
${3:-}
SITE
}
# Follows the log until it has read it all, runs "$@" against it, stops it.
bridge_run() { # SITE LOG [COMMAND...]
    : >"$work/bridge.err"
    start_bridge --site "$1" "$2"
    wait_for 20 has_line "$work/bridge.err" "records read" || fail "the bridge did not read $2: $(cat "$work/bridge.err")"
    shift 2
    (($#)) && { "$@" >"$work/run.out" 2>&1 || fail "${1##*/} $2 exited $?: $(cat "$work/run.out")"; }
    kill -TERM "$bridge_pid"
    wait "$bridge_pid"
}

# --- the journals the bridge makes ------------------------------------------------------
site lab-a lab-a-unpinned.ini
pin=$("$bridge" --public-key --site lab-a-unpinned.ini 2>&1)
[[ $pin =~ ^journal_public_key\ =\ [0-9a-f]{64}$ ]] || fail "--public-key printed: $pin"
key=$(grep -oE '[0-9a-f]{64}' <<<"$pin")
print=${key:0:4}…${key: -4}
site lab-a lab-a.ini "$pin"
site lab-r lab-r.ini
yesterday=$(date -d yesterday +%F) today=$(date +%F)
records=$((1440 + ($(date +%s) - $(date -d 'today 00:00' +%s)) / 60))
write_log lab-a.txt 0 "$records" 0 4.5
write_log lab-r.txt 0 "$records" 0 5.5
comment=$'=1+2 '"$(printf 'Ж%.0s' {1..3000})"$'\nsecond line ✅ end'
# Live: sensor 1 out of its range, back, out again, back; one ack answers both.
said_times() { (($(grep -c -- "$2" "$work/bridge.err") >= $1)); }
twice() {
    local step k=0
    for step in 9 4.5 9 4.5; do
        write_log lab-a.txt "$records" 3 0 "$step"
        records=$((records + 3)) k=$((k + 1))
        wait_for 10 said_times $(((k + 1) / 2)) "high alarm $([[ $step == 9 ]] && echo raised || echo cleared): sensor 1" ||
            return 1
    done
    "$bridge" ack --site lab-a.ini 1:high --comment "$comment"
}
bridge_run lab-a.ini lab-a.txt twice
bridge_run lab-r.ini lab-r.txt
journal=$XDG_STATE_HOME/Kestrin-3/lab-a.journal
cp "$journal" kept.journal

# 2: every line signed by the pinned key, as another tool sees it.
/usr/bin/python3 - "$journal" "$key" <<'PY' || fail "PyNaCl does not take the journal's signatures"
import nacl.signing, sys
key = nacl.signing.VerifyKey(bytes.fromhex(sys.argv[2]))
for line in open(sys.argv[1], "rb"):
    line = line.rstrip(b"\n")
    cut = line.rindex(b',"sig":"')
    key.verify(line[:cut] + b"}", bytes.fromhex(line[cut + 8:-2].decode()))
PY
# 6: each acknowledgement names the raise it answers.
/usr/bin/python3 - "$journal" <<'PY' || fail "the acknowledgements do not name their raises"
import json, sys
events = [json.loads(l) for l in open(sys.argv[1])]
raises = [e["seq"] for e in events if e["event"] == "raised" and e["alarm"] == "1:high"]
acks = [e.get("raised_seq") for e in events if e["event"] == "acknowledged"]
sys.exit(0 if len(raises) == 2 and sorted(acks) == raises else 1)
PY

# --- 1: back-dated records after the last seal ----------------------------------------
write_log lab-a.txt 0 1440 30 2.0
day=(--from "$yesterday" --to "$yesterday")
"$viewer" --verify lab-a.txt --site lab-a.ini >verify.out 2>&1 || fail "--verify exited $?: $(cat verify.out)"
said verify.out "$(n 1440) records from line $(n $((records + 1))) are stamped before the last sealed record" "back-dated records"
said verify.out "chain intact, signed by key $print, pinned in lab-a.ini." "the pinned key"
"$viewer" --report csv --verify --site lab-a.ini "${day[@]}" lab-a.txt -o day.csv ||
    fail "--report csv exited $?"
said day.csv "# verified: Sealed and verified: 1440 records; NOT SEALED: 1440 records of this range, appended after the seal of " "the CSV's verdict"
said day.csv "1440 of them stamped before the last sealed record: out of order, back-dated; key $print, pinned in lab-a.ini" "the CSV's verdict"
"$viewer" --report pdf --site lab-a.ini "${day[@]}" lab-a.txt -o day.pdf || fail "--report pdf exited $?"
pages day.pdf >day.txt
footers=$(grep -c "^ *Sealed and verified: $(n 1440) records; NOT SEALED: $(n 1440) records of this range" day.txt)
[[ $footers == "$(grep -c '^ *Made ' day.txt)" && $footers -ge 2 ]] || fail "$footers footers of $(grep -c '^ *Made ' day.txt) say NOT SEALED: $(grep -A2 -m1 SHA-256 day.txt)"

# --- 4: the other locale ---------------------------------------------------------------
LC_ALL=$other LANG=$other "$viewer" --verify lab-a.txt --site lab-a.ini >other.out 2>&1
said other.out "$(LC_ALL=$other n 1440) lines that are no record in the locale ${other%%.*}" "the tail read under $other"

# --- 6, 7, 8: today's pages, with the alarms the bridge journaled -------------------------
"$viewer" --report pdf --site lab-a.ini --from "$today" --to "$today" lab-a.txt -o today.pdf || fail "today's PDF exited $?"
pages today.pdf >today.txt
[[ $(grep -c "NOT.ACKNOWLEDGED" today.txt) == 1 ]] || fail "not the one of 2:high NOT ACKNOWLEDGED: $(grep -B2 -A12 'Alarms and actions' today.txt | cut -c1-160)"
[[ $(grep -o Ж today.txt | wc -l) == 6000 ]] || fail "of two comments of 3,000 Ж, $(grep -o Ж today.txt | wc -l) reach the pages"
said today.txt "second line ✅ end" "the comment's second line"
grep -qE '^ *Alarm +Raised +Value +Acknowledged .* Cleared$' today.txt || fail "the alarms' columns: $(grep -m1 '^Alarm ' today.txt)"
pdffonts today.pdf | grep -q Symbola || fail "no font with the emoji: $(pdffonts today.pdf)"
said today.txt "1 day overdue" "one day overdue"
grep -qP -- '-18[.,]25\W°C,' today.txt && grep -qP -- 'limit\W-20\W°C' today.txt || fail "a value's °C alone: $(grep -A2 -- '-18[.,]25' today.txt | head -5)"
[[ -n $page_png ]] && pdftoppm -png -r 70 -f 2 -l 2 today.pdf "$work/page" && cp "$work"/page-*2.png "$page_png"
"$viewer" --report pdf --raw --site lab-a.ini lab-a.txt -o raw.pdf 2>raw.err
exited_saying 2 $? raw.err "--raw is not for --report" "--raw with --report"
"$viewer" --csv --key "$key" lab-a.txt -o keyed.csv 2>keyed.err
exited_saying 2 $? keyed.err "--key is for --verify and the reports" "--key with --csv"

# --- 2: forged with a fresh key; unpinned; a bridge with another key -------------------
/usr/bin/python3 - kept.journal forged.journal forged.pub <<'PY'
import hashlib, json, nacl.signing, sys
fresh = nacl.signing.SigningKey.generate()
public = fresh.verify_key.encode().hex()
prev, out = "0" * 64, []
for line in open(sys.argv[1], "rb"):
    line = line.rstrip(b"\n")
    line = line[:line.rindex(b',"sig":"')] + b"}"
    line = line.replace(b'"user":"', b'"user":"qa-lead","was":"', 1)
    e = json.loads(line)
    line = line.replace(e["prev"].encode(), prev.encode(), 1)
    if "public_key" in e:
        line = line.replace(e["public_key"].encode(), public.encode())
    line = line[:-1] + b',"sig":"' + fresh.sign(line).signature.hex().encode() + b'"}'
    prev = hashlib.sha256(line).hexdigest()
    out.append(line)
open(sys.argv[2], "wb").write(b"\n".join(out) + b"\n")
open(sys.argv[3], "w").write("journal_public_key = %s\n" % public)
PY
cp forged.journal "$journal"
"$viewer" --verify lab-a.txt --site lab-a.ini >forged.out 2>&1
exited_saying 1 $? forged.out "is not signed by key $print, pinned in lab-a.ini" "a journal re-signed"
"$viewer" --verify lab-a.txt --site lab-a-unpinned.ini >unpinned.out 2>&1
said unpinned.out "signed by an unpinned key" "no key pinned"
grep -q "verified" unpinned.out && fail "unpinned, yet verified: $(cat unpinned.out)"
"$viewer" --report pdf --site lab-a.ini "${day[@]}" lab-a.txt -o forged.pdf
pages forged.pdf >forged.txt
said forged.txt "Taken from a journal that does not verify" "the forged acknowledgement unmarked"
grep -q '^ *NOT VERIFIED: ' forged.txt || fail "the footer of a forged journal: $(grep -A2 -m1 SHA-256 forged.txt)"
"$viewer" --report pdf --site lab-a-unpinned.ini "${day[@]}" lab-a.txt -o unpinned.pdf
pages unpinned.pdf | grep -q "signed by an unpinned key" || fail "the unpinned footer: $(pages unpinned.pdf | grep -A2 -m1 SHA-256)"
pages unpinned.pdf | grep -q '^ *Sealed and verified' && fail "an unpinned key's footer says verified"
site lab-a lab-a-other.ini "$(cat forged.pub)"
"$bridge" --site lab-a-other.ini lab-a.txt 2>other-key.err
exited_saying 2 $? other-key.err "$key" "the bridge's key"
said other-key.err "$(cut -d' ' -f3 forged.pub)" "the pinned key"

# --- 5: a comment changed; an empty journal --------------------------------------------
sed 's/second line/2nd line/' kept.journal >"$journal"
"$viewer" --report events --site lab-a.ini lab-a.txt -o events.csv 2>events.err
[[ $? == 1 ]] || fail "--report events of a changed journal exited $?"
tail -n 1 events.csv | grep -q "^# NOT VERIFIED: .*CHANGED at line" || fail "the events' verdict: $(tail -n 1 events.csv)"
"$viewer" --report pdf --site lab-a.ini "${day[@]}" lab-a.txt -o changed.pdf
pages changed.pdf | grep -A1 '^ *NOT VERIFIED' | grep -q intact && fail "the footer contradicts itself: $(pages changed.pdf | grep -A1 -m1 '^ *NOT VERIFIED')"
: >empty.journal
"$viewer" --verify lab-a.txt --journal empty.journal >empty.out 2>&1
exited_saying 1 $? empty.out "empty.journal holds no event" "an empty journal"

# --- 3: another site's journal ---------------------------------------------------------
cp kept.journal "$journal"
for args in "--site lab-a.ini" ""; do
    "$viewer" --verify lab-a.txt $args --journal "$XDG_STATE_HOME/Kestrin-3/lab-r.journal" >lab-r.out 2>&1
    exited_saying 2 $? lab-r.out "not this log's journal: site lab-r" "lab-r's journal ${args:-without a site}"
done

# --- 9: cells a spreadsheet runs -------------------------------------------------------
"$viewer" --report events --verify --site lab-a.ini lab-a.txt -o events.csv || fail "--report events exited $?"
grep -q ",\"'=1+2 Ж" events.csv || fail "the comment's cell: $(grep -m1 acknowledged events.csv | head -c 200)"
grep -q ',2:high,2,'"'"'-2+3 Freezer,high,-18.25,-20,' events.csv || fail "the names and numbers: $(grep -m1 2:high events.csv)"
"$viewer" --report csv --site lab-a.ini lab-a.txt | grep -q "^[^,]*,2,'-2+3 Freezer," || fail "the report's name cell"
"$viewer" --csv --names --site lab-a.ini lab-a.txt | head -n 1 | grep -qF "time,\"Fridge\",\"'-2+3 Freezer\"" ||
    fail "the CSV header: $("$viewer" --csv --names --site lab-a.ini lab-a.txt | head -n 1)"

# --- 10: what -o may not replace -------------------------------------------------------
touch "$journal.head" "$XDG_STATE_HOME/Kestrin-3/lab-a.remote"
ln "$XDG_CONFIG_HOME/Kestrin-3/journal.key" key-link
before=$(sha256sum <"$XDG_CONFIG_HOME/Kestrin-3/journal.key")
for out in "$XDG_CONFIG_HOME/Kestrin-3/journal.key" key-link "$XDG_STATE_HOME/Kestrin-3/lab-r.journal" \
    "$journal.head" "$XDG_STATE_HOME/Kestrin-3/lab-a.remote"; do
    "$viewer" --report csv --site lab-a.ini lab-a.txt -o "$out" 2>out.err
    exited_saying 2 $? out.err " itself" "-o $out"
done
[[ $(sha256sum <"$XDG_CONFIG_HOME/Kestrin-3/journal.key") == "$before" ]] || fail "the key was replaced"

((failures == 0)) && echo "all held (${TZ:-}, ${LC_ALL:-})"
exit $((failures > 0))
