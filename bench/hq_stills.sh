#!/bin/sh
# Writes docs/hq-film-side-by-side.png: the same moment of the film clip of bench/hq_clips.sh
# converted without /hq (left) and with it (right), stills from qvnplay /png. The moment is
# the last field before the default movie's longest wait for a page flip ends.
#
#   bench/hq_stills.sh [build folder, default build-bench]
set -eu
cd "$(dirname "$0")/.."
. bench/hq_build.sh
cd "$work"
"$build/qvnconv" "$clips/film.mp4" /out default.QVN >/dev/null
"$build/qvnconv" "$clips/film.mp4" /out hq.QVN /hq >/dev/null
"$build/qvnplay" default.QVN /report default.txt >/dev/null
"$build/qvnplay" hq.QVN /report hq.txt >/dev/null

# "frame field" of every page flip, after the first picture's "0 0":
# "  frame 40: value 0x1F at T-state 24790248, field 415 due 24790232.5, late 15.5"
flips() { echo "0 0"; awk '/^  frame [0-9]+: value/ { sub(":", "", $2); print $2, $9 }' "$1"; }
flips default.txt > default.flips
flips hq.txt > hq.flips
set -- $(awk 'NR > 1 && $2 - field > gap { gap = $2 - field; shown = frame; moment = $2 - 1 }
              { frame = $1; field = $2 } END { print shown, moment }' default.flips)
shown_default=$1
moment=$2
shown_hq=$(awk -v m="$moment" '$2 <= m { f = $1 } END { print f }' hq.flips)
"$build/qvnplay" default.QVN /png "$shown_default" >/dev/null
mv "frame_$shown_default.png" default.png
"$build/qvnplay" hq.QVN /png "$shown_hq" >/dev/null
mv "frame_$shown_hq.png" hq.png
mkdir -p "$root/docs"
ffmpeg -nostdin -loglevel error -y -i default.png -i hq.png -filter_complex hstack \
  "$root/docs/hq-film-side-by-side.png"
echo "field $moment: default shows the flip of field $(awk -v f="$shown_default" '$1 == f { print $2 }' default.flips), /hq that of field $(awk -v f="$shown_hq" '$1 == f { print $2 }' hq.flips)"
