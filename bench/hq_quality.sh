#!/bin/sh
# The /hq comparison: converts every benchmark clip (bench/hq_clips.sh) with the default
# encoder and with /hq, judges both movies in time with qvnplay /compare, and prints a table:
# frames shown on time, PSNR in time, SSIM in time, whole and its worst 5 %, the ceiling of
# the default colour conversion, and the conversion time (median of RUNS runs, default 3)
# with the ratio /hq : default.
#
#   bench/hq_quality.sh [build folder, default build-bench]
set -eu
cd "$(dirname "$0")/.."
. bench/hq_build.sh

# "shown psnr ceiling ssim whole worst" of a movie against its clip.
judge() {  # movie, clip
  "$build/qvnplay" "$1" /compare "$clips/$2.mp4" | awk -F': ' '
    /^source frames:/ { n = $2 }
    /^frames shown on time:/ { shown = $2 }
    /^PSNR in time:/ { split($2, p, " "); psnr = p[1] }
    /^ceiling/ { split($2, c, " "); ceiling = c[1] }
    /^SSIM in time:/ { split($2, q, " "); ssim = q[1] }
    /^whole/ { split($2, w, " "); whole = w[1] }
    /^worst 5 %/ { split($2, v, " "); worst = v[1] }
    END { printf "%s/%s %s %s %s %s %s\n", shown, n, psnr, ceiling, ssim, whole, worst }'
}

printf '| clip | mode | shown, default | shown, /hq | PSNR default | PSNR /hq | gain | SSIM default | SSIM /hq | whole default | whole /hq | worst 5 %% default | worst 5 %% /hq | ceiling | time default | time /hq | ratio |\n'
printf '|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n'
for entry in pan:12 zoom:12 grain:12 cuts:12 street:12 film:12 tree:12 pan:8 film:8; do
  clip=${entry%:*}
  mode=${entry#*:}
  set --
  [ "$mode" = 8 ] && set -- /sc8
  t_default=$(convert "$clip" "$work/default.QVN" "$@")
  t_hq=$(convert "$clip" "$work/hq.QVN" /hq "$@")
  j_default=$(judge "$work/default.QVN" "$clip")
  j_hq=$(judge "$work/hq.QVN" "$clip")
  # Fields: 1 clip, 2 mode, 3-8 default (shown psnr ceiling ssim whole worst), 9-14 /hq, 15-16 times.
  echo "$clip $mode $j_default $j_hq $t_default $t_hq" | awk '{
    printf "| %s | screen %s | %s | %s | %.2f | %.2f | %+.2f | %.4f | %.4f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f s | %.2f s | %.2f |\n",
      $1, $2, $3, $9, $4, $10, $10 - $4, $6, $12, $7, $13, $8, $14, $5, $15, $16, $16 / $15 }'
done
