#!/usr/bin/env bash
# Builds the threaded parts with ThreadSanitizer in build-tsan and runs the
# serial port and client socket tests, the line buffers' background file
# reads, the serial instrument tests (the twelve-port stress test among
# them), the reference instrument tests and the serial benchmark under it,
# so a data race between a port's worker threads, the GUI thread that drains
# and feeds them and the thread that closes a port, or between a file's
# reader and the buffer waiting for it,
# shows up. Not run by CI.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
if [ ! -f build-tsan/build.ninja ]; then
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDLV_WERROR=ON \
    -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread"
fi
cmake --build build-tsan -j "$(nproc)" --target test_platform test_comm test_service platform_serial_bench

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen
# ThreadSanitizer needs the classic address layout on kernels with a wide
# mmap randomisation; setarch -R gives it where the machine allows.
run() {
  if setarch "$(uname -m)" -R true 2>/dev/null; then setarch "$(uname -m)" -R "$@"; else "$@"; fi
}
run build-tsan/tests/test_platform --gtest_filter='SerialPort*:ClientSocket*:MemoFiles*'
run build-tsan/tests/test_comm --gtest_filter='Serial*'
run build-tsan/tests/test_service --gtest_filter='References*'
run build-tsan/bench/platform_serial_bench --benchmark_min_time=0.05
echo "tsan.sh: no data race found"
