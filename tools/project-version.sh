#!/bin/sh
# Prints the project's version, the one of project(VERSION) in CMakeLists.txt: the Debian
# package and the Windows zip carry it in their names.
set -eu
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(qvnconv VERSION \([0-9][0-9.]*\)[ )].*/\1/p' CMakeLists.txt)
if [ -z "$version" ]; then
  echo "project-version.sh: no project(qvnconv VERSION ...) in CMakeLists.txt" >&2
  exit 1
fi
echo "$version"
