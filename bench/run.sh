#!/usr/bin/env bash
# make bench: the figures docs/benchmarks.md reports. Each runs against the gateway
# simulator as a separate process, so only the logger's own work is counted.
set -euo pipefail
build=${1:-build}
only=${2:-}   # "logview", "bridge", "alarms", "report", "remotewrite", "backfill" or "fiftysites": only the log viewer's, the bridge's, the alarms', the reports', remote write's, the bridge's backfill or the fifty sites' figures
bench="$build/bench/kestrin_bench"
sim="$build/tools/gateway-sim/onewire-gateway-sim"
port=${BENCH_PORT:-18031}

start_sim() { # [conversion-ms]; without it, the DS18B20's own 750 ms at 12 bits
  "$sim" --port "$port" ${1:+--conversion-ms "$1"} >/dev/null &
  sim_pid=$!
  for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && return; sleep 0.1; done
  echo "simulator did not start" >&2; exit 1
}
stop_sim() { [[ -n $sim_pid ]] || return 0; kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; }
sim_pid=
trap stop_sim EXIT

logger_figures() {
  echo "== throughput (simulator without conversion delay, 20000 reads, painting on an X display)"
  start_sim 0
  if command -v xvfb-run >/dev/null; then
    QT_QPA_PLATFORM=xcb xvfb-run -a -s '-screen 0 1280x1024x24' "$bench" throughput "127.0.0.1:$port" 20000
  else
    "$bench" throughput "127.0.0.1:$port" 20000
  fi
  echo "== memory (200000 reads, logging on)"
  "$bench" memory "127.0.0.1:$port" 200000 50000 200000
  if [[ "${SOAK:-0}" == 1 ]]; then
    echo "== soak: 1,000,000 reads, logging on (about 24 hours of real reads, compressed)"
    "$bench" memory "127.0.0.1:$port" 1000000 50000 100000 250000 500000 750000 1000000
  fi
  stop_sim

  echo "== record step (10000 records to $build)"
  "$bench" record "$build" 10000

  echo "== worst page freeze over the adversarial pages (best of 3 per page)"
  "$bench" pagefreeze 127.0.0.1 3

  echo "== CPU at the real 750 ms conversion time (30 s)"
  start_sim
  "$bench" cpu "127.0.0.1:$port" 30
  stop_sim
}
# The CPU a bridge takes in 66 s at the logger's pace: a record every 8.25 s
# (the caller's append), a scrape of /metrics every 15 s. PID PORT
cpu_at_real_pace() {
  local hz t0 t1 i
  hz=$(getconf CLK_TCK)
  t0=$(awk '{ print $14 + $15 }' "/proc/$1/stat")
  for i in $(seq 8); do
    sleep 8.25
    append "21.$i"
    ((i % 2 == 0)) && curl -s "http://127.0.0.1:$2/metrics" >/dev/null
  done
  t1=$(awk '{ print $14 + $15 }' "/proc/$1/stat")
  awk -v t="$((t1 - t0))" -v hz="$hz" 'BEGIN { printf "%.3f %% of a core (%.2f s of CPU in 66 s)\n", t / hz / 66 * 100, t / hz }'
}
# kestrin-bridge doing all of its work: following, alarms on every sensor,
# publishing to a local mosquitto, /metrics scraped.
bridge_figures() {
  local bridge="$build/src/bridge/kestrin-bridge" bb="$build/bench/bridge_bench" lvbench="$build/bench/logview_bench"
  local work mport qport bpid mpid spid
  work=$(mktemp -d)
  export LC_ALL=C.UTF-8
  mport=$((port + 1))
  qport=$((port + 2))
  printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n%s\n' "$qport" \
    "$( (($(id -u) == 0)) && echo 'user root')" >"$work/mosquitto.conf"
  mosquitto -c "$work/mosquitto.conf" >/dev/null 2>&1 &
  mpid=$!
  {
    printf '[gateway]\nhost = 127.0.0.1:8031\n[bridge]\nsite = bench\nlisten = 127.0.0.1:%s\nmqtt = mqtt://127.0.0.1:%s\n' "$mport" "$qport"
    local n=1 rom
    for rom in 9C000000B4A89828 06000000A4EC7428 B900000027CA8F28 E6000000B4E6AC28 6E00000027CD1E28 40000000B491CF28 \
      A1000000180B0528 47000000A4F3AD28 88000000B4A59328 EC00000027A23328 EE000000B4913B28; do
      printf '[sensor.%d]\nrom = %s\nlow = 5\nhigh = 35\n' "$n" "$rom"
      n=$((n + 1))
    done
  } >"$work/site.ini"
  export QT_QPA_PLATFORM=offscreen
  "$lvbench" make-log "$work/records.txt" 1000 >/dev/null
  local last
  last=$(tail -n1 "$work/records.txt")
  last=${last%$'\r'}
  # A record like the last, stamped now, with sensor 1 reading $1.
  append() { printf '%s, %s , %s\r\n' "$(LC_TIME=C date '+%-d %b %Y %H:%M:%S')" "$(printf ' %-12s' "$1 ")" "${last#*, * , }" >>"$work/records.txt"; }
  "$bridge" --site "$work/site.ini" "$work/records.txt" 2>"$work/bridge.err" &
  bpid=$!
  for _ in $(seq 50); do grep -q 'MQTT: connected' "$work/bridge.err" && break; sleep 0.1; done
  # Every appended line must be a record, or the figures measure the wrong work.
  skipped() { curl -s "http://127.0.0.1:$mport/metrics" | sed -n 's/^kestrin_lines_skipped_total{site="bench"} //p'; }

  echo "== bridge: a record appended -> its MQTT message at the broker (100 records)"
  mosquitto_sub -p "$qport" -t kestrin/bench/sensor/1/temperature -F '%U %p' >"$work/sub.out" &
  spid=$!
  sleep 0.5
  local i v
  for i in $(seq 100); do
    v=$(awk -v i="$i" 'BEGIN { printf "%.4f", 20 + i * 0.0625 }' | sed -e 's/0*$//' -e 's/\.$//')
    echo "$(date +%s.%N) $v" >>"$work/appended"
    append "$v"
    sleep 0.3
  done
  sleep 1
  kill "$spid"
  awk 'NR == FNR { sent[$2] = $1; next } ($2 in sent) && !($2 in seen) { seen[$2] = 1; print ($1 - sent[$2]) * 1000 }' \
    "$work/appended" "$work/sub.out" | sort -n |
    awk '{ v[NR] = $1 } END { printf "%d messages, median %.1f ms, worst %.1f ms\n", NR, v[int((NR + 1) / 2)], v[NR] }'

  echo "== bridge: /metrics under 50 scrapes a second (10 s, a new connection each)"
  "$bb" scrape "$mport" 10 50

  echo "== bridge: CPU following at the real pace (a record every 8.25 s for 66 s, a scrape every 15 s)"
  cpu_at_real_pace "$bpid" "$mport"
  echo "lines skipped: $(skipped)"
  echo "== bridge: resident memory"
  grep -E 'VmRSS|VmHWM' "/proc/$bpid/status" | tr -s ' \t' ' '
  kill "$bpid" "$mpid"
  wait "$bpid" "$mpid" 2>/dev/null

  echo "== bridge: start on a 4,000,000-record log until /metrics serves its last record"
  "$lvbench" make-log "$work/big.txt" 4000000 >/dev/null
  ls -l "$work/big.txt" | awk '{ printf "%d bytes\n", $5 }'
  local want start
  want=$(date -d "$(tail -n1 "$work/big.txt" | cut -d, -f1)" +%s)
  sed -i -e '/^mqtt = /d' "$work/site.ini"
  start=$(date +%s.%N)
  "$bridge" --site "$work/site.ini" "$work/big.txt" 2>"$work/big.err" &
  bpid=$!
  until curl -s "http://127.0.0.1:$mport/metrics" | grep -qx "kestrin_last_record_timestamp_seconds{site=\"bench\"} $want" &&
    curl -s "http://127.0.0.1:$mport/metrics" | grep -qx 'kestrin_log_caught_up{site="bench"} 1'; do
    sleep 0.05
  done
  awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.2f s\n", e - s }'
  grep -E 'VmHWM' "/proc/$bpid/status" | tr -s ' \t' ' '
  kill "$bpid"
  wait "$bpid" 2>/dev/null
  rm -rf "$work"
}
# Alarms that people answer, against a real SMTP server (aiosmtpd under Debian's
# own Python): a record over the limit -> the raise mail accepted by the server;
# `kestrin-bridge ack` -> its journal line on disk and the metric changed; the
# CPU while following at the real pace with e-mail configured; a start on a
# journal of 100,000 events with the 4,000,000-record log.
alarms_figures() {
  local bridge="$build/src/bridge/kestrin-bridge" lvbench="$build/bench/logview_bench" sb="$build/bench/seal_bench"
  local work sport mport bpid spid i n t0 t1 last journal
  work=$(mktemp -d)
  export LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/run XDG_STATE_HOME=$work/state XDG_CONFIG_HOME=$work/config
  mkdir -m 700 "$work/run"
  mkdir "$work/mail"
  journal=$work/state/Kestrin-3/bench.journal
  sport=$((port + 5))
  mport=$((port + 6))
  /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/../tests/smtp_server.py" "$work/mail" --port "$sport" >/dev/null 2>&1 &
  spid=$!
  bpid=
  trap 'kill ${spid:-} ${bpid:-} 2>/dev/null; stop_sim' EXIT
  for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$sport") 2>/dev/null && break; sleep 0.1; done
  site() { # HIGH
    printf '[gateway]\nhost = 127.0.0.1:8031\n[bridge]\nsite = bench\nlisten = 127.0.0.1:%s\nrenotify = 30\n' "$mport"
    printf 'smtp = smtp://127.0.0.1:%s\nsmtp_from = kestrin@bench.example\nemail = alice@bench.example\n' "$sport"
    printf '[sensor.1]\nrom = 9C000000B4A89828\nname = Freezer 2\nhigh = %s\ndelay = 1\n' "$1"
  }
  site 35 >"$work/site.ini"
  "$lvbench" make-log "$work/records.txt" 1000 >/dev/null
  last=$(tail -n1 "$work/records.txt")
  last=${last%$'\r'}
  append() { printf '%s, %s , %s\r\n' "$(LC_TIME=C date '+%-d %b %Y %H:%M:%S')" "$(printf ' %-12s' "$1 ")" "${last#*, * , }" >>"$work/records.txt"; }
  metric() { curl -s "http://127.0.0.1:$mport/metrics" | grep -qxF -- "$1"; }
  acked='kestrin_alarm_acknowledged{site="bench",sensor="1",rom="9C000000B4A89828",name="Freezer 2",kind="high"}'
  "$bridge" --site "$work/site.ini" "$work/records.txt" 2>"$work/bridge.err" &
  bpid=$!
  until metric 'kestrin_log_caught_up{site="bench"} 1'; do sleep 0.05; done
  # The log's records are old: a stale alarm is raised at the start, and
  # cleared by a record of now, each with its mail.
  append 20
  until metric 'kestrin_alarm_active{site="bench",kind="stale"} 0'; do sleep 0.05; done
  sleep 2

  echo "== alarms: a record over the limit -> the mail accepted by the SMTP server; ack -> journal line and metric (20 alarms)"
  : >"$work/mail.ms"
  : >"$work/ack.ms"
  for i in $(seq 20); do
    n=$(ls "$work/mail" | grep -c '\.json$' || true)
    t0=$(date +%s.%N)
    append 40
    until grep -qs 'HIGH alarm raised' "$work/mail/$((n + 1)).json"; do sleep 0.005; done
    awk -v a="$(stat -c %.9Y "$work/mail/$((n + 1)).json")" -v b="$t0" 'BEGIN { print (a - b) * 1000 }' >>"$work/mail.ms"
    t0=$(date +%s.%N)
    "$bridge" ack --site "$work/site.ini" 1:high --comment "bench $i: door closed" >/dev/null
    until (($(grep -c '"event":"acknowledged"' "$journal") == i)) && metric "$acked 1"; do :; done
    t1=$(date +%s.%N)
    awk -v a="$t1" -v b="$t0" 'BEGIN { print (a - b) * 1000 }' >>"$work/ack.ms"
    append 20
    until grep -qs 'HIGH alarm cleared' "$work/mail/$((n + 2)).json"; do sleep 0.01; done
    sleep 1 # the next raise in a second of its own
  done
  summary() { sort -n "$1" | awk -v what="$2" '{ v[NR] = $1 } END { printf "%s: %d, median %.1f ms, worst %.1f ms\n", what, NR, v[int((NR + 1) / 2)], v[NR] }'; }
  summary "$work/mail.ms" "raise mails"
  summary "$work/ack.ms" "acknowledgements"

  echo "== alarms: CPU following at the real pace with e-mail configured (a record every 8.25 s for 66 s)"
  cpu_at_real_pace "$bpid" "$mport"
  kill "$bpid"
  wait "$bpid" 2>/dev/null || true

  echo "== alarms: start on a journal of 100,000 events with the 4,000,000-record log"
  rm -f "$journal"
  "$sb" --history 100000 "$journal"
  "$lvbench" make-log "$work/big.txt" 4000000 >/dev/null
  site 10 >"$work/site.ini" # every record is over it: the alarm is open at the log's end
  "$bridge" --site "$work/site.ini" "$work/big.txt" 2>"$work/big.err" &
  bpid=$!
  until metric 'kestrin_log_caught_up{site="bench"} 1'; do sleep 0.1; done
  until "$bridge" alarms --site "$work/site.ini" 2>/dev/null | grep -q '1:high'; do sleep 0.1; done
  "$bridge" ack --site "$work/site.ini" 1:high --comment "moved the samples to freezer 3" >/dev/null
  "$bridge" alarms --site "$work/site.ini" >"$work/before"
  kill "$bpid"
  wait "$bpid" 2>/dev/null || true
  wc -l <"$journal" | awk '{ printf "%d events in the journal\n", $1 }'
  t0=$(date +%s.%N)
  "$bridge" --site "$work/site.ini" "$work/big.txt" 2>"$work/big.err" &
  bpid=$!
  until metric 'kestrin_log_caught_up{site="bench"} 1' && "$bridge" alarms --site "$work/site.ini" >"$work/after" 2>/dev/null; do
    sleep 0.05
  done
  awk -v s="$t0" -v e="$(date +%s.%N)" 'BEGIN { printf "%.2f s to caught up and answering\n", e - s }'
  grep -E 'VmHWM' "/proc/$bpid/status" | tr -s ' \t' ' '
  if cmp -s "$work/before" "$work/after"; then
    echo "the open alarms after the restart are those before it: $(tr '\n' ' ' <"$work/after")"
  else
    echo "DIFFERENT open alarms after the restart:"; diff "$work/before" "$work/after" || true
  fi
  kill "$bpid" "$spid"
  wait "$bpid" "$spid" 2>/dev/null || true
  trap stop_sim EXIT
  rm -rf "$work"
}

