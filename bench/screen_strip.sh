#!/bin/sh
# Writes a strip of pictures as the screen shows them: source frames first to last (every
# step-th) of a clip of bench/hq_clips.sh at their due times, the source on top, then a movie
# made with the first options, then one made with the second. Each movie picture is the one
# that qvnplay's preview shows in the video field of the frame's due time.
#
#   bench/screen_strip.sh clip first last step output.png "options A" "options B" [build folder]
set -eu
cd "$(dirname "$0")/.."
clip=$1 first=$2 last=$3 step=$4 output=$5 options_a=$6 options_b=$7
shift 7
. bench/hq_build.sh
cd "$work"
# shellcheck disable=SC2086
"$build/qvnconv" "$clips/$clip.mp4" /out a.QVN $options_a >/dev/null
# shellcheck disable=SC2086
"$build/qvnconv" "$clips/$clip.mp4" /out b.QVN $options_b >/dev/null
"$build/qvnplay" a.QVN /out a.mkv >/dev/null
"$build/qvnplay" b.QVN /out b.mkv >/dev/null

fps=$(ffprobe -v error -select_streams v -show_entries stream=r_frame_rate -of csv=p=0 \
  "$clips/$clip.mp4")
# The video field of a source frame's due time: its presentation time on the field grid,
# halves going up, as the converter aims its page flips.
fields=$(awk -v fps="$fps" -v a="$first" -v b="$last" -v s="$step" 'BEGIN {
  split(fps, r, "/"); rate = r[1] / (r[2] ? r[2] : 1)
  for (j = a; j <= b; j += s) printf "%d ", int(j / rate * 3579545 / 59736 + 0.5) }')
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
row "$clips/$clip.mp4" "$select_frames" source.png
row a.mkv "$select_fields" a.png
row b.mkv "$select_fields" b.png
mkdir -p "$(dirname "$root/$output")"
ffmpeg -nostdin -loglevel error -y -i source.png -i a.png -i b.png \
  -filter_complex "vstack=3" "$root/$output"
echo "source frames $first to $last at fields $fields"
