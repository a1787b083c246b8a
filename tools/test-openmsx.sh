#!/bin/sh
# Plays short movies on MSX2+ machines in openMSX and judges each run against qvnplay's run
# of the same movie: every page flip's value, file offset, picture and time, every sample's
# value and time, the movie's end and the time of each player routine.
#
# The MSX side: a cartridge ROM with a test player of our own (tools/openmsx/*.asm, assembled
# with pasmo), started by C-BIOS on a C-BIOS MSX2+ with 16 KiB of RAM in slot 2 as the
# cartridge's read window, the turboR PCM at 0xA4 and an MSX-ENGINE (T9769) of subtype C,
# which stands for every MSX-ENGINE (tools/openmsx/make-machines.sh says why), or none. The
# player runs the VDP at 60 Hz, or at 50 Hz in the cartridge of its 50 Hz variant, as a
# European V9958 machine does. openMSX runs headless with tools/openmsx/harness.tcl, which
# feeds the window with the movie file and logs the samples, the flips with their pages and
# where the VDP is at each (its VR flag too), the routine times and the end.
# tools/openmsx/openmsx_compare judges the logs: every flip must land below the picture, with
# VR set, where the movie's field keeps its place in the VDP's.
#
# Installs openmsx, openmsx-data and pasmo when missing; builds in build-plain. Work files
# in build-plain/openmsx-check. Exit status 1 when any run is not as expected.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
tools/install-deps.sh
tools/install-deps.sh openmsx openmsx-data pasmo
jobs=8
[ "$(nproc 2>/dev/null || echo 2)" -lt "$jobs" ] && jobs=$(nproc 2>/dev/null || echo 2)

build="build-plain"
cmake -S . -B "$build" -DQVN_TESTS=ON -DQVN_PLAYER=ON >/dev/null
cmake --build "$build" -j"$jobs" --target qvnconv qvnplay openmsx_compare >/dev/null
work="$root/$build/openmsx-check"
rm -rf "$work"
mkdir -p "$work/clips" "$work/movies" "$work/runs" "$work/machines"

started=$(date +%s)

# ---- The cartridges: the player at 60 Hz, and at 50 Hz --------------------------------
mkdir -p "$work/60" "$work/50"
(cd "$work/60" && pasmo --bin "$root/tools/openmsx/test_player.asm" test_player.bin &&
  pasmo --bin "$root/tools/openmsx/test_cartridge.asm" test_cartridge.rom)
(cd "$work/50" && pasmo --equ fifty_hz --bin "$root/tools/openmsx/test_player.asm" \
  test_player.bin && pasmo --bin "$root/tools/openmsx/test_cartridge.asm" test_cartridge.rom)

# ---- The machines: C-BIOS MSX2+ with the window, the PCM and an MSX-ENGINE or none ------
tools/openmsx/make-machines.sh "$work/machines"

# ---- The clips: known pictures and sound, 1 to 2 seconds ---------------------------------
clip() {
  name=$1
  shift
  ffmpeg -nostdin -v error -y "$@" -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest \
    "$work/clips/$name.mp4"
}
clip bars -f lavfi -i "smptebars=size=320x240:rate=30,trim=duration=1.5" \
  -f lavfi -i "sine=frequency=1000:sample_rate=44100:duration=1.5"
clip pattern -f lavfi -i "testsrc2=size=320x240:rate=30:duration=1.5" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=1.5"
# As the speed bench's clips: grain on every picture, at the NTSC rate.
clip grain -f lavfi -i "testsrc2=size=640x360:rate=30000/1001:duration=1,noise=alls=5:allf=t" \
  -f lavfi -i "sine=frequency=660:sample_rate=44100:duration=1"
