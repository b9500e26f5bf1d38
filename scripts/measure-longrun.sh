#!/usr/bin/env bash
# Measures the real program on a month-long test of twelve channels under a
# virtual display: the time until the window is mapped, the memory it holds
# once the twelve result files are read (beside the same program with empty
# result files), and its processor time and answer times while a played
# analyzer sends records, with the "Charts" page shown and with the "Tasks"
# page shown. Not run by the tests; needs Xvfb and xdotool. The analyzer
# listens at 127.0.0.140:5003, so run it in a network namespace of its own
# where others use that address:
#   unshare -n bash -c 'ip link set lo up; scripts/measure-longrun.sh'
# The Xvfb takes the first free display.
#   scripts/measure-longrun.sh [LINES] [SECONDS] [PROGRAM] [TOOL]
# LINES records per channel (2600000: a month at one a second), SECONDS of
# records per run (60). PROGRAM and TOOL default to this tree's build.
set -euo pipefail
cd "$(dirname "$0")/.."
LINES=${1:-2600000}
RUN_SECONDS=${2:-60}
PROGRAM=$(realpath "${3:-build/src/dlv-analyzer}")
TOOL=$(realpath "${4:-build/tests/longrun_tool}")
ADDRESS=127.0.0.140
for c in Xvfb xdotool; do command -v $c >/dev/null || { echo "needs $c"; exit 1; }; done

WORK=$(mktemp -d /tmp/longrun.XXXXXX)
# Xvfb takes the first free display itself and tells its number.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$WORK/display" >/dev/null 2>&1 &
XVFB=$!
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  kill $XVFB 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
for _ in $(seq 300); do
  [ -n "$(head -n1 "$WORK/display" 2>/dev/null)" ] && break
  kill -0 $XVFB 2>/dev/null || break
  sleep 0.1
done
DISPLAY_NUM=$(head -n1 "$WORK/display" 2>/dev/null || true)
[ -n "$DISPLAY_NUM" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=:$DISPLAY_NUM

# Result files (once) and a settings folder per page shown.
echo "preparing 12 x $LINES lines in $WORK"
for page in 2 0; do
  mkdir -p "$WORK/run$page"
  (cd "$WORK/run$page" && QT_QPA_PLATFORM=offscreen "$TOOL" prepare "$WORK/data" "$LINES" $page >/dev/null)
done
mkdir -p "$WORK/idle"
(cd "$WORK/idle" && QT_QPA_PLATFORM=offscreen "$TOOL" prepare "$WORK/idledata" 0 2 >/dev/null)

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
kib() { awk -v k="$1" '$1 == k":" { print $2 }' /proc/"$2"/status; }
cpu_ticks() { awk '{ print $14 + $15 }' /proc/"$1"/stat; }

# Starts the program in folder $1; sets PID and MAPPED_MS.
start_program() {
  cd "$1"
  local t0; t0=$(now_ms)
  QT_QPA_PLATFORM=xcb "$PROGRAM" >/dev/null 2>&1 &
  PID=$!
  PIDS+=("$PID")
  until xdotool search --onlyvisible --pid "$PID" >/dev/null 2>&1; do sleep 0.02; done
  MAPPED_MS=$(( $(now_ms) - t0 ))
  cd - >/dev/null
}

# Waits until the resident memory of $1 has not changed for 3 s (the files read).
settle() {
  local last=-1 same=0 rss
  while [ $same -lt 6 ]; do
    sleep 0.5
    rss=$(kib VmRSS "$1")
    if [ "$rss" = "$last" ]; then same=$((same + 1)); else same=0; fi
    last=$rss
  done
}

stop_program() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

start_program "$WORK/idle"
settle "$PID"
IDLE_RSS=$(kib VmRSS "$PID")
stop_program "$PID"

HZ=$(getconf CLK_TCK)
for page in 2 0; do
  start_program "$WORK/run$page"
  settle "$PID"
  RSS=$(kib VmRSS "$PID")
  ANON=$(kib RssAnon "$PID")
  echo "page $page: window mapped in ${MAPPED_MS} ms; resident $((RSS / 1024)) MB (anonymous $((ANON / 1024)) MB), $(( (RSS - IDLE_RSS) / 1024 )) MB above the idle program's $((IDLE_RSS / 1024)) MB"
  s0=$(stat -c %s "$WORK/data/cell1-00000001.txt")
  c0=$(cpu_ticks "$PID")
  t0=$(now_ms)
  FEED=$("$TOOL" feed $ADDRESS "$RUN_SECONDS")
  t1=$(now_ms)
  c1=$(cpu_ticks "$PID")
  echo "page $page: processor $(awk -v c=$((c1 - c0)) -v hz="$HZ" -v ms=$((t1 - t0)) 'BEGIN { printf "%.1f", 100 * c / hz / (ms / 1000) }') % over $(( (t1 - t0) / 1000 )) s of records; $FEED"
  s1=$(stat -c %s "$WORK/data/cell1-00000001.txt")
  echo "page $page: channel 1's RAW file grew by $(( (s1 - s0) / 64 )) lines; resident after the records $(( $(kib VmRSS "$PID") / 1024 )) MB"
  stop_program "$PID"
done
