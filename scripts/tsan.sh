#!/usr/bin/env bash
# Builds the test programs that start threads with ThreadSanitizer in
# build-tsan and runs each of them whole under it, with the serial benchmark:
# a data race between a serial port's worker threads, the GUI thread that
# drains and feeds them and the thread that closes a port, between a file's
# background reader and the line buffer waiting for it, or between the record
# path and the threads that sync its files, stops the test that caused it.
# Not run by CI.
#   scripts/tsan.sh [PROGRAM...]     (the programs below when none is named)
# The programs: those whose tests start threads (serial ports and their fake
# instruments, the line buffers' file readers, the syncs of the result
# files), found by running each under strace with its thread clones counted
# (test_core, test_lang and test_editor start none). The tests of
# a program run in a few processes side by side (gtest shards), all programs
# at once, in a network namespace of their own where the system allows it
# (the link tests listen on loopback addresses of their own). Each program's
# output goes to build-tsan/tsan-logs/; a failing one's is printed.
# The figures on 8 cores: a cold build (no ccache) 3 min 48 s on an idle
# machine, longer on a loaded one; the run 838 cases in about 4 minutes
# (measured with another build running beside it).
set -euo pipefail
cd "$(dirname "$0")/.."

default_programs=(test_platform test_comm test_run test_app test_service test_charts test_display test_settings)
shards=4  # processes per program

# The run, inside the namespace: every shard of every program, at most as
# many at once as there are processors.
run_all() {
  local logs=build-tsan/tsan-logs failed=0 p s
  rm -rf "$logs"
  mkdir -p "$logs"
  # ThreadSanitizer needs the classic address layout on kernels with a wide
  # mmap randomisation; setarch -R gives it where the machine allows.
  local norand=()
  if setarch "$(uname -m)" -R true 2>/dev/null; then norand=(setarch "$(uname -m)" -R); fi
  local jobs=() names=()
  for p in "$@"; do
    for ((s = 0; s < shards; s++)); do
      while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
      # A stalled shard ends after 30 minutes and counts as failed.
      GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$s timeout -k 10 1800 "${norand[@]}" "build-tsan/tests/$p" \
        >"$logs/$p.$s.log" 2>&1 &
      jobs+=($!)
      names+=("$p.$s")
    done
  done
  "${norand[@]}" build-tsan/bench/platform_serial_bench --benchmark_min_time=0.05 >"$logs/platform_serial_bench.log" 2>&1 &
  jobs+=($!)
  names+=(platform_serial_bench)
  local k
  for k in "${!jobs[@]}"; do
    if ! wait "${jobs[$k]}"; then
      failed=1
      echo "== ${names[$k]}: FAILED"
      tail -n 80 "$logs/${names[$k]}.log"
    fi
  done
  local cases
  cases=$(cat "$logs"/test_*.log | grep -c '^\[       OK \]' || true)
  if [ $failed != 0 ]; then
    echo "tsan.sh: failed (logs in $logs)"
    return 1
  fi
  echo "tsan.sh: $cases cases of $# programs and the serial benchmark, no data race found"
}

if [ "${1:-}" = --run ]; then
  shift
  run_all "$@"
  exit
fi

programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=("${default_programs[@]}")
scripts/install-deps.sh
if [ ! -f build-tsan/build.ninja ]; then
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDLV_WERROR=ON \
    -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread"
fi
cmake --build build-tsan -j "$(nproc)" --target "${programs[@]}" platform_serial_bench

# Races inside Qt's own libraries (its painting threads), with no frame of
# ours, are suppressed by library: scripts/suppressions/tsan.supp says which
# and why.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(pwd)/scripts/suppressions/tsan.supp ${TSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen
# The suite's own locale: a decimal comma, which no number text may follow.
export LC_ALL=ru_RU.UTF-8 LANG=ru_RU.UTF-8
if unshare -n true 2>/dev/null; then
  exec unshare -n bash -c 'ip link set lo up && exec "$0" --run "$@"' "$0" "${programs[@]}"
fi
run_all "${programs[@]}"
