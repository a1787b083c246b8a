#!/bin/sh
# Wall time and peak memory of qvnconv against the ffmpeg tool doing the same decoding work:
# the video scaled to the movie's picture size in RGB24 with bicubic filtering, the sound
# resampled to 15699 Hz mono unsigned 8-bit, in one ffmpeg command with its default threads.
#
# Makes its own clips (60 s each: moving pictures with noise, and plain test patterns that
# decode quickly), builds a Release qvnconv when none is given, and runs the two programs in
# turn, A B A B ..., so that a drift of the shared machine's speed moves both alike. Prints
# per clip and per core setting the median of the pairwise wall-time ratios qvnconv / ffmpeg
# and the median peak resident memory of each.
#
#   bench/conversion_speed.sh [--runs N] [--qvnconv PATH] [--clips DIR] [--cores all|2|both]
#
# --clips keeps the clips in DIR (made once, reused by later calls); by default they are made
# in a temporary folder and removed at the end.
set -eu

runs=5
qvnconv=""
clips=""
cores=both
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --qvnconv) qvnconv=$2; shift 2 ;;
    --clips) clips=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--qvnconv PATH] [--clips DIR] [--cores all|2|both]" >&2; exit 2 ;;
  esac
done

root=$(cd "$(dirname "$0")/.." && pwd)
gnu_time=/usr/bin/time
if ! "$gnu_time" -v true >/dev/null 2>&1; then
  echo "GNU time is needed at $gnu_time (Debian package 'time')" >&2
  exit 1
fi
command -v taskset >/dev/null || { echo "taskset is needed (package util-linux)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "the ffmpeg tool is needed (package ffmpeg)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/qvnconv-speed.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
if [ -z "$clips" ]; then clips="$work/clips"; fi
mkdir -p "$clips"

if [ -z "$qvnconv" ]; then
  cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DQVN_TESTS=OFF \
    -DQVN_BENCH=OFF >/dev/null
  cmake --build "$root/build-bench" --target qvnconv -j"$(nproc)" >/dev/null
  qvnconv="$root/build-bench/qvnconv"
fi

# make_clip NAME ARGS...: the clip is made once; a half-made one is never kept.
make_clip() {
  name=$1
  shift
  [ -s "$clips/$name" ] && return 0
  echo "making $name ..." >&2
  ffmpeg -nostdin -v error -y "$@" "$clips/partial-$name"
  mv "$clips/partial-$name" "$clips/$name"
}

# The two kinds of clip: H.264 with AAC at 1920 x 1080 and 29.97 fps, and MPEG-4 with MP3 at
# 640 x 480 and 30 fps, each 60 s with a tone; make_hd_clip / make_sd_clip NAME PICTURE.
make_hd_clip() {
  make_clip "$1" -f lavfi -i "$2" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=60" \
    -ac 2 -c:v libx264 -preset veryfast -crf 23 -pix_fmt yuv420p -c:a aac -b:a 128k
}
make_sd_clip() {
  make_clip "$1" -f lavfi -i "$2" -f lavfi -i "sine=frequency=660:sample_rate=44100:duration=60" \
    -ac 2 -c:v mpeg4 -q:v 4 -pix_fmt yuv420p -c:a libmp3lame -b:a 128k
}
# Moving pictures with grain on top, so that every frame differs everywhere: costly to decode.
make_hd_clip hd_h264_aac.mp4 "testsrc2=size=1920x1080:rate=30000/1001:duration=60,noise=alls=5:allf=t"
make_sd_clip sd_mpeg4_mp3.avi "mandelbrot=size=640x480:rate=30,noise=alls=12:allf=t,trim=duration=60"
# Plain test patterns that decode quickly, where the scaling and the conversion set the pace.
make_hd_clip hd_testsrc2_aac.mp4 "testsrc2=size=1920x1080:rate=30000/1001:duration=60"
make_sd_clip sd_testsrc2_mp3.avi "testsrc2=size=640x480:rate=30:duration=60"

# timed OUT_FILE CMD...: runs CMD under GNU time; OUT_FILE gets "wall_seconds peak_kib".
timed() {
  out=$1
  shift
  "$gnu_time" -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
    echo "failed: $*" >&2
    cat "$work/stderr.txt" >&2
    exit 1
  }
  awk -F': ' '
    /Elapsed \(wall clock\)/ {
      n = split($2, part, ":"); wall = 0
      for (i = 1; i <= n; ++i) wall = wall * 60 + part[i]
    }
    /Maximum resident set size/ { peak = $2 }
    END { print wall, peak }' "$work/time.txt" >"$out"
}

median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The picture size that qvnconv gives the clip: the yardstick scales to the same size.
output_size() {
  "$qvnconv" "$1" /out "$work/size.qvn" /end 3 2>/dev/null | sed -n 's/^output size:\([0-9]*x[0-9]*\).*/\1/p'
}

# bench_clip CLIP LABEL TASKSET_PREFIX...
bench_clip() {
  input=$1
  label=$2
  shift 2
  size=$(output_size "$input")
  w=${size%x*}
  h=${size#*x}
  : >"$work/ratios"
  : >"$work/peaks_q"
  : >"$work/peaks_f"
  i=0
  while [ "$i" -lt "$runs" ]; do
    timed "$work/q.txt" "$@" "$qvnconv" "$input" /out "$work/movie.qvn"
    timed "$work/f.txt" "$@" ffmpeg -nostdin -v error -y -i "$input" \
      -map 0:v:0 -vf "scale=$w:$h:flags=bicubic" -pix_fmt rgb24 -f null - \
      -map 0:a:0 -ac 1 -ar 15699 -f u8 /dev/null
    read -r q_wall q_peak <"$work/q.txt"
    read -r f_wall f_peak <"$work/f.txt"
    awk -v q="$q_wall" -v f="$f_wall" 'BEGIN { printf "%.4f\n", q / f }' >>"$work/ratios"
    echo "$q_peak" >>"$work/peaks_q"
    echo "$f_peak" >>"$work/peaks_f"
    i=$((i + 1))
  done
  ratio=$(median <"$work/ratios")
  peak_q=$(median <"$work/peaks_q")
  peak_f=$(median <"$work/peaks_f")
  awk -v c="$label" -v r="$ratio" -v pq="$peak_q" -v pf="$peak_f" \
    -v all="$(tr '\n' ' ' <"$work/ratios")" 'BEGIN {
      printf "%-24s %6.3f   %7.1f   %7.1f   (ratios: %s)\n", c, r, pq / 1024, pf / 1024, all }'
}

echo "qvnconv: $qvnconv; $runs paired runs each; $(nproc) processors"
printf "%-24s %6s   %7s   %7s\n" "clip, cores" "ratio" "qvn MiB" "ffm MiB"
for clip in hd_h264_aac.mp4 sd_mpeg4_mp3.avi hd_testsrc2_aac.mp4 sd_testsrc2_mp3.avi; do
  if [ "$cores" = all ] || [ "$cores" = both ]; then
    bench_clip "$clips/$clip" "$clip, all" env
  fi
  if [ "$cores" = 2 ] || [ "$cores" = both ]; then
    bench_clip "$clips/$clip" "$clip, 2" taskset -c 0,1
  fi
done
