#!/bin/sh
# When the pictures are from and how late new shots come: converts every benchmark clip
# (bench/hq_clips.sh) with /hq and with /blit, by the programs of a base folder and of the
# build, judges all the movies with the build's qvnplay /compare, and prints a table: whole,
# the pictures' timing (least, mean and most, ms: the due time of the frame that a picture is
# matched with less its flip's), the cuts of the clip after its first second, and the delay of
# each new shot after its cut (worst and mean, ms).
#
#   BASE=../main/build bench/cut_delay.sh [build folder, default build-bench]
#
# BASE is a folder that holds qvnconv (a build folder, or one of programs alone); without it
# only the build's movies are judged. CLIPS="cuts film" judges only those clips, in screen
# 12; CLIP_DIR takes the clips from that folder.
set -eu
cd "$(dirname "$0")/.."
. bench/hq_build.sh
base=${BASE:-}
case $base in /* | '') ;; *) base="$root/$base" ;; esac

# "whole timing-least timing-mean timing-most cuts delay-worst delay-mean" of a movie made
# by the qvnconv in a folder from a clip with a mode.
judge() {  # folder, clip, mode
  "$1/qvnconv" "$clips/$2.mp4" /out "$work/movie.QVN" "$3" >/dev/null
  "$build/qvnplay" "$work/movie.QVN" /compare "$clips/$2.mp4" | awk -F': ' "$timing_rules"'
    /^whole/ { split($2, w, " "); whole = w[1] }
    END { printf "%s %s %s %s %s %s %s\n", whole, tl, tm, tx, cuts, dx, dm }'
}

# One row: the clip, the mode, whole, timing and cut delay (of the base and the build when
# there is a base), and the cuts.
row() {  # clip, mode, base figures or "", build figures
  echo "$1 $2 ${3:-- - - - - - -} $4" | awk -v based="${3:+1}" '{
    if (based)
      printf "| %s | %s | %s | %s | %s / %s / %s | %s / %s / %s | %s | %s / %s | %s / %s |\n",
        $1, $2, $3, $10, $4, $5, $6, $11, $12, $13, $14, $8, $9, $15, $16
    else
      printf "| %s | %s | %s | %s / %s / %s | %s | %s / %s |\n",
        $1, $2, $10, $11, $12, $13, $14, $15, $16 }'
}

if [ -n "$base" ]; then
  printf '| clip | mode | whole base | whole | timing base (ms) | timing (ms) | cuts | cut delay base (ms) | cut delay (ms) |\n'
  printf '|---|---|---|---|---|---|---|---|---|\n'
else
  printf '| clip | mode | whole | timing (ms) | cuts | cut delay (ms) |\n'
  printf '|---|---|---|---|---|---|\n'
fi
for clip in ${CLIPS:-pan handheld drift sensor zoom grain cuts street film tree}; do
  for mode in /hq /blit; do
    from_base=
    [ -n "$base" ] && from_base=$(judge "$base" "$clip" "$mode")
    row "$clip" "$mode" "$from_base" "$(judge "$build" "$clip" "$mode")"
  done
done