# Remote write of a year's records (4,000,000 of 11 readings) into a
# VictoriaMetrics of its own, on this machine beside it, as fast as it takes them.
remotewrite_figures() {
  local work vport vpid
  work=$(mktemp -d)
  vport=$((port + 3))
  start_victoria "$vport" "$work/vm"
  echo "== remote write: 4,000,000 records x 11 sensors into VictoriaMetrics, batches of 10,000 samples"
  /usr/bin/time -f "writer: %e s, %U s user + %S s system CPU, peak resident %M KiB" \
    "$build/bench/remotewrite_bench" "http://127.0.0.1:$vport/api/v1/write" 4000000
  echo "stored: $(stored_samples "$vport" 400) samples," \
    "VictoriaMetrics peak resident $(grep VmHWM "/proc/$vpid/status" | tr -s ' \t' ' ' | cut -d' ' -f2-)"
  kill "$vpid"
  wait "$vpid" 2>/dev/null || true
  rm -rf "$work"
}
# A site file of 11 sensors whose bridge sends to a VictoriaMetrics on PORT
# and serves no metrics: remote_write_site SITE PORT.
remote_write_site() {
  local rom n=1
  printf '[gateway]\nhost = 127.0.0.1:8031\n[bridge]\nsite = %s\nlisten = off\n' "$1"
  printf 'remote_write = http://127.0.0.1:%s/api/v1/write\n' "$2"
  for rom in 9C000000B4A89828 06000000A4EC7428 B900000027CA8F28 E6000000B4E6AC28 6E00000027CD1E28 40000000B491CF28 \
    A1000000180B0528 47000000A4F3AD28 88000000B4A59328 EC00000027A23328 EE000000B4913B28; do
    printf '[sensor.%d]\nrom = %s\nname = Fridge %d\n' "$n" "$rom" "$n"
    n=$((n + 1))
  done
}
start_victoria() { # PORT FOLDER; sets vpid
  victoria-metrics -httpListenAddr="127.0.0.1:$1" -storageDataPath="$2" -retentionPeriod=100y \
    -search.latencyOffset=0 -loggerLevel=ERROR >/dev/null 2>&1 &
  vpid=$!
  for _ in $(seq 100); do curl -sf "http://127.0.0.1:$1/health" >/dev/null && return; sleep 0.1; done
  echo "VictoriaMetrics did not start" >&2; exit 1
}
stored_samples() { # PORT DAYS
  curl -s "http://127.0.0.1:$1/internal/force_flush" >/dev/null
  curl -s "http://127.0.0.1:$1/api/v1/query" --data-urlencode "query=sum(count_over_time(kestrin_temperature_celsius[$2d]))" |
    sed -n 's/.*"value":\[[0-9.]*,"\([0-9]*\)"\].*/\1/p'
}
# The real kestrin-bridge sending a year's log (4,000,000 records of 11
# readings) to a VictoriaMetrics of its own beside it, from an empty position:
# the time until the position file names the log's end, and its peak memory.
backfill_figures() {
  local work vport vpid bpid start size
  work=$(mktemp -d)
  vport=$((port + 4))
  export LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen XDG_STATE_HOME="$work/state"
  # Ending before today: a store takes no samples from days ahead.
  "$build/bench/logview_bench" make-log "$work/big.txt" 4000000 "$(date -d '400 days ago' +%F)" >/dev/null
  size=$(stat -c %s "$work/big.txt")
  remote_write_site bench "$vport" >"$work/site.ini"
  start_victoria "$vport" "$work/vm"
  echo "== bridge backfill: $size bytes, 4,000,000 records x 11 sensors into VictoriaMetrics"
  start=$(date +%s.%N)
  "$build/src/bridge/kestrin-bridge" --site "$work/site.ini" "$work/big.txt" 2>"$work/bridge.err" &
  bpid=$!
  until [[ "$(sed -n 's/^offset //p' "$work/state/Kestrin-3/bench.remote" 2>/dev/null)" == "$size" ]]; do
    kill -0 "$bpid" 2>/dev/null || { cat "$work/bridge.err" >&2; break; }
    sleep 0.2
  done
  awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f s, %.0f samples/s\n", e - s, 44000000 / (e - s) }'
  echo "bridge: $(grep VmHWM "/proc/$bpid/status" | tr -s ' \t' ' '), CPU $(awk -v hz="$(getconf CLK_TCK)" \
    '{ printf "%.1f s user + %.1f s system", $14 / hz, $15 / hz }' "/proc/$bpid/stat")"
  kill "$bpid"
  wait "$bpid" 2>/dev/null || true
  echo "stored: $(stored_samples "$vport" 500) samples"
  kill "$vpid"
  wait "$vpid" 2>/dev/null || true
  rm -rf "$work"
}
# Fifty sites, one store: 50 bridges, each with its own log of a day's
# records (10,473 of 11 readings, a record every 8.25 s), all sending to one
# VictoriaMetrics at once from an empty position; the time until every
# position file names its log's end, and each bridge's peak memory.
fiftysites_figures() {
  local work vport vpid start i pids=() done_all sizes=() peak
  work=$(mktemp -d)
  vport=$((port + 5))
  export LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen XDG_STATE_HOME="$work/state"
  start_victoria "$vport" "$work/vm"
  "$build/bench/logview_bench" make-log "$work/day.txt" 10473 "$(date -d '2 days ago' +%F)" >/dev/null
  for i in $(seq -w 1 50); do
    cp "$work/day.txt" "$work/lab-$i.txt"
    remote_write_site "lab-$i" "$vport" >"$work/lab-$i.ini"
  done
  local size
  size=$(stat -c %s "$work/day.txt")
  echo "== fifty sites: 50 bridges, 10,473 records x 11 sensors each, into one VictoriaMetrics"
  start=$(date +%s.%N)
  for i in $(seq -w 1 50); do
    "$build/src/bridge/kestrin-bridge" --site "$work/lab-$i.ini" "$work/lab-$i.txt" 2>"$work/lab-$i.err" &
    pids+=($!)
  done
  for _ in $(seq 6000); do
    done_all=1
    for i in $(seq -w 1 50); do
      [[ "$(sed -n 's/^offset //p' "$work/state/Kestrin-3/lab-$i.remote" 2>/dev/null)" == "$size" ]] || { done_all=0; break; }
    done
    ((done_all)) && break
    sleep 0.1
  done
  awk -v s="$start" -v e="$(date +%s.%N)" -v ok="$done_all" \
    'BEGIN { printf "%s in %.1f s, %.0f samples/s\n", ok ? "all caught up" : "NOT all caught up", e - s, 50 * 10473 * 11 / (e - s) }'
  for pid in "${pids[@]}"; do sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$pid/status"; done | sort -n |
    awk '{ a[NR] = $1 } END { printf "bridges peak resident: median %d KiB, largest %d KiB\n", a[int((NR + 1) / 2)], a[NR] }'
  kill "${pids[@]}" 2>/dev/null || true
  wait "${pids[@]}" 2>/dev/null || true
  echo "stored: $(stored_samples "$vport" 10) samples of $((50 * 10473 * 11))"
  kill "$vpid"
  wait "$vpid" 2>/dev/null || true
  rm -rf "$work"
}
[[ $only == fiftysites ]] && { fiftysites_figures; exit 0; }
[[ $only == remotewrite ]] && { remotewrite_figures; exit 0; }
[[ $only == backfill ]] && { backfill_figures; exit 0; }
[[ $only == bridge ]] && { bridge_figures; exit 0; }
[[ $only == alarms ]] && { alarms_figures; exit 0; }
[[ -n $only ]] || logger_figures

