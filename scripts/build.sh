#!/usr/bin/env bash
# Configures (once) and builds the tree in build/: everything, or only the
# target named as the argument (scripts/build.sh dlv-analyzer). run.sh and
# test.sh both build here: a second build waits until the first is done
# (a lock on build/.build.lock), so the two never write one file together.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build
exec 9>build/.build.lock
if ! flock -n 9; then
  echo "build.sh: another build in build/ is running; waiting until it is done"
  flock 9
fi
# The lock is this shell's alone: nothing the build leaves running holds it.
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDLV_WERROR=ON 9>&-
fi
cmake --build build -j "$(nproc)" ${1:+--target "$1"} 9>&-
