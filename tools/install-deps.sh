#!/bin/sh
# Installs what building and running the converter need on Debian or Ubuntu (--build), what
# building, testing and running need (no argument), or the packages named as arguments. Does
# nothing when every package is already there.
set -eu

# The programs alone: the compiler and CMake, gettext's msgfmt for the English messages, the
# FFmpeg libraries and z80ex (qvnplay's Z80). The same as debian/control's Build-Depends.
build_packages="cmake make g++ pkg-config gettext \
libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev \
libz80ex-dev"
# What the tests add: GoogleTest and Google Benchmark; the ffmpeg tool makes the tests' fixture
# videos; clang and its runtimes (libFuzzer, the sanitizers) build the fuzzing targets; the
# tests render the manual pages with man-db's man; gettext's xgettext and msgcmp check that
# the English messages cover the sources.
test_packages="libgtest-dev libbenchmark-dev ffmpeg clang libclang-rt-dev man-db"
case "${1:-}" in
  --build) packages=$build_packages ;;
  "") packages="$build_packages $test_packages" ;;
  *) packages="$*" ;;
esac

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
