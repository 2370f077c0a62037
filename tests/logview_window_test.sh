#!/usr/bin/env bash
# The real kestrin-logview window under Xvfb with openbox, on one followed
# file that is changed under it: truncated, replaced by a text that is no
# log, by a log of fewer readings, then by a log of eleven again; and a file
# opened through File > Open that is empty. Between the steps the window is
# resized, zoomed with the wheel and reset with Home. It must keep running,
# and its title and chart must show the file as it is now: a screenshot
# tells which sensors' colours are drawn in the plot. Then a log of the
# night summer time ends in New York (the test's zone), with two outages
# around a lone record: no line crosses a gap, the lone record shows,
# pointing into a gap tells its ends (read over AT-SPI), the cursor's
# readout tells the two 1 AMs apart; and a log of one record shows it.
#
# Usage: logview_window_test.sh KESTRIN_LOGVIEW [SCREENSHOT_DIR]
set -u

viewer=${1:?path of kestrin-logview}
keep=${2:-}
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/gui_driver.sh"
gui_init import convert python3
start_xvfb
start_wm
start_accessibility
reader() { "${atspi[@]}" "$1" --app kestrin-logview "${@:2}"; }

export LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8
log=$work/records.txt
makelog() { python3 "$here/makelog.py" "$@"; }
# Replaced as the logger's own files never are, but users' files are: a new
# file renamed over the old one.
replace_with() { mv "$1" "$log"; }

makelog "$log" 3000 11
mkdir -p "$work/home"
HOME=$work/home XDG_CONFIG_HOME=$work/home QT_QPA_PLATFORM=xcb "$viewer" "$log" >"$work/viewer.out" 2>&1 &
viewer_pid=$!
pids+=("$viewer_pid")
window=
find_viewer() {
    window=$(xdotool search --onlyvisible --pid "$viewer_pid" --name 'Kestrin-3 Log Viewer' 2>/dev/null | head -n1)
    [[ -n $window ]]
}
wait_for 10 find_viewer || { fail "no viewer window"; cat "$work/viewer.out" >&2; exit 1; }

title() { xdotool getwindowname "$window" 2>/dev/null; }
shows() { [[ $(title) == *"$1"* ]]; }
alive() { kill -0 "$viewer_pid" 2>/dev/null; }

colours=(2748e6 ec3529 39953e 961935 6477d9 573451 d22da0 436753 7f6100 088dba 1a0561)
# How many of the eleven line colours the plot shows (left of the legend).
lines_drawn() {
    local shot=$work/shot.png
    import -window root "$shot"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    convert "$shot" -crop "$((WIDTH * 80 / 100))x$((HEIGHT * 55 / 100))+$X+$((Y + 60))" -depth 8 txt:- |
        awk -v list="${colours[*]}" 'BEGIN { n = split(toupper(list), c, " "); for (i = 1; i <= n; ++i) want["#" c[i]] = i }
            NR > 1 { k = substr($3, 1, 7); if (k in want) ++seen[want[k]] }
            END { lines = 0; for (i = 1; i <= n; ++i) if (seen[i] >= 150) ++lines; print lines }'
}
snapshot() { [[ -n $keep ]] && mkdir -p "$keep" && cp "$work/shot.png" "$keep/$1.png"; }

# Resizes, zooms in and out around the chart's middle, and presses Home.
shake() {
    local what=$1 size
    for size in "900 600" "1200 850"; do
        xdotool windowsize --sync "$window" $size 2>/dev/null || xdotool windowsize "$window" $size
        sleep 0.3
        alive || { fail "$what: the viewer ended after a resize to $size"; return 1; }
    done
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove --window "$window" $((WIDTH / 3)) $((HEIGHT / 4))
    xdotool click --repeat 4 --delay 60 4
    xdotool click --repeat 2 --delay 60 5
    sleep 0.2
    xdotool windowactivate --sync "$window" 2>/dev/null
    xdotool key --window "$window" Home
    sleep 0.5
    alive || { fail "$what: the viewer ended after zoom and Home"; return 1; }
}

