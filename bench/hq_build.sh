# Sourced by the /hq benchmark scripts: builds the Release programs into $build (the first
# argument, default build-bench, made absolute), makes the clips into $clips and a scratch
# folder $work that goes at the end; convert times a conversion over RUNS runs (default 3).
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
runs=${RUNS:-3}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Seconds that the whole conversion takes, median of the runs.
convert() {  # clip, output, options...
  clip=$1; out=$2; shift 2
  i=0
  while [ $i -lt "$runs" ]; do
    /usr/bin/time -f %e -o "$work/time" "$build/qvnconv" "$clips/$clip.mp4" /out "$out" "$@" >/dev/null
    cat "$work/time"
    i=$((i + 1))
  done | median
}