# Long enough (600 fields) to show where the flips drift in the VDP's own fields.
clip long -f lavfi -i "testsrc2=size=320x240:rate=30:duration=10" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=10"
# A minute and more (3,700 fields), still, so that openMSX runs it quickly: a drift of half a
# T-state a field would move its flips eight lines; its first and last flip must share one.
clip minute -f lavfi -i "smptebars=size=160x120:rate=30,trim=duration=62" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=62"
# The same at the PAL rate, for the 50 Hz field: most frames one every two fields.
clip minute25 -f lavfi -i "smptebars=size=160x120:rate=25,trim=duration=62" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=62"
# A pan over a detailed picture, for the command engine's copies.
clip pan -f lavfi -i "testsrc2=size=640x480:rate=30:duration=2,crop=320:240:x='t*40':y='t*25'" \
  -f lavfi -i "sine=frequency=550:sample_rate=44100:duration=2"
cp demo/demo.mp4 "$work/clips/demo.mp4"

# ---- The movies: name, clip, qvnconv options ----------------------------------------------
movies="
bars         bars     
bars-sc8     bars     /sc8
pattern      pattern  
pattern-hq   pattern  /hq
pattern-hq8  pattern  /hq /sc8
pattern-vf   pattern  /vf hflip
bars-eq      bars     /hq /vf eq=contrast=1.2:saturation=1.3
grain-hq     grain    /hq
long         long     
minute       minute   
demo         demo     /end 45
demo-hq      demo     /end 45 /hq
pattern-sony pattern  /msx HB-F1XV
demo-hq-sony demo     /end 45 /hq /msx HB-F1XV
demo-sony    demo     /end 45 /msx HB-F1XDJ
pan-blit     pan      /blit
pan-blit8    pan      /blit /sc8
demo-blit    demo     /end 45 /blit
pan-blit-xv  pan      /blit /sc8 /msx HB-F1XV
pan-blit-xdj pan      /blit /msx HB-F1XDJ
minute-50    minute25 /50hz
bars-50      bars     /50hz
pattern-hq8-50 pattern /hq /sc8 /50hz
demo-50      demo     /end 45 /50hz
demo-hq-50   demo     /end 45 /hq /50hz
pan-blit-50  pan      /blit /50hz
pan-blit-xv-50 pan    /blit /sc8 /msx HB-F1XV /50hz
"
# Models with an MSX-ENGINE, of any subtype, get the default movie.
engine_models="FS-A1WX FS-A1FX PHC-70FD FS-A1WSX"

# ---- The runs: movie, machine family, the VDP's rate (the player's cartridge, and the field
# that qvnplay plays on), then the comparisons: qvnplay's VDP wait and what must show (agree:
# the same throughout, every flip below the picture at a steady place in the VDP's field;
# agree-line: that, the first and the last flip in one line; drift: the same pictures and
# sound, the flips drifting in time; tear: the same throughout, flips in the picture where
# qvnplay finds them). The machine with an MSX-ENGINE waits as the contract charges (1), the
# machine without one does not (0). A movie made with /msx for a model without an MSX-ENGINE
# must agree at no wait on that machine; the control, a default movie there, must drift. A
# movie made with /50hz must agree at 50 Hz; the control, a default movie there, must tear.
# The two long runs come first, each beside short ones.
runs="
minute       C     60 1:agree-line
minute-50    C     50 1:agree-line
long         C     60 1:agree
bars         C     60 1:agree
bars-sc8     C     60 1:agree
pattern-hq   C     60 1:agree
pattern-hq8  C     60 1:agree
pattern-vf   C     60 1:agree
bars-eq      C     60 1:agree
grain-hq     C     60 1:agree
demo         C     60 1:agree
demo-hq      C     60 1:agree
pattern      none  60 1:drift
demo         none  60 1:drift
pattern-sony none  60 0:agree
demo-hq-sony none  60 0:agree
demo-sony    none  60 0:agree
pan-blit     C     60 1:agree
pan-blit8    C     60 1:agree
demo-blit    C     60 1:agree
pan-blit-xv  none  60 0:agree
pan-blit-xdj none  60 0:agree
bars-50      C     50 1:agree
pattern-hq8-50 C   50 1:agree
demo-50      C     50 1:agree
demo-hq-50   C     50 1:agree
pan-blit-50  C     50 1:agree
pan-blit-xv-50 none 50 0:agree
bars         C     50 1:tear
demo         C     50 1:tear
"