# Checks the title's count and the number of lines the plot shows.
expect() {
    local what=$1 count=$2 want=$3 got
    wait_for 10 shows "($count records)" || fail "$what: the title reads '$(title)', not ($count records)"
    sleep 0.6
    got=$(lines_drawn)
    snapshot "$what"
    [[ $got == "$want" ]] || fail "$what: the plot shows $got of the line colours, not $want"
    echo "$what: '$(title)', $got lines"
}

expect "first log" 3,000 11
shake "first log" || exit 1
expect "first log, after zoom and Home" 3,000 11

: >"$log"
expect "truncated" 0 0
shake "truncated" || exit 1
expect "truncated, after zoom and Home" 0 0

printf 'Dear diary,\r\nno records today.\r\n' >"$work/prose.txt"
replace_with "$work/prose.txt"
expect "not a log" 0 0
shake "not a log" || exit 1

makelog "$work/four.txt" 1200 4 "2026-12-09 08:00:00"
replace_with "$work/four.txt"
expect "four readings" 1,200 4
shake "four readings" || exit 1
expect "four readings, after zoom and Home" 1,200 4

makelog "$work/eleven.txt" 2000 11 "2026-12-10 08:00:00"
replace_with "$work/eleven.txt"
expect "eleven again" 2,000 11
shake "eleven again" || exit 1

