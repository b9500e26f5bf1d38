#!/usr/bin/env bash
# Builds the whole tree with AddressSanitizer and UndefinedBehaviorSanitizer,
# once with gcc (build-asan-gcc) and once with clang (build-asan-clang), and
# runs every test under them: a read past a buffer, a use after free, a
# signed overflow or a cast to the wrong class stops the test that caused it.
# Installs clang and its sanitizer runtime first when they are missing. Not
# run by CI.
#   scripts/sanitize.sh [gcc|clang|all] [ctest arguments...]
#   DLV_BUILD_ONLY=1 scripts/sanitize.sh ...   builds without running the tests
# The link tests listen on loopback addresses of their own: where the system
# allows it, the tests run in a network namespace of their own (unshare -n),
# so another test run on the machine never takes their addresses.
set -euo pipefail
cd "$(dirname "$0")/.."
which="${1:-all}"
[ $# -gt 0 ] && shift
case "$which" in
  gcc) compilers=(gcc) ;;
  clang) compilers=(clang) ;;
  all) compilers=(gcc clang) ;;
  *) echo "usage: $0 [gcc|clang|all] [ctest arguments...]" >&2; exit 2 ;;
esac

if [[ " ${compilers[*]} " == *" clang "* ]]; then
  scripts/install-deps.sh clang libclang-rt-dev
else
  scripts/install-deps.sh
fi

# Stop at the first report, with its stack; the test then fails. Two faults
# of system libraries that test_x11 meets under a real X server are
# suppressed by library (scripts/suppressions/ says which and why).
supp="$(pwd)/scripts/suppressions"
export ASAN_OPTIONS="halt_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1:suppressions=$supp/asan.supp${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export QT_QPA_PLATFORM=offscreen
# test_x11 runs under its own Xvfb (installed with the packages above), and
# fails rather than skips when it cannot start one.
export DLV_X11_REQUIRED=1
# The suite's own locale: a decimal comma, which no number text may follow.
export LC_ALL=ru_RU.UTF-8 LANG=ru_RU.UTF-8

for cc in "${compilers[@]}"; do
  dir="build-asan-$cc"
  if [ ! -f "$dir/build.ninja" ]; then
    if [ "$cc" = clang ]; then cxx=clang++; else cxx=g++; fi
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDLV_WERROR=ON \
      -DCMAKE_CXX_COMPILER="$cxx" -DDLV_SANITIZE=ON -DDLV_BUILD_BENCH=OFF
  fi
  cmake --build "$dir" -j "$(nproc)"
  if [ "${DLV_BUILD_ONLY:-0}" != 1 ]; then
    echo "== the suite under AddressSanitizer and UndefinedBehaviorSanitizer ($cc)"
    if unshare -n true 2>/dev/null; then
      (cd "$dir" && unshare -n bash -c 'ip link set lo up; ctest --output-on-failure -j "$(nproc)" "$@"' ctest "$@")
    else
      (cd "$dir" && ctest --output-on-failure -j "$(nproc)" "$@")
    fi
  fi
done
echo "sanitize.sh: no report"
