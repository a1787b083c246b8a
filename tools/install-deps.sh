#!/bin/sh
# Installs what building, testing and running the converter need on Debian or Ubuntu, or
# the packages named as arguments. Does nothing when every package is already there.
set -eu

# clang and its runtimes (libFuzzer, the sanitizers) build the fuzzing targets; the tests
# render the manual pages with man-db's man; gettext compiles the English messages (msgfmt)
# and checks that they cover the sources (xgettext, msgcmp).
packages="cmake make g++ pkg-config gettext libgtest-dev libbenchmark-dev \
libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev \
libz80ex-dev ffmpeg clang libclang-rt-dev man-db"
[ "$#" -gt 0 ] && packages="$*"

missing=""
for package in $packages; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done
[ -z "$missing" ] && exit 0

echo "installing:$missing"
if [ "$(id -u)" -eq 0 ]; then
  sudo=""
else
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
# Other installs on the same machine may hold the package lock for a while.
$sudo apt-get -o DPkg::Lock::Timeout=900 update -q
# shellcheck disable=SC2086
$sudo apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends $missing
