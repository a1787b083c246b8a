#!/bin/sh
# Writes docs/blit-pan.png: the pan of bench/hq_clips.sh, source frames 90 to 104 (every
# second one), as the screen shows them at their due times. Top row the source, middle the
# /hq movie, bottom the /blit movie.
#
#   bench/blit_stills.sh [build folder, default build-bench]
exec "$(dirname "$0")/screen_strip.sh" pan 90 104 2 docs/blit-pan.png "/hq" "/blit" "$@"
