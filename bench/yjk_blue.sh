#!/bin/sh
# What a V9958 that rounds screen 12 blue would change. The converter and qvnplay take blue as
# (5Y - 2J - K) / 4 truncated toward zero; openMSX 18 shows floor((5Y - 2J - K + 2) / 4).
# Beside the plain Release build ($build, as bench/hq_build.sh makes it) three builds that
# differ only in that quarter:
#
#   $build-blue-shown    qvnplay reads the pages with the rounded blue (QVN_SHOWN_BLUE_ROUNDED)
#   $build-blue-chosen   the converter chooses its colours for it (QVN_YJK_BLUE_ROUNDED)
#   $build-blue-rounded  both
#
# For the demo clip and three clips of real footage (bench/hq_clips.sh: street camera, film,
# tree), each in the default mode and with /hq, it prints:
#
#   1. pictures: every picture that today's movie shows, read both ways: the pixels whose
#      colour differs, by how many levels, and the PSNR between the two readings;
#   2. the /compare figures of today's movie judged truncated (as now) and rounded, and of the
#      movie made for a rounded blue judged rounded and truncated;
#   3. the groups of four pixels whose bytes the converter chooses otherwise for a rounded
#      blue, in the first pictures of movies started at frames 0, 30, 60, 90 and 120;
#   4. with openmsx and openmsx-data (C-BIOS) installed: the first picture of a movie shown by
#      openMSX (bench/yjk_blue_openmsx.tcl) against qvnplay's /png 0 still of it, read both
#      ways in screen 12, and in screen 8 from a /sc8 movie.
#
#   bench/yjk_blue.sh [build folder, default build-bench]
#
# JOBS caps the build's parallel jobs (default: the processors).
set -eu
cd "$(dirname "$0")/.."
# shellcheck source=bench/hq_build.sh
. bench/hq_build.sh
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

variant() {  # folder, CMake options...
  dir=$1
  shift
  [ -f "$dir/CMakeCache.txt" ] ||
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DQVN_TESTS=OFF -DQVN_BENCH=OFF "$@" >/dev/null
  cmake --build "$dir" -j"$jobs" >/dev/null
}
shown=$build-blue-shown
chosen=$build-blue-chosen
rounded=$build-blue-rounded
variant "$shown" -DQVN_SHOWN_BLUE_ROUNDED=ON
variant "$chosen" -DQVN_YJK_BLUE_ROUNDED=ON
variant "$rounded" -DQVN_SHOWN_BLUE_ROUNDED=ON -DQVN_YJK_BLUE_ROUNDED=ON
diff=$work/yjk_blue_diff
c++ -O2 -std=c++20 -Wall -Wextra -o "$diff" bench/yjk_blue_diff.cpp

clip_file() {  # clip
  if [ "$1" = demo ]; then echo "$root/demo/demo.mp4"; else echo "$clips/$1.mp4"; fi
}

# Converts a clip into a movie and leaves the picture area, "x y width height", in $work/area.
convert() {  # converter build, clip, movie, options...
  converter=$1
  file=$(clip_file "$2")
  movie=$3
  shift 3
  "$converter/qvnconv" "$file" /out "$movie" "$@" >"$work/convert.log"
  awk -F: '/^output size:/ { split($2, s, "x") } /^output position:/ { split($2, p, "x") }
    END { print p[1], p[2], s[1], s[2] }' "$work/convert.log" >"$work/area"
}

# "psnr ssim whole ceiling" of a movie against its clip.
judge() {  # judge build, movie, clip
  "$1/qvnplay" "$2" /compare "$(clip_file "$3")" | awk -F': ' '
    /^PSNR in time:/ { split($2, p, " "); psnr = p[1] }
    /^ceiling/ { split($2, c, " "); ceiling = c[1] }
    /^SSIM in time:/ { split($2, q, " "); ssim = q[1] }
    /^whole/ { split($2, w, " "); whole = w[1] }
    END { printf "%s %s %s %s\n", psnr, ssim, whole, ceiling }'
}

# Every picture that a movie shows, as qvnplay's stills, one raw RGB24 file.
stills() {  # judge build, movie, raw file
  rm -rf "$work/stills"
  mkdir "$work/stills"
  count=$("$1/qvnplay" "$2" | awk -F': ' '/^frames shown:/ { split($2, n, " "); print n[1] }')
  (cd "$work/stills" && "$1/qvnplay" "$2" /png "$(seq -s, 0 $((count - 1)))" >/dev/null)
  ffmpeg -nostdin -loglevel error -y -start_number 0 -i "$work/stills/frame_%d.png" \
    -f rawvideo -pix_fmt rgb24 "$3"
}

# The groups that the two converters choose otherwise, summed over five starting frames:
# "groups changed chroma_changed".
choices() {  # clip, options...
  clip=$1
  shift
  for start in 0 30 60 90 120; do
    convert "$build" "$clip" "$work/c-t.QVN" /start $start /end $((start + 3)) "$@"
    convert "$rounded" "$clip" "$work/c-r.QVN" /start $start /end $((start + 3)) "$@"
    # shellcheck disable=SC2046
    "$diff" groups "$work/c-t.QVN" "$work/c-r.QVN" $(cat "$work/area")
  done | awk -F '[ ,]+' '{ g += $2; c += $4; j += $11 } END { print g, c, j }'
}

