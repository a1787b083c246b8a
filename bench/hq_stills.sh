#!/bin/sh
# Writes docs/hq-film-cut.png: the film clip of bench/hq_clips.sh at its cut, source frames
# 200 to 210 (every second one), as the screen shows them at their due times. Top row the
# source, middle the default movie, bottom the /hq movie; each picture is the one that
# qvnplay's preview shows in the video field of the frame's due time.
#
#   bench/hq_stills.sh [build folder, default build-bench]
set -eu
cd "$(dirname "$0")/.."
. bench/hq_build.sh
cd "$work"
first=200
last=210
step=2
"$build/qvnconv" "$clips/film.mp4" /out default.QVN >/dev/null
"$build/qvnconv" "$clips/film.mp4" /out hq.QVN /hq >/dev/null
"$build/qvnplay" default.QVN /out default.mkv >/dev/null
"$build/qvnplay" hq.QVN /out hq.mkv >/dev/null

fps=$(ffprobe -v error -select_streams v -show_entries stream=r_frame_rate -of csv=p=0 \
  "$clips/film.mp4")
# The video field of a source frame's due time: its presentation time on the field grid,
# halves going up, as the converter aims its page flips.
fields=$(awk -v fps="$fps" -v a="$first" -v b="$last" -v s="$step" 'BEGIN {
  split(fps, r, "/"); rate = r[1] / (r[2] ? r[2] : 1)
  for (j = a; j <= b; j += s) printf "%d ", int(j / rate * 3579545 / 59735.5 + 0.5) }')
select_fields=""
select_frames=""
j=$first
for f in $fields; do
  select_fields="$select_fields+eq(n\\,$f)"
  select_frames="$select_frames+eq(n\\,$j)"
  j=$((j + step))
done
count=$(( (last - first) / step + 1 ))
row() {  # input, selection, output
  ffmpeg -nostdin -loglevel error -y -i "$1" \
    -vf "select='${2#+}',scale=256:212:force_original_aspect_ratio=decrease,pad=256:212:-1:-1,tile=${count}x1:padding=4" \
    -frames:v 1 "$3"
}
row "$clips/film.mp4" "$select_frames" source.png
row default.mkv "$select_fields" default.png
row hq.mkv "$select_fields" hq.png
mkdir -p "$root/docs"
ffmpeg -nostdin -loglevel error -y -i source.png -i default.png -i hq.png \
  -filter_complex "vstack=3" "$root/docs/hq-film-cut.png"
echo "source frames $first to $last at fields $fields"
