#!/usr/bin/env bash
# Installs the distribution packages the build, the tests and the program need,
# and generates the comma-decimal locale the tests run under. Does nothing
# when everything is there already. Packages named as arguments are installed
# too (the checks beside the tests name clang and its sanitizer runtime).
#   scripts/install-deps.sh [package...]
set -euo pipefail

# fonts-wine: Tahoma, the window's small sans-serif, whose metrics the form's
# geometry was laid out for. qt6-translations-l10n: Qt's own dialog texts in
# Russian. libxcb1-dev (which qt6-base-dev brings anyway): the window
# manager's close requests. e2fsprogs: mkfs.ext4, for the power-cut tests'
# disk that keeps only what was synced. xvfb: the X server of the test that
# sends the window a close through a real X server (test.sh requires it),
# and the README's screenshot command (xvfb-run). libfuse3-dev: the tests'
# file system that holds or slows every call (held_fs).
packages=(cmake ninja-build g++ ccache pkg-config qt6-base-dev libxcb1-dev libgtest-dev libgmock-dev
          libbenchmark-dev locales fonts-wine qt6-translations-l10n e2fsprogs xvfb libfuse3-dev "$@")

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

if ! locale -a 2>/dev/null | grep -qiE '^ru_RU\.utf-?8$'; then
  echo "Generating the ru_RU.UTF-8 locale"
  as_root localedef -i ru_RU -f UTF-8 ru_RU.UTF-8
fi
