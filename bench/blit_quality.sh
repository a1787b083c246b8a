#!/bin/sh
# The /blit comparison: converts every benchmark clip (bench/hq_clips.sh) with /hq and with
# /blit, judges both movies in time with qvnplay /compare (which runs the command engine by
# the same time bound as the converter and reports any breach), and prints a table: frames
# shown on time, PSNR in time, SSIM in time, whole and its worst 5 %, the commands run, the
# share of the VRAM bytes that they wrote and of the time that they ran by their bound, the
# conversion time (median of RUNS runs, default 3) with the ratio /blit : /hq, the pictures'
# timing (least, mean and most, ms: the due time of the frame that a picture is matched with
# less its flip's) and the cuts of the clip with the delay of each new shot (worst and mean,
# ms).
#
#   bench/blit_quality.sh [build folder, default build-bench]
#
# CLIPS="sensor:12 pan:8" compares only those clips (clip:screen mode); CLIP_DIR takes the
# clips from that folder.
set -eu
cd "$(dirname "$0")/.."
. bench/hq_build.sh

# "shown psnr ssim whole worst breaches commands engine-bytes-% engine-busy-% timing-least
# timing-mean timing-most cuts delay-worst delay-mean" of a movie against its clip.
judge() {  # movie, clip
  "$build/qvnplay" "$1" /compare "$clips/$2.mp4" | awk -F': ' "$timing_rules"'
    BEGIN { breaches = 0; commands = 0; z80 = 0; engine = 0; busy = 0 }
    /^source frames:/ { n = $2 }
    /^frames shown on time:/ { shown = $2 }
    /^PSNR in time:/ { split($2, p, " "); psnr = p[1] }
    /^SSIM in time:/ { split($2, q, " "); ssim = q[1] }
    /^whole/ { split($2, w, " "); whole = w[1] }
    /^worst 5 %/ { split($2, v, " "); worst = v[1] }
    /^breaches:/ { split($2, b, " "); breaches = b[1] }
    /^block commands run:/ { split($2, c, " "); commands = c[1] }
    /^VRAM bytes written:/ { split($2, v, " "); z80 = v[1]; engine = v[5]; busy = v[11] }
    END { printf "%s/%s %s %s %s %s %s %s %.1f %.1f %s %s %s %s %s %s\n", shown, n, psnr, ssim,
                 whole, worst, breaches, commands,
                 (z80 + engine > 0 ? 100 * engine / (z80 + engine) : 0), busy, tl, tm, tx, cuts,
                 dx, dm }'
}

printf '| clip | mode | shown, /hq | shown, /blit | PSNR /hq | PSNR /blit | gain | SSIM /hq | SSIM /blit | whole /hq | whole /blit | worst 5 %% /hq | worst 5 %% /blit | commands | engine bytes | engine busy | breaches | time /hq | time /blit | ratio | timing /hq (ms) | timing /blit (ms) | cuts | cut delay /hq (ms) | cut delay /blit (ms) |\n'
printf '|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n'
for entry in ${CLIPS:-pan:12 handheld:12 drift:12 sensor:12 zoom:12 grain:12 cuts:12 street:12 film:12 tree:12 pan:8 handheld:8 drift:8 sensor:8 film:8}; do
  clip=${entry%:*}
  mode=${entry#*:}
  set --
  [ "$mode" = 8 ] && set -- /sc8
  t_hq=$(convert "$clip" "$work/hq.QVN" /hq "$@")
  t_blit=$(convert "$clip" "$work/blit.QVN" /blit "$@")
  j_hq=$(judge "$work/hq.QVN" "$clip")
  j_blit=$(judge "$work/blit.QVN" "$clip")
  # Fields: 1 clip, 2 mode, 3-17 /hq (shown psnr ssim whole worst breaches commands
  # engine-bytes engine-busy timing-least timing-mean timing-most cuts delay-worst
  # delay-mean), 18-32 /blit, 33-34 times.
  echo "$clip $mode $j_hq $j_blit $t_hq $t_blit" | awk '{
    printf "| %s | screen %s | %s | %s | %.2f | %.2f | %+.2f | %.4f | %.4f | %.2f | %.2f | %.2f | %.2f | %s | %s %% | %s %% | %s | %.2f s | %.2f s | %.2f | %s / %s / %s | %s / %s / %s | %s | %s / %s | %s / %s |\n",
      $1, $2, $3, $18, $4, $19, $19 - $4, $5, $20, $6, $21, $7, $22, $24, $25, $26, $23, $33, $34, $34 / $33,
      $12, $13, $14, $27, $28, $29, $15, $16, $17, $31, $32 }'
done
