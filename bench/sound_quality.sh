#!/bin/sh
# The sound of the default encoder and of /hq on the demo clip and the /hq benchmark clips
# (bench/hq_clips.sh makes them), each converted with /vol and judged by qvnplay /compare:
# sound SNR as played and on the even grid, and the loudness and true peak of the played
# sound. Prints a table in the form of docs/sound.md's; then the same clips with /loud (and
# /vol, which /loud replaces), without and with /hq, judged against the leveled track.
#   bench/sound_quality.sh [build folder] [clips folder]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
clips=${2:-$root/build/hq-clips}
"$root/bench/hq_clips.sh" "$clips" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

figures() {  # movie, source[, /loud]: "SNR|even|loudness|peak"
  "$build/qvnplay" "$1" /compare "$2" ${3:-} | awk -F': ' '
    /^sound SNR: / { split($2, a, " "); snr = a[1] }
    /^sound SNR on the even grid: / { split($2, a, " "); even = a[1] }
    /^loudness: / { split($2, a, " "); lufs = a[1]; peak = a[6] }
    END { printf "%s|%s|%s|%s", snr, even, lufs, peak }'
}

echo "| clip | SNR default | even grid default | SNR /hq | gain | even grid /hq | loudness default | loudness /hq | true peak default | true peak /hq |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for clip in demo pan zoom grain cuts street film tree; do
  if [ "$clip" = demo ]; then source=$root/demo/demo.mp4; else source=$clips/$clip.mp4; fi
  "$build/qvnconv" "$source" /vol /out "$work/default.qvn" >/dev/null
  "$build/qvnconv" "$source" /vol /hq /out "$work/hq.qvn" >/dev/null
  d=$(figures "$work/default.qvn" "$source")
  h=$(figures "$work/hq.qvn" "$source")
  echo "$d|$h" | awk -F'|' -v clip="$clip" '{
    printf "| %s | %.2f | %.2f | %.2f | %+.2f | %.2f | %.2f LUFS | %.2f LUFS | %.2f dBTP | %.2f dBTP |\n",
      clip, $1, $2, $5, $5 - $1, $6, $3, $7, $4, $8 }'
done

echo
echo "| clip | SNR /vol | SNR /loud | SNR /hq /vol | SNR /hq /loud | loudness /loud | loudness /hq /loud | true peak /loud | true peak /hq /loud |"
echo "|---|---|---|---|---|---|---|---|---|"
for clip in demo pan zoom grain cuts street film tree; do
  if [ "$clip" = demo ]; then source=$root/demo/demo.mp4; else source=$clips/$clip.mp4; fi
  for mode in default hq; do
    hq=; [ $mode = hq ] && hq=/hq
    "$build/qvnconv" "$source" /vol $hq /out "$work/$mode.qvn" >/dev/null
    "$build/qvnconv" "$source" /vol /loud $hq /out "$work/$mode-loud.qvn" >/dev/null
  done
  d=$(figures "$work/default.qvn" "$source")
  dl=$(figures "$work/default-loud.qvn" "$source" /loud)
  h=$(figures "$work/hq.qvn" "$source")
  hl=$(figures "$work/hq-loud.qvn" "$source" /loud)
  echo "$d|$dl|$h|$hl" | awk -F'|' -v clip="$clip" '{
    printf "| %s | %.2f | %.2f | %.2f | %.2f | %.2f LUFS | %.2f LUFS | %.2f dBTP | %.2f dBTP |\n",
      clip, $1, $5, $9, $13, $7, $15, $8, $16 }'
done
