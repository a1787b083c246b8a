#!/bin/sh
# The fuzzing campaign: the libFuzzer targets of tests/fuzz (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, in build-fuzz) and damaged media through the whole converter
# (the sanitized programs of build-test).
#
#   tools/fuzz.sh --runs N      N inputs for each libFuzzer target and N damaged media runs,
#                               one process each, from fixed seeds (tools/test.sh's smoke run)
#   tools/fuzz.sh --seconds S   S seconds for each part, the targets forked over all cores,
#                               their corpora kept in build-fuzz/corpus for the next run
#   [--seed K]                  the seed of the run (default 1)
#   [--jobs J]                  processes at once (default: one per core)
#   [--parts "P ..."]           only these parts: target names, "media" for damaged media
#
# Prints for every part the inputs tried, crashes, hangs and wrong outcomes, keeps the
# inputs that failed (build-fuzz/artifacts, build-test/mutated-media/failures) and exits
# with status 1 when any part found something.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)

usage="usage: tools/fuzz.sh (--runs N | --seconds S) [--seed K] [--jobs J] [--parts \"P ...\"]"
targets="command_line_fuzz header_sector_fuzz picture_conversion_fuzz qvnplay_fuzz"
runs=0
seconds=0
seed=1
jobs=$(nproc 2>/dev/null || echo 2)
parts="$targets media"
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --parts) parts=$2; shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
if [ "$runs" -eq 0 ] && [ "$seconds" -eq 0 ]; then
  echo "$usage" >&2
  exit 2
fi
wanted() {
  case " $parts " in *" $1 "*) return 0 ;; *) return 1 ;; esac
}

# A run of the player over the largest seed takes well under a second; anything near this
# has stopped making progress.
timeout_seconds=30
# qvnplay's inputs are a few sectors of converted movies; the others stay small.
qvnplay_max_len=200000

tools/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DQVN_FUZZ=ON -DQVN_TESTS=OFF -DQVN_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$jobs" >/dev/null
cmake -S . -B build-test -DQVN_SANITIZE=ON -DQVN_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-test -j"$jobs" --target mutated_media_run >/dev/null

# ---- Seeds, made afresh from small fixtures ------------------------------------------------

seeds=$root/build-fuzz/seeds
rm -rf "$seeds"
for target in $targets; do mkdir -p "$seeds/$target"; done

s=$seeds/command_line_fuzz
printf 'in.mp4' >"$s/input"
printf '\001\002\003\004\005\006\007\010/ss 1:02:03.25' >"$s/time"
printf '\002\003\004\010/size 160,120,7\t/scale 50' >"$s/size"
printf '\000\001\005\006\007 -1:59 12abc 1:2:3:4 1e9' >"$s/numbers"

s=$seeds/header_sector_fuzz
printf '\000' >"$s/none"
printf '\001qvnconv demo clip' >"$s/ascii"
printf '\000テスト動画、こんにちは' >"$s/japanese"
printf '\001%0300d' 7 >"$s/long"
printf '\000\377\376\355\240\200😀' >"$s/invalid"

s=$seeds/picture_conversion_fuzz
printf '\377\377\377\000\000\000' >"$s/white-black"
printf '\377\000\000\000\377\000\000\000\377' >"$s/primaries"
printf '\200\100\300\037\037\077\040\040\100' >"$s/edges"

# Small movies from tiny clips, as converted, in both modes: their streams after a header
# that the target makes, and whole files cut short.
clips=$root/build-fuzz/seed-clips
mkdir -p "$clips"
if [ ! -f "$clips/clip.mkv" ]; then
  ffmpeg -hide_banner -loglevel error -nostdin -y \
    -f lavfi -i testsrc2=size=64x48:rate=10:duration=1 \
    -f lavfi -i sine=frequency=300:sample_rate=22050:duration=1 \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac "$clips/clip.mkv"
