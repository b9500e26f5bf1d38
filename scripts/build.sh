#!/usr/bin/env bash
# Configures (once) and builds the tree in build/: everything, or only the
# targets named as the arguments (scripts/build.sh dlv-analyzer). Every
# script that builds in build/ (run.sh, test.sh, kill-check.sh) builds
# through this one: a second build waits until the first is done (a lock on
# build/.build.lock), so two never write one file together.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build
exec 9>build/.build.lock
if ! flock -n 9; then
  echo "build.sh: another build in build/ is running; waiting until it is done"
  flock 9
fi
# The lock is this shell's alone: nothing the build leaves running holds it.
# CMAKE_BUILD_PARALLEL_LEVEL, when set, is the number of compile jobs (fewer
# on a shared machine); else one per core.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDLV_WERROR=ON 9>&-
fi
targets=()
[ $# -eq 0 ] || targets=(--target "$@")
cmake --build build -j "$jobs" "${targets[@]}" 9>&-
