#!/bin/sh
# Times the V9958's HMMM, HMMV and YMMM in openMSX 18 (cmdtiming real, too_fast_vram_access
# real): screen 8 and screen 12, display on, 212 lines, 60 Hz, sprites off, every shape started
# at 32 points of the field, with the Z80 beside it doing nothing, OUTI bursts to VRAM or
# OUT (C),E bursts to VRAM, on the C-BIOS MSX2+ with an MSX-ENGINE of subtype C and without
# one. Prints min, mean and max per kind, shape, activity and mode, and how far the measured
# times reach above the model
#   T = kStart + ny * (kLine + width * kByte)          (kByte in sixteenths of a T-state)
# whose constants it fits so that T >= 1.02 * every measurement + 32 (or takes from
# QVN_MODEL="HMMM:start:line:byte16 HMMV:... YMMM:...").
#
#   bench/command_timing.sh [starts]         (default 32; QVN_SHAPES=short for a quick look)
#
# Work files in build-plain/command-timing. Installs openmsx, openmsx-data and pasmo when missing.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
starts=${1:-32}
shapes=${QVN_SHAPES:-all}
tools/install-deps.sh openmsx openmsx-data pasmo >/dev/null
work="$root/build-plain/command-timing"
rm -rf "$work"
mkdir -p "$work/runs"
started=$(date +%s)

# The Z80 program, copied into RAM by the project's test cartridge.
(cd "$work" && pasmo --bin "$root/bench/command_timing.asm" test_player.bin player.sym &&
  pasmo --bin "$root/tools/openmsx/test_cartridge.asm" command_timing.rom)
tools/openmsx/make-machines.sh "$work/machines"

run() {
  family=$1 mode=$2 activity=$3
  dir="$work/runs/$family-$mode-$activity"
  mkdir -p "$dir/home/share"
  ln -s "$work/machines" "$dir/home/share/machines"
  OPENMSX_HOME="$dir/home" OPENMSX_USER_DATA="$dir/home/share" \
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    QVN_SYMBOLS="$work/player.sym" QVN_MODE="$mode" QVN_ACTIVITY="$activity" \
    QVN_STARTS="$starts" QVN_SHAPES="$shapes" QVN_LOG="$dir/log.txt" \
    timeout 900 openmsx -machine "qvn_$family" -cart "$work/command_timing.rom" \
    -script "$root/bench/command_timing.tcl" >"$dir/openmsx.txt" 2>&1 </dev/null || true
  sed "s/^m /m $family /" "$dir/log.txt" >"$dir/measured.txt"
}

jobs=8
[ "$(nproc 2>/dev/null || echo 2)" -lt "$jobs" ] && jobs=$(nproc 2>/dev/null || echo 2)
count=0
for family in C none; do
  for mode in 8 12; do
    for activity in none outi oute poll; do
      run "$family" "$mode" "$activity" &
      count=$((count + 1))
      [ $((count % jobs)) -eq 0 ] && wait
    done
  done
done
wait
cat "$work"/runs/*/measured.txt >"$work/measured.txt"
echo "$(wc -l <"$work/measured.txt") commands timed in $(($(date +%s) - started)) s"
awk -v model="${QVN_MODEL:-}" -f "$root/bench/command_timing.awk" "$work/measured.txt"
