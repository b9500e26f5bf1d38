#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under a locale whose
# decimal separator is a comma, so no number text may depend on the locale.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh
cd build
LC_ALL=ru_RU.UTF-8 LANG=ru_RU.UTF-8 QT_QPA_PLATFORM=offscreen \
  ctest --output-on-failure -j "$(nproc)"
