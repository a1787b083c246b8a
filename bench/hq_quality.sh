#!/bin/sh
# The /hq comparison: converts every benchmark clip (bench/hq_clips.sh) with the default
# encoder and with /hq, judges both movies in time with qvnplay /compare, and prints a table:
# frames shown on time, PSNR in time, SSIM in time, whole and its worst 5 %, the ceiling of
# the default colour conversion, the conversion time (median of RUNS runs, default 3) with
# the ratio /hq : default, the pictures' timing (least, mean and most, ms: the due time of the
# frame that a picture is matched with less its flip's) and the cuts of the clip with the
# delay of each new shot (worst and mean, ms).
#
#   bench/hq_quality.sh [build folder, default build-bench]
#
# CLIPS="film:12 pan:8" compares only those clips (clip:screen mode); CLIP_DIR takes the
# clips from that folder.
set -eu
cd "$(dirname "$0")/.."
. bench/hq_build.sh

# "shown psnr ceiling ssim whole worst timing-least timing-mean timing-most cuts delay-worst
# delay-mean" of a movie against its clip.
judge() {  # movie, clip
  "$build/qvnplay" "$1" /compare "$clips/$2.mp4" | awk -F': ' "$timing_rules"'
    /^source frames:/ { n = $2 }
    /^frames shown on time:/ { shown = $2 }
    /^PSNR in time:/ { split($2, p, " "); psnr = p[1] }
    /^ceiling/ { split($2, c, " "); ceiling = c[1] }
    /^SSIM in time:/ { split($2, q, " "); ssim = q[1] }
    /^whole/ { split($2, w, " "); whole = w[1] }
    /^worst 5 %/ { split($2, v, " "); worst = v[1] }
    END { printf "%s/%s %s %s %s %s %s %s %s %s %s %s %s\n", shown, n, psnr, ceiling, ssim, whole,
                 worst, tl, tm, tx, cuts, dx, dm }'
}

printf '| clip | mode | shown, default | shown, /hq | PSNR default | PSNR /hq | gain | SSIM default | SSIM /hq | whole default | whole /hq | worst 5 %% default | worst 5 %% /hq | ceiling | time default | time /hq | ratio | timing default (ms) | timing /hq (ms) | cuts | cut delay default (ms) | cut delay /hq (ms) |\n'
printf '|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n'
for entry in ${CLIPS:-pan:12 zoom:12 grain:12 cuts:12 street:12 film:12 tree:12 pan:8 film:8}; do
  clip=${entry%:*}
  mode=${entry#*:}
  set --
  [ "$mode" = 8 ] && set -- /sc8
  t_default=$(convert "$clip" "$work/default.QVN" "$@")
  t_hq=$(convert "$clip" "$work/hq.QVN" /hq "$@")
  j_default=$(judge "$work/default.QVN" "$clip")
  j_hq=$(judge "$work/hq.QVN" "$clip")
  # Fields: 1 clip, 2 mode, 3-14 default (shown psnr ceiling ssim whole worst timing-least
  # timing-mean timing-most cuts delay-worst delay-mean), 15-26 /hq, 27-28 times.
  echo "$clip $mode $j_default $j_hq $t_default $t_hq" | awk '{
    printf "| %s | screen %s | %s | %s | %.2f | %.2f | %+.2f | %.4f | %.4f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f s | %.2f s | %.2f | %s / %s / %s | %s / %s / %s | %s | %s / %s | %s / %s |\n",
      $1, $2, $3, $15, $4, $16, $16 - $4, $6, $18, $7, $19, $8, $20, $5, $27, $28, $28 / $27,
      $9, $10, $11, $21, $22, $23, $12, $13, $14, $25, $26 }'
done
