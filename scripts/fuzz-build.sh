#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/ (installs clang and its sanitizer
# runtime first when they are missing). The fuzz scripts call it. Not run by CI.
#   scripts/fuzz-build.sh [target...]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh clang libclang-rt-dev

if [ ! -f build-fuzz/build.ninja ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDLV_SANITIZE=ON -DDLV_BUILD_TESTS=OFF -DDLV_BUILD_BENCH=OFF -DDLV_BUILD_FUZZ=ON
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build-fuzz -j "$(nproc)" "${targets[@]}"
