# Sourced by the /hq benchmark scripts: builds the Release programs into $build (the first
# argument, default build-bench, made absolute), makes the clips into $clips (CLIP_DIR, default
# $build/hq-clips; only the clips missing there are made) and a scratch folder $work that goes
# at the end; convert times a conversion over RUNS runs (default 3). $timing_rules are awk
# rules that read qvnplay /compare's lines on the pictures' timing and the cuts: tl, tm and tx
# the least, mean and most timing, cuts the cuts judged, dx and dm the worst and mean cut
# delay ("-" without one), all in ms.
root=$(pwd)
build=${1:-build-bench}
case $build in /*) ;; *) build="$root/$build" ;; esac
if [ ! -x "$build/qvnconv" ] || [ ! -x "$build/qvnplay" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQVN_TESTS=OFF -DQVN_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" >/dev/null
clips=${CLIP_DIR:-$build/hq-clips}
case $clips in /*) ;; *) clips="$root/$clips" ;; esac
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

timing_rules='
  /^pictures. frames from their flips/ { split($2, t, " "); tl = t[2]; tm = t[5]; tx = t[8] }
  /^cuts of the source/ { split($2, k, " "); cuts = k[1] }
  /^cut delay/ { dx = "-"; dm = "-"; if ($2 !~ /^none/) { split($2, d, " "); dm = d[5]; dx = d[8] } }'
