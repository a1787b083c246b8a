#!/bin/sh
# Writes docs/hq-film-cut.png: the film clip of bench/hq_clips.sh at its cut, source frames
# 200 to 210 (every second one), as the screen shows them at their due times. Top row the
# source, middle the default movie, bottom the /hq movie.
#
#   bench/hq_stills.sh [build folder, default build-bench]
exec "$(dirname "$0")/screen_strip.sh" film 200 210 2 docs/hq-film-cut.png "" "/hq" "$@"
