#!/bin/sh
# Makes the bundled demo clip: 6 seconds of a small moving test picture over colour bars,
# with a melody of sine tones, entirely from the ffmpeg tool's own sources. A moving picture
# on a still background is what the MSX shows best: only the changes are redrawn.
set -eu
out=${1:-demo/demo.mp4}
ffmpeg -hide_banner -loglevel error -nostdin -y \
  -f lavfi -i "smptehdbars=size=320x240:rate=30:duration=6" \
  -f lavfi -i "testsrc2=size=96x72:rate=30:duration=6" \
  -f lavfi -i "aevalsrc=0.4*sin(2*PI*(440+220*floor(mod(t\,2)*2))*t):s=44100:d=6" \
  -filter_complex "[0:v][1:v]overlay=x='(W-w)/2+100*sin(t*1.5)':y='(H-h)/2+60*cos(t*1.1)'[v]" \
  -map "[v]" -map 2:a \
  -c:v libx264 -preset slow -crf 28 -pix_fmt yuv420p -c:a aac -b:a 64k -ac 1 \
  -movflags +faststart "$out"
