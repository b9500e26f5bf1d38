#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under a locale whose
# decimal separator is a comma, so no number text may depend on the locale.
# The tests run on the offscreen platform; those that need a real X server
# start an Xvfb of their own and, with DLV_X11_REQUIRED set, fail rather than
# skip when it cannot start. CMAKE_BUILD_PARALLEL_LEVEL and
# CTEST_PARALLEL_LEVEL, when set, bound the build's and the tests' jobs.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh
cd build
# The tests that take minutes on purpose (ctest's label "long"), named
# before the run, with how long they take.
long=$(ctest -N -L long 2>/dev/null | sed -n 's/^ *Test *#[0-9]*: \([^.]*\)\..*/\1/p' |
  sort | uniq -c | awk '{printf "%s%s (%d)", (NR > 1 ? ", " : ""), $2, $1}') || long=
if [ -n "$long" ]; then
  echo "test.sh: the long tests, started first: $long; each takes twenty seconds to two minutes on an idle machine, up to about four on a busy one (ctest stops one at 20)"
fi
LC_ALL=ru_RU.UTF-8 LANG=ru_RU.UTF-8 QT_QPA_PLATFORM=offscreen DLV_X11_REQUIRED=1 \
  ctest --output-on-failure -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}"
