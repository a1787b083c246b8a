#!/bin/sh
# Installs what is missing of what the build and the conversion need (the test tools are
# tools/test.sh's), builds the programs, converts the bundled demo clip into build/IMAGE.QVN
# and shows it as build/preview.mp4.
set -eu
cd "$(dirname "$0")/.."
tools/install-deps.sh --build
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQVN_TESTS=OFF -DQVN_BENCH=OFF
cmake --build build -j"$jobs"
build/qvnconv demo/demo.mp4 /out build/IMAGE.QVN /cmt "qvnconv demo clip"
build/qvnplay build/IMAGE.QVN /out build/preview.mp4
