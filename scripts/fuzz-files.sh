#!/usr/bin/env bash
# Runs the libFuzzer targets of the file readers (fuzz/app_*_fuzz.cpp: the
# settings file, program files, table profiles and result files, each read
# by the started program) with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, each for a bounded time. An empty corpus is
# seeded first with the files the program's own writers make. Not part of CI.
#   scripts/fuzz-files.sh [seconds per target, default 180] [target name...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-180}"
[ $# -gt 0 ] && shift
scripts/fuzz-build.sh

export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Leaks are looked for after each input and at the end (what fontconfig
# keeps is left out: fuzz/lsan_suppressions.cpp). Stacks of allocations are
# taken with the exact unwinder: the fast one, through the frames of
# libraries built without frame pointers (Qt, the C and C++ libraries),
# gives stacks that keep differing, and the sanitizer keeps every stack it
# sees: with it the settings target grew by about 2.5 MB an input for as
# long as it ran; with the exact one it stays at about 520 MB once the
# quarantine of freed blocks is full.
export ASAN_OPTIONS="fast_unwind_on_malloc=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
if [ $# -gt 0 ]; then names=("$@"); else names=(); for t in build-fuzz/fuzz/app_*_fuzz; do names+=("$(basename "$t")"); done; fi
# Absolute paths: a target runs the program in a temporary folder of its own.
root="$PWD/build-fuzz"
mkdir -p "$root/artifacts"
for name in "${names[@]}"; do
  target="$root/fuzz/$name"
  corpus="$root/corpus/$name"
  mkdir -p "$corpus"
  if [ -z "$(ls -A "$corpus")" ]; then DLV_FUZZ_SEEDS="$corpus" "$target"; fi
  echo "== $name for ${seconds}s ($(ls "$corpus" | wc -l) inputs to start from)"
  # A settings file is about 100 kB.
  "$target" "$corpus" -max_total_time="$seconds" -max_len=262144 -timeout=30 -rss_limit_mb=4096 \
    -artifact_prefix="$root/artifacts/$name-" -print_final_stats=1
done