fi
build-test/qvnconv "$clips/clip.mkv" /out "$clips/S12.QVN" >/dev/null
build-test/qvnconv "$clips/clip.mkv" /out "$clips/S8.QVN" /sc8 /size 100,80 >/dev/null
s=$seeds/qvnplay_fuzz
stream_bytes=$((qvnplay_max_len - 1))
{ printf '\000'; tail -c +54785 "$clips/S12.QVN" | head -c $stream_bytes; } >"$s/screen12"
{ printf '\016'; tail -c +54785 "$clips/S8.QVN" | head -c 20000; } >"$s/screen8-report-wav"
{ printf '\001'; head -c 60000 "$clips/S12.QVN"; } >"$s/whole-cut"
{ printf '\021'; head -c 1000 "$clips/S8.QVN"; } >"$s/whole-short"
# A stream that drives the command engine, made by hand: the sprites off, an HMMM of 16 x 8
# bytes from page 0 into page 1 through port 0x9B, the delay calls that its bound asks for,
# the flip and the end, after a screen 12 header.
hex_bytes() { for byte in "$@"; do printf "\\$(printf '%03o' "0x$byte")"; done; }
out() { hex_bytes 3E "$1" D3 "$2"; }
{
  hex_bytes 00
  out 0A 99; out 88 99
  out 20 99; out 91 99
  for value in 00 00 00 00 00 00 00 01 10 00 08 00 00 00 D0; do out "$value" 9B; done
  out 82 99; out 91 99
  for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do hex_bytes CD 80 95; done
  out 3F 9B
  hex_bytes C3 03 90
} >"$s/block-command"

# ---- The libFuzzer targets -----------------------------------------------------------------

artifacts=$root/build-fuzz/artifacts
logs=$root/build-fuzz/logs
mkdir -p "$artifacts" "$logs"
found=0

# The last count of inputs that libFuzzer printed.
inputs_in_log() {
  grep -Eo '^#[0-9]+|Done [0-9]+ runs' "$1" | tail -n 1 | grep -Eo '[0-9]+' || echo 0
}

# Sorts what one target's run left: "crashes hangs wrong" on standard output.
classify_failures() {
  target=$1
  log=$2
  crashes=0
  hangs=0
  wrong=0
  for artifact in "$artifacts/$target"-*; do
    [ -f "$artifact" ] || continue
    case "$artifact" in
      *-timeout-*|*-slow-unit-*) hangs=$((hangs + 1)) ;;
      *)
        # Replayed alone, a failed demand names itself.
        if "$root/build-fuzz/$target" "$artifact" 2>&1 | grep -q '^wrong outcome:'; then
          wrong=$((wrong + 1))
        else
          crashes=$((crashes + 1))
        fi
        ;;
    esac
  done
  echo "$crashes $hangs $wrong"
}

for target in $targets; do
  wanted "$target" || continue
  rm -f "$artifacts/$target"-*
  log=$logs/$target.log
  max_len=4096
  [ "$target" = qvnplay_fuzz ] && max_len=$qvnplay_max_len
  # The qvnplay target works in a folder of its own, where libFuzzer's forked jobs start:
  # the program is named by its whole path.
  common="-seed=$seed -max_len=$max_len -timeout=$timeout_seconds -rss_limit_mb=2048 \
-close_fd_mask=3 -print_final_stats=1 -artifact_prefix=$artifacts/$target-"
  if [ "$runs" -gt 0 ]; then
    work=$root/build-fuzz/smoke-corpus/$target
    rm -rf "$work"
    mkdir -p "$work"
    # shellcheck disable=SC2086
    "$root/build-fuzz/$target" $common -runs="$runs" "$work" "$seeds/$target" >"$log" 2>&1 || true
  else
    corpus=$root/build-fuzz/corpus/$target
    mkdir -p "$corpus"
    # shellcheck disable=SC2086
    "$root/build-fuzz/$target" $common -max_total_time="$seconds" -fork="$jobs" -ignore_crashes=1 \
      -ignore_timeouts=1 -ignore_ooms=1 "$corpus" "$seeds/$target" >"$log" 2>&1 || true
  fi
  tried=$(inputs_in_log "$log")
  set -- $(classify_failures "$target" "$log")
  printf '%-24s inputs tried %s, crashes %s, hangs %s, wrong outcomes %s\n' \
    "$target:" "$tried" "$1" "$2" "$3"
  if [ $(($1 + $2 + $3)) -gt 0 ]; then
    found=1
    echo "  inputs kept in $artifacts, log in $log"
  fi
done

# ---- Damaged media through the whole converter ---------------------------------------------

wanted media || exit $found
media=$root/build-test/mutated-media
rm -rf "$media/failures" "$media"/job*
if [ "$runs" -gt 0 ]; then
  amount="--count $runs"
else
  amount="--seconds $seconds"
fi
# shellcheck disable=SC2086
# The bundled demo clip joins the made fixtures: a real clip, longer and larger.
if ! build-test/mutated_media_run "$media" $amount --seed "$seed" --jobs "$jobs" \
    --timeout $((2 * timeout_seconds)) --input "$root/demo/demo.mp4"; then
  found=1
  echo "  inputs kept in $media/failures"
fi
exit $found