# One row of each of the first two tables per clip and mode, into $work/pictures.md and
# $work/compare.md.
for entry in demo: demo:/hq street: street:/hq film: film:/hq tree: tree:/hq; do
  clip=${entry%%:*}
  mode=${entry#*:}
  # shellcheck disable=SC2086
  convert "$rounded" "$clip" "$work/r.QVN" $mode
  # shellcheck disable=SC2086
  convert "$build" "$clip" "$work/t.QVN" $mode
  stills "$build" "$work/t.QVN" "$work/t.rgb"
  stills "$shown" "$work/t.QVN" "$work/s.rgb"
  # shellcheck disable=SC2046
  "$diff" pictures "$work/t.rgb" "$work/s.rgb" $(cat "$work/area") >"$work/pictures"
  awk -v clip="$clip" -v mode="${mode:-default}" '
    /^pictures/ { n = $2; sub(",", "", n); d = $6 " " $7 " " $8 }
    /^red:/ || /^green:/ { if ($2 != "no") other = other $0 " " }
    /^blue:/ { for (i = 2; i <= NF; i++) if ($i == "+1") b = $(i + 2) " " $(i + 3) " " $(i + 4)
      else if ($i ~ /^[+-][0-9]/) other = other "blue " $i ": " $(i + 2) " " }
    /^PSNR/ { p = $2 " " $3 }
    END { if (other == "") other = "none"
      printf "| %s | %s | %s | %s | %s | %s | %s |\n", clip, mode, n, d, b, other, p }' \
    "$work/pictures" >>"$work/pictures.md"
  tt=$(judge "$build" "$work/t.QVN" "$clip")
  tr=$(judge "$shown" "$work/t.QVN" "$clip")
  rr=$(judge "$rounded" "$work/r.QVN" "$clip")
  rt=$(judge "$chosen" "$work/r.QVN" "$clip")
  # shellcheck disable=SC2086
  ch=$(choices "$clip" $mode)
  echo "$clip ${mode:-default} $tt $tr $rr $rt $ch" | awk '{
    printf "| %s | %s | %.2f, %.4f, %.2f, %.2f | %.2f, %.4f, %.2f, %.2f | %.2f, %.4f, %.2f, %.2f | %.2f, %.4f, %.2f, %.2f | %d of %d (%.1f %%) | %d (%.1f %%) |\n",
      $1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18,
      $20, $19, 100 * $20 / $19, $21, 100 * $21 / $19 }' >>"$work/compare.md"
done

echo "1. Pictures of today's movies, read truncated and rounded (all pictures shown, picture area)"
echo
printf '| clip | mode | pictures | pixels differing | blue +1 level | other differences | PSNR between the readings |\n'
printf '|---|---|---|---|---|---|---|\n'
cat "$work/pictures.md"
echo
echo "2. and 3. /compare: PSNR in time, SSIM in time, whole, ceiling (dB; SSIM as a fraction)"
echo
printf '| clip | mode | made truncated, judged truncated (today) | made truncated, judged rounded | made rounded, judged rounded | made rounded, judged truncated | groups chosen otherwise | of them J or K |\n'
printf '|---|---|---|---|---|---|---|---|\n'
cat "$work/compare.md"

echo
echo "4. openMSX 18 (C-BIOS MSX2+, gamma 1.0, screenshot -raw) against qvnplay's /png 0"
echo
if ! command -v openmsx >/dev/null 2>&1; then
  echo "openmsx is not installed: no openMSX comparison"
  exit 0
fi
shot() {  # movie, yjk (1 or 0), raw file
  QVN_PICTURE=$1 QVN_YJK=$2 QVN_SHOT="$work/shot.png" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    openmsx -machine C-BIOS_MSX2+ -script "$root/bench/yjk_blue_openmsx.tcl" >/dev/null 2>&1
  ffmpeg -nostdin -loglevel error -y -i "$work/shot.png" -f rawvideo -pix_fmt rgb24 "$3"
}
still() {  # judge build, movie, raw file
  rm -rf "$work/stills"
  mkdir "$work/stills"
  (cd "$work/stills" && "$1/qvnplay" "$2" /png 0 >/dev/null)
  ffmpeg -nostdin -loglevel error -y -i "$work/stills/frame_0.png" -f rawvideo -pix_fmt rgb24 "$3"
}
for entry in demo: demo:/hq street: tree:/hq demo:/sc8 street:/sc8; do
  clip=${entry%%:*}
  mode=${entry#*:}
  # shellcheck disable=SC2086
  convert "$build" "$clip" "$work/t.QVN" $mode
  yjk=1
  bits=5,5,5
  [ "$mode" = /sc8 ] && { yjk=0; bits=3,3,2; }
  shot "$work/t.QVN" $yjk "$work/shot.rgb"
  still "$build" "$work/t.QVN" "$work/t0.rgb"
  echo "$clip ${mode:-default}, qvnplay as it is (blue truncated):"
  "$diff" screenshot "$work/shot.rgb" 320 240 "$work/t0.rgb" $bits | sed 's/^/    /'
  if [ $yjk = 1 ]; then
    still "$shown" "$work/t.QVN" "$work/s0.rgb"
    echo "$clip ${mode:-default}, qvnplay with blue rounded:"
    "$diff" screenshot "$work/shot.rgb" 320 240 "$work/s0.rgb" $bits | sed 's/^/    /'
  fi
done
