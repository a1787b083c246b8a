# Sourced by the /hq benchmark scripts: builds the Release programs into $build (the first
# argument, default build-bench, made absolute), makes the clips into $clips and a scratch
# folder $work that goes at the end.
root=$(pwd)
build=${1:-build-bench}
case $build in /*) ;; *) build="$root/$build" ;; esac
if [ ! -x "$build/qvnconv" ] || [ ! -x "$build/qvnplay" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQVN_TESTS=OFF -DQVN_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" >/dev/null
clips="$build/hq-clips"
bench/hq_clips.sh "$clips"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