lvbench="$build/bench/logview_bench"
viewer="$build/src/logview/kestrin-logview"
export QT_QPA_PLATFORM=offscreen

# kestrin-logview --report on a year of records, each run the whole program:
# reading the log, the figures, the SHA-256 of the file, the pages.
report_figures() {
  echo "== reports: a log of 4,000,000 records at the real pace (a year)"
  local log="$build/bench-report.log"
  "$lvbench" make-log "$log" 4000000
  ls -l "$log" | awk '{ printf "%d bytes\n", $5 }'
  # Every sensor with limits its daily swing crosses: excursions to find and list.
  local site="$build/bench-report-site.ini" n=0 rom
  printf '[gateway]\nhost = 127.0.0.1:%s\n[bridge]\nsite = bench\n' "$port" >"$site"
  for rom in 9C000000B4A89828 06000000A4EC7428 B900000027CA8F28 E6000000B4E6AC28 6E00000027CD1E28 \
             40000000B491CF28 A1000000180B0528 47000000A4F3AD28 88000000B4A59328 EC00000027A23328 EE000000B4913B28; do
    n=$((n + 1))
    printf '[sensor.%d]\nrom = %s\nname = Fridge %d\nlow = %d\nhigh = %d\n' "$n" "$rom" "$n" $((16 + n / 3)) $((21 + n / 3)) >>"$site"
  done
  /usr/bin/time -f "--report csv --period day: %e s, peak resident %M KiB" \
    "$viewer" --report csv --period day --site "$site" "$log" -o "$build/bench-report.csv"
  echo "$(($(wc -l <"$build/bench-report.csv") - 1)) rows"
  /usr/bin/time -f "--report pdf --period month, all 11 sensors: %e s, peak resident %M KiB" \
    "$viewer" --report pdf --period month --site "$site" "$log" -o "$build/bench-report.pdf"
  command -v pdfinfo >/dev/null && pdfinfo "$build/bench-report.pdf" | awk '/^Pages:/ { print $2 " pages" }'
  # Sealed hourly into a journal as the bridge seals a log it finds unsealed,
  # then --verify: the chain, 9,160 signatures and every seal's bytes.
  local journal="$build/bench-verify.journal"
  rm -f "$journal"
  XDG_CONFIG_HOME="$build/bench-verify-config" "$build/bench/seal_bench" "$log" "$journal" 60
  for _ in 1 2 3; do
    /usr/bin/time -f "--verify: %e s (%U s user, %S s system), peak resident %M KiB" \
      "$viewer" --verify "$log" --journal "$journal" | head -n1
  done
  # The PDF again, its footer now checking the seals beside the SHA-256.
  /usr/bin/time -f "--report pdf --period month with the journal's seals checked: %e s, peak resident %M KiB" \
    "$viewer" --report pdf --period month --site "$site" --journal "$journal" "$log" -o "$build/bench-report.pdf"
  pdftotext -l 1 "$build/bench-report.pdf" - | grep -m1 -E 'Sealed and verified|NOT VERIFIED'
  rm -rf "$log" "$site" "$journal" "$build/bench-verify-config" "$build/bench-report.csv" "$build/bench-report.pdf"
}
if [[ $only == report ]]; then
  report_figures
  exit 0
