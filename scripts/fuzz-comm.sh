#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/ and runs the ones of the device
# read paths (comm_*) each for a bounded time. Not part of CI.
#   scripts/fuzz-comm.sh [seconds per target, default 180]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-180}"
scripts/fuzz-build.sh

export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
for target in build-fuzz/fuzz/comm_*_fuzz; do
  name=$(basename "$target")
  corpus="build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  echo "== $name for ${seconds}s"
  "$target" "$corpus" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1
done
