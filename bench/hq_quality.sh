#!/bin/sh
# The /hq comparison: converts every benchmark clip (bench/hq_clips.sh) with the default
# encoder and with /hq, judges both movies in time with qvnplay /compare, and prints a table:
# frames shown on time, PSNR in time, the ceiling of the default colour conversion, and the
# conversion time (median of RUNS runs, default 3) with the ratio /hq : default.
#
#   bench/hq_quality.sh [build folder, default build-bench]
set -eu
cd "$(dirname "$0")/.."
runs=${RUNS:-3}
. bench/hq_build.sh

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

# "shown psnr ceiling" of a movie against its clip.
judge() {  # movie, clip
  "$build/qvnplay" "$1" /compare "$clips/$2.mp4" | awk -F': ' '
    /^source frames:/ { n = $2 }
    /^frames shown on time:/ { shown = $2 }
    /^PSNR in time:/ { split($2, p, " "); psnr = p[1] }
    /^ceiling/ { split($2, c, " "); ceiling = c[1] }
    END { printf "%s/%s %s %s\n", shown, n, psnr, ceiling }'
}

printf '| clip | mode | shown, default | shown, /hq | PSNR default | PSNR /hq | gain | ceiling | time default | time /hq | ratio |\n'
printf '|---|---|---|---|---|---|---|---|---|---|---|\n'
for entry in pan:12 zoom:12 grain:12 cuts:12 street:12 film:12 tree:12 pan:8 film:8; do
  clip=${entry%:*}
  mode=${entry#*:}
  set --
  [ "$mode" = 8 ] && set -- /sc8
  t_default=$(convert "$clip" "$work/default.QVN" "$@")
  t_hq=$(convert "$clip" "$work/hq.QVN" /hq "$@")
  j_default=$(judge "$work/default.QVN" "$clip")
  j_hq=$(judge "$work/hq.QVN" "$clip")
  echo "$clip $mode $j_default $j_hq $t_default $t_hq" | awk '{
    printf "| %s | screen %s | %s | %s | %.2f | %.2f | %+.2f | %.2f | %.2f s | %.2f s | %.2f |\n",
      $1, $2, $3, $6, $4, $7, $7 - $4, $5, $9, $10, $10 / $9 }'
done