fi

# The viewer on logs of 1,000,000 records (95 days at the real pace) and of
# 4,000,000 (a year): export, the window's chart, zoom and pan, following.
viewer_figures() { # RECORDS
  local records=$1 biglog="$build/bench-logview-$1.log"
  echo "== log viewer: a log of $records records at the real pace"
  "$lvbench" make-log "$biglog" "$records"
  ls -l "$biglog" | awk '{ printf "%d bytes\n", $5 }'
  # Twice: the first run also brings the file into the page cache.
  for _ in 1 2; do
    /usr/bin/time -f "--csv: %e s, peak resident %M KiB" "$viewer" --csv "$biglog" -o "$build/bench-logview.csv"
  done
  rm -f "$build/bench-logview.csv"
  "$lvbench" window "$biglog"
  echo "-- the same with a screen reader listening"
  "$lvbench" window "$biglog" --reader
  # One record every 8.25 s, as the logger writes them, for a minute.
  local last
  last=$(tail -n1 "$biglog")
  ( for _ in $(seq 8); do sleep 8.25; printf '%s\n' "$last" >>"$biglog"; done ) &
  local appender=$!
  "$lvbench" follow "$biglog" 66
  wait "$appender"
  rm -f "$biglog"
}
viewer_figures 1000000
viewer_figures 4000000
[[ -n $only ]] || bridge_figures
[[ -n $only ]] || alarms_figures
[[ -n $only ]] || report_figures
[[ -n $only ]] || remotewrite_figures
[[ -n $only ]] || backfill_figures
