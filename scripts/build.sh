#!/usr/bin/env bash
# Configures (once) and builds the tree in build/: everything, or only the
# target named as the argument (scripts/build.sh dlv-analyzer).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDLV_WERROR=ON
fi
cmake --build build -j "$(nproc)" ${1:+--target "$1"}
