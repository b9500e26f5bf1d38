#!/usr/bin/env bash
# Installs what is missing, builds the program (only the program: the tests
# and benchmarks are test.sh's) and starts it. The program keeps its settings
# (Settings.bi1, Settings.bi2) in the folder it is started from.
set -euo pipefail
start_dir=$(pwd)
cd "$(dirname "$0")"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no display found (DISPLAY and WAYLAND_DISPLAY are unset); the program needs a desktop session." >&2
  exit 1
fi
scripts/install-deps.sh
program=$(pwd)/build/src/dlv-analyzer
# A first build takes minutes: say so before it starts.
[ -x "$program" ] || echo "run.sh: building the program in build/ (the first build takes minutes: 2 min 48 s on 8 nearly idle cores, 11 min 38 s on 8 cores at load 25, longer on a smaller or busier machine; later runs build only what changed)"
scripts/build.sh dlv-analyzer
cd "$start_dir"
exec "$program" "$@"