# Logging from 00:30 EDT on 1 November, every minute through both 1 AMs to
# 1:59 EST, then stopped for 3.5 hours, one record, stopped for 2 hours.
makelog --zone America/New_York --pause 149:12600 --pause 150:7200 "$work/outages.txt" 240 2 "2026-11-01 00:30:00" 60
replace_with "$work/outages.txt"
expect "outages" 240 2
# Per column of the plot: the gaps' grey shade and the two lines' pixels,
# those of the flat runs' bars along the bottom (the last 14 rows of the
# tallest block of shaded rows) left out.
plot_columns() {
    eval "$(xdotool getwindowgeometry --shell "$window")"
    convert "$work/shot.png" -crop "$((WIDTH * 80 / 100))x$((HEIGHT * 55 / 100))+$X+$((Y + 60))" -depth 8 txt:- |
        awk -F'[,: ]+' -v a="#${colours[0]}" -v b="#${colours[1]}" 'NR > 1 {
                ++rows[$1]; if ($1 > last) last = $1; if ($2 > height) height = $2
                if (toupper($0) ~ toupper(a) || toupper($0) ~ toupper(b)) ++line[$1 "," $2]
                else if ($0 ~ /#(EBEBEB|D2D2D2)/) { ++shade[$1]; ++shadedRow[$2] } }
            END { for (y = 0; y <= height; ++y) {
                      if (shadedRow[y] <= 100) continue
                      # The grid crosses a gap in rows of its own.
                      if (y - seen > 3) start = y
                      seen = y
                      if (y - start > tallest) { tallest = y - start; bottom = y } }
                  for (p in line) { split(p, xy, ","); if (!bottom || xy[2] + 0 < bottom - 14) ++lines[xy[1] + 0] }
                  for (x = 0; x <= last; ++x) print x, shade[x] + 0, lines[x] + 0, rows[x] }'
}
plot_columns >"$work/columns"; [[ -n $keep ]] && cp "$work/columns" "$keep/columns"
# The gaps: the widest run of columns mostly shaded, the grid's aside.
read -r gap_from gap_to < <(awk '$2 * 2 <= $4 { next }
    { if ($1 - seen > 3) s = $1; seen = $1; if ($1 - s > best) { best = $1 - s; bs = s; be = $1 } }
    END { print bs + 0, be + 0 }' "$work/columns")
((gap_to - gap_from > 100)) || fail "outages: no shaded gaps in the plot (columns $gap_from-$gap_to)"
# Inside them, the line only at the lone record's mark: one cluster of
# columns, narrow, and at least a few pixels.
read -r clusters widest marked < <(awk -v f=$((gap_from + 2)) -v t=$((gap_to - 2)) '$1 >= f && $1 <= t {
        if ($3 > 0) { if (!on) { ++n; s = $1 } on = 1; w = $1 - s + 1; if (w > widest) widest = w; total += $3 }
        else on = 0 }
    END { print n + 0, widest + 0, total + 0 }' "$work/columns")
((clusters == 1 && widest <= 9 && marked >= 20)) ||
    fail "outages: inside the gaps the lines show in $clusters places, the widest $widest columns, $marked pixels; one mark was wanted (gaps at columns $gap_from-$gap_to)"
# The pointer in the first gap, a fifth of the way in.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + gap_from + (gap_to - gap_from) / 5)) $((Y + 60 + HEIGHT * 55 / 200))
# A dump takes a while: tried a few times, not for seconds on end.
tries() {
    local n
    for n in 1 2 3 4; do "$@" && return 0; sleep 0.3; done
    return 1
}
readout() { reader dump | grep -P '^ *label\t' | cut -f2 | grep -F "$1"; }
tries readout "No records from 11/1/2026 1:59:00 AM EST to 11/1/2026 5:30:00 AM" >/dev/null ||
    fail "outages: pointing into the gap reads [$(reader dump | grep -P '^ *label\t' | cut -f2 | grep -F 2026)]"
# The cursor from the lone record back into the repeated hour: Right
# starts at the record nearest the middle, Left steps one record, Ctrl+Left
# a tenth of the view.
xdotool mousemove --window "$window" 5 5
xdotool windowactivate --sync "$window" 2>/dev/null
chart_name() { reader dump | grep -P '^ *chart\t' | cut -f2; }
names_at() { [[ $(chart_name) == "Temperature chart: $1"* ]]; }
for step in "Right|11/1/2026 5:30:00 AM   1: " "Left|11/1/2026 1:59:00 AM EST   1: " \
    "ctrl+Left|11/1/2026 1:02:00 AM EST   1: " "ctrl+Left|11/1/2026 1:05:00 AM EDT   1: "; do
    xdotool key --window "$window" "${step%%|*}"
    tries names_at "${step#*|}" || fail "outages: after ${step%%|*} the chart is named [$(chart_name)]"
done
import -window root "$work/shot.png"
snapshot "outages, the cursor in the repeated hour"

# One record: a mark for each sensor.
makelog "$work/one.txt" 1 2 "2026-11-01 01:10:00"
replace_with "$work/one.txt"
wait_for 10 shows "(1 records)" || fail "one record: the title reads '$(title)'"
sleep 0.6
marks() {
    lines_drawn >/dev/null
    plot_columns | awk '{ n += $3 } END { exit !(n >= 40) }'
}
tries marks || fail "one record: $(plot_columns | awk '{ n += $3 } END { print n + 0 }') pixels of the lines in the plot"
snapshot "one record"

# File > Open of an empty file, then a resize.
: >"$work/empty.txt"
xdotool windowactivate --sync "$window" 2>/dev/null
xdotool key --window "$window" ctrl+o
dialog=
find_dialog() {
    dialog=$(xdotool search --onlyvisible --pid "$viewer_pid" 2>/dev/null | grep -vx "$window" | head -n1)
    [[ -n $dialog ]]
}
if wait_for 5 find_dialog; then
    xdotool windowactivate --sync "$dialog" 2>/dev/null
    sleep 0.3
    xdotool key ctrl+a
    xdotool type --delay 5 "$work/empty.txt"
    xdotool key Return
    wait_for 10 shows "empty.txt" || fail "File > Open: the title reads '$(title)'"
    expect "opened empty" 0 0
    shake "opened empty" || exit 1
else
    fail "File > Open showed no dialog"
fi

alive || fail "the viewer is gone"
((failures == 0)) || { cat "$work/viewer.out" >&2; exit 1; }
echo "PASS"
