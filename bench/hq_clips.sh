#!/bin/sh
# Makes the benchmark clips of the /hq comparison into the folder given ($1): camera pans and
# zooms over detailed photographs, a slow camera move with sensor grain and flicker, a still
# with camera-like grain, fast cuts, and real camera and film footage. The photographs and the
# footage come from Debian packages (the scikit-image sample data and OpenCV's example data),
# unpacked into $1/packages without installing them.
set -eu
out=$1
mkdir -p "$out/packages"
cd "$out"

unpack() {  # package, file that it must hold
  [ -e "packages/$2" ] && return 0
  (cd packages && apt-get download "$1" >/dev/null 2>&1 || {
     apt-get -o DPkg::Lock::Timeout=900 update >/dev/null && apt-get download "$1" >/dev/null; })
  dpkg -x packages/"$1"_*.deb packages
  rm -f packages/"$1"_*.deb
}
unpack python3-skimage usr/lib/python3/dist-packages/skimage/data/astronaut.png
unpack opencv-doc usr/share/doc/opencv-doc/examples/data/vtest.avi
photos=packages/usr/lib/python3/dist-packages/skimage/data
footage=packages/usr/share/doc/opencv-doc/examples/data

ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
tone="-f lavfi -i sine=f=440:sample_rate=44100"
x264="-c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p -c:a aac -shortest"

# Joins eight pieces (piece numbers) into a 10 s clip with the tone, and removes the pieces.
join_pieces() {  # output, eight piece numbers
  clip=$1; shift
  inputs=""
  for n in "$@"; do inputs="$inputs -i piece$n.mp4"; done
  # shellcheck disable=SC2086
  ff $inputs $tone -filter_complex "concat=n=8:v=1:a=0[v]" -map "[v]" -map 8:a -t 10 $x264 "$clip"
  rm -f piece?.mp4
}

[ -e pan.mp4 ] || ff -loop 1 -framerate 30 -i $photos/astronaut.png $tone -t 10 \
  -vf "scale=2048:2048,crop=1280:720:x='t*70':y='t*120'" $x264 pan.mp4
[ -e zoom.mp4 ] || ff -loop 1 -framerate 25 -i $photos/coffee.png $tone -t 10 \
  -vf "scale=2400:1600,zoompan=z='1+0.003*on':x='iw/2-iw/zoom/2':y='ih/2-ih/zoom/2':d=1:s=1920x1080:fps=25" \
  $x264 zoom.mp4
# A still held by hand: the frame wanders by small random steps (walk's argument, in pixels
# of the scaled photograph), its speed carried over from frame to frame (random() of
# ffmpeg's expressions starts from the same seed every run). A steadier hand drifts with
# steps of half the size.
walk() { echo "clip(st(0,ld(0)+st(1,0.85*ld(1)+$1*(random(2)-0.5))),-100,100)"; }
[ -e handheld.mp4 ] || ff -loop 1 -framerate 30 -i $photos/chelsea.png $tone -t 10 \
  -vf "scale=1020:680,crop=800:450:x='$(walk 6)+110':y='$(walk 6)+115'" $x264 handheld.mp4
[ -e drift.mp4 ] || ff -loop 1 -framerate 30 -i $photos/chelsea.png $tone -t 10 \
  -vf "scale=1020:680,crop=800:450:x='$(walk 3)+110':y='$(walk 3)+115'" $x264 drift.mp4
# A camera's slow move over a photograph, as real footage has it: the view (480 × 270 pixels
# of the photograph, the clip 640 × 360) glides by 0.2 pixel of the clip a frame across and
# 0.12 down, at sub-pixel places (cropped from the photograph scaled by 4); sensor grain two
# pixels wide that changes every frame, and a flicker of brightness of about 2 %.
[ -e sensor.mp4 ] || ff -loop 1 -framerate 30 -i $photos/motorcycle_left.png $tone -t 10 \
  -vf "scale=2964:2000,crop=1920:1080:x='100+0.6*n':y='120+0.35*n',scale=320:180,noise=alls=10:allf=t,scale=640:360,eq=brightness='0.02*sin(1.9*n)+0.008*sin(0.7*n)':eval=frame" \
  -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -c:a aac -shortest sensor.mp4
[ -e grain.mp4 ] || ff -loop 1 -framerate 24 -i $photos/chelsea.png $tone -t 10 \
  -vf "scale=640:426,noise=alls=24:allf=t" $x264 -crf 23 grain.mp4
if [ ! -e cuts.mp4 ]; then
  i=0
  for p in astronaut coffee chelsea rocket motorcycle_left hubble_deep_field; do
    f=$photos/$p.png; [ -e "$f" ] || f=$photos/$p.jpg
    ff -loop 1 -framerate 30 -i "$f" -t 1.25 \
      -vf "scale=1100:620,crop=960:540:x='t*100':y='t*50',setsar=1" -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p piece$i.mp4
    i=$((i + 1))
  done
  join_pieces cuts.mp4 0 1 2 3 4 5 0 1
fi
[ -e street.mp4 ] || ff -i $footage/vtest.avi $tone -t 15 -map 0:v -map 1:a $x264 street.mp4
[ -e film.mp4 ] || ff -i $footage/Megamind.avi -t 11 $x264 film.mp4 2>/dev/null
[ -e tree.mp4 ] || ff -i $footage/tree.avi $tone -t 15 -map 0:v -map 1:a $x264 tree.mp4
# Three clips that the look-ahead's rules were confirmed on, not tuned on: another photograph
# on another motion (an orbit whose speed changes, at 25 frames a second), a tilt that
# speeds up over a micrograph, and cuts at other places between other photographs moving
# otherwise (pieces of 0.6 to 2.3 s, at 25 frames a second).
[ -e orbit.mp4 ] || ff -loop 1 -framerate 25 -i $photos/retina.jpg $tone -t 10 \
  -vf "scale=1600:1600,crop=1024:576:x='288+250*cos(t*0.9)':y='512+300*sin(t*1.3)'" $x264 orbit.mp4
[ -e tilt.mp4 ] || ff -loop 1 -framerate 30 -i $photos/ihc.png $tone -t 10 \
  -vf "scale=1536:1536,crop=960:540:x='20+4*t*t':y='30+t*30'" $x264 tilt.mp4
if [ ! -e cuts2.mp4 ]; then
  i=0
  for spec in rocket:0.9 astronaut:1.7 coffee:0.6 chelsea:2.3 retina:1.1 motorcycle_right:1.4 \
              hubble_deep_field:1.0 ihc:1.0; do
    p=${spec%:*}
    f=$photos/$p.png; [ -e "$f" ] || f=$photos/$p.jpg
    ff -loop 1 -framerate 25 -i "$f" -t "${spec#*:}" \
      -vf "scale=1100:700,crop=880:495:x='t*60+$i*7':y='t*-40+150',setsar=1" -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p piece$i.mp4
    i=$((i + 1))
  done
  join_pieces cuts2.mp4 0 1 2 3 4 5 6 7
fi
