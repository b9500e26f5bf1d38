#!/usr/bin/env bash
# Measures how long the real program takes to answer a played analyzer while
# it starts in the middle of a month-long test of twelve channels and reads
# the twelve result files back (a RAW file of LINES records per channel), and
# after: a status frame every 100 ms and a record block every second, from
# the moment the program connects, for SECONDS. Beside it, the same program
# with empty result files and a trivial Qt peer that answers each frame at
# once, measured the same way. Each is run RUNS times; the load average
# before each run is printed, as the figures depend on what else runs.
# Not run by the tests. Runs on the offscreen platform (no display needed);
# the analyzer listens at 127.0.0.140:5003, so run it in a network namespace
# of its own where others use that address:
#   unshare -n bash -c 'ip link set lo up; scripts/measure-startup.sh'
#   scripts/measure-startup.sh [LINES] [SECONDS] [RUNS] [DATA]
# LINES 2600000 (a month at one record a second), SECONDS 30, RUNS 3. DATA is
# a folder for the result files, kept for the next measurement when given
# (writing them takes minutes); records the runs add are appended to them.
# PROGRAM and TOOL (environment) default to this tree's build.
set -euo pipefail
cd "$(dirname "$0")/.."
LINES=${1:-2600000}
RUN_SECONDS=${2:-30}
RUNS=${3:-3}
PROGRAM=$(realpath "${PROGRAM:-build/src/dlv-analyzer}")
TOOL=$(realpath "${TOOL:-build/tests/longrun_tool}")
ADDRESS=127.0.0.140
export QT_QPA_PLATFORM=offscreen

WORK=$(mktemp -d /tmp/startup.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
DATA=${4:-$WORK/data}
mkdir -p "$DATA"
DATA=$(realpath "$DATA")

echo "preparing 12 x $LINES lines in $DATA"
mkdir -p "$WORK/settings" "$WORK/idle"
(cd "$WORK/settings" && "$TOOL" prepare "$DATA" "$LINES" 2 >/dev/null)
(cd "$WORK/idle" && "$TOOL" prepare "$WORK/idledata" 0 2 >/dev/null)
# The files as a PC holds them at a start: on the disk, not waiting in the
# page cache to be written (the program's first sync would wait for them).
sync

# Runs TOOL startup with the given program in a copy of settings folder $1.
run() {
  local folder=$1
  shift
  rm -rf "$WORK/run"
  cp -r "$folder" "$WORK/run"
  echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  (cd "$WORK/run" && "$TOOL" startup $ADDRESS "$RUN_SECONDS" "$@")
}

for n in $(seq "$RUNS"); do
  echo "== run $n: the program with twelve files of $LINES lines"
  run "$WORK/settings" "$PROGRAM"
  echo "== run $n: the program with empty result files"
  run "$WORK/idle" "$PROGRAM"
  echo "== run $n: a Qt peer that answers each frame at once"
  run "$WORK/idle" "$TOOL" echo $ADDRESS
done