convert() {
  name=$1 source=$2
  shift 2
  status=0
  "$build/qvnconv" "$work/clips/$source.mp4" "$@" /out "$work/movies/$name.qvn" \
    >"$work/movies/$name.txt" 2>&1 || status=$?
  echo "$status" >"$work/movies/$name.status"
}

# At most $jobs at a time: a batch is waited for before the next starts.
count=0
echo "$movies" | {
  while read -r name source options; do
    [ -n "$name" ] || continue
    # shellcheck disable=SC2086
    convert "$name" "$source" $options &
    count=$((count + 1))
    [ $((count % jobs)) -eq 0 ] && wait
  done
  wait
}
for status_file in "$work"/movies/*.status; do
  [ "$(cat "$status_file")" -eq 0 ] && continue
  echo "qvnconv failed with status $(cat "$status_file"):" "${status_file%.status}.txt"
  tail -5 "${status_file%.status}.txt"
  exit 1
done
for model in $engine_models; do
  convert "engine-$model" pattern /msx "$model"
  if ! cmp -s "$work/movies/engine-$model.qvn" "$work/movies/pattern.qvn"; then
    echo "the movie for $model is not the default movie"
    exit 1
  fi
done
echo "movies for $engine_models: the default movie, byte for byte"

now_ms() { date +%s%3N; }

# One openMSX run: the harness's logs, the run's time in milliseconds and, where GNU time is
# there, openMSX's largest resident memory in KiB.
run_openmsx() {
  dir=$1 movie=$2 family=$3 rate=$4
  set --
  [ -x /usr/bin/time ] && set -- /usr/bin/time -f %M -o "$dir/kilobytes"
  # Every run has openMSX folders of its own (it writes its settings and the machine's
  # memory there when it quits), which find the shared machines, read only.
  mkdir -p "$dir/home/share"
  ln -s "$work/machines" "$dir/home/share/machines"
  begin=$(now_ms)
  OPENMSX_HOME="$dir/home" OPENMSX_USER_DATA="$dir/home/share" \
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    QVN_MOVIE="$work/movies/$movie.qvn" QVN_LOG="$dir/log.txt" QVN_VRAM="$dir/pictures.bin" \
    "$@" timeout 300 openmsx -machine "qvn_$family" -cart "$work/$rate/test_cartridge.rom" \
    -script "$root/tools/openmsx/harness.tcl" >"$dir/openmsx.txt" 2>&1 </dev/null || true
  echo $(($(now_ms) - begin)) >"$dir/milliseconds"
}

count=0
echo "$runs" | {
  while read -r movie family rate comparisons; do
    [ -n "$movie" ] || continue
    run_openmsx "$work/runs/$movie-$family-$rate" "$movie" "$family" "$rate" &
    count=$((count + 1))
    [ $((count % jobs)) -eq 0 ] && wait
  done
  wait
}

failed=0
echo "$runs" | {
  while read -r movie family rate comparisons; do
    [ -n "$movie" ] || continue
    dir="$work/runs/$movie-$family-$rate"
    for comparison in $comparisons; do
      wait_states=${comparison%:*}
      expect=${comparison#*:}
      report="$dir/compare-$wait_states.txt"
      if "$build/openmsx_compare" "$work/movies/$movie.qvn" "$dir/log.txt" \
        "$dir/pictures.bin" "$wait_states" "$rate" "$expect" >"$report" 2>&1; then
        verdict=ok
      else
        verdict=FAILED
        failed=1
        grep -v -e "^ALSA" -e "sequencer" -e "renderer" -e "SRAM" "$dir/openmsx.txt" \
          >>"$report" || true
      fi
      memory=""
      [ -s "$dir/kilobytes" ] && memory=", $(($(tail -1 "$dir/kilobytes") / 1024)) MB"
      echo "$movie on $family at $rate Hz, qvnplay at VDP wait $wait_states, $expect:" \
        "$verdict ($(cat "$dir/milliseconds") ms$memory in openMSX)"
      sed 's/^/    /' "$report"
    done
  done
  echo "openMSX check: $(($(date +%s) - started)) s"
  exit "$failed"
}
