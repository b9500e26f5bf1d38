#!/usr/bin/env bash
# Configures (once) and builds the whole tree with the distribution's clang in
# build-clang, with warnings as errors, so the tree keeps building with both
# compilers. Installs clang first when it is missing. Not run by CI.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
if ! command -v clang++ >/dev/null 2>&1; then
  echo "Installing: clang"
  as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang
fi
if [ ! -f build-clang/build.ninja ]; then
  cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDLV_WERROR=ON \
    -DCMAKE_CXX_COMPILER=clang++
fi
cmake --build build-clang -j "$(nproc)"
