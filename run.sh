#!/usr/bin/env bash
# Installs what is missing, builds and starts the program. The program keeps
# its settings (Settings.bi1, Settings.bi2) in the folder it is started from.
set -euo pipefail
start_dir=$(pwd)
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no display found (DISPLAY and WAYLAND_DISPLAY are unset); the program needs a desktop session." >&2
  exit 1
fi
program=$(pwd)/build/src/dlv-analyzer
cd "$start_dir"
exec "$program" "$@"
