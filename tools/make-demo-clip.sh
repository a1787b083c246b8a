#!/bin/sh
# Makes the bundled demo clip: 6 seconds of moving colour pictures with a melody of sine
# tones, entirely from the ffmpeg tool's own sources.
set -eu
out=${1:-demo/demo.mp4}
ffmpeg -hide_banner -loglevel error -nostdin -y \
  -f lavfi -i "testsrc2=size=320x240:rate=30:duration=6" \
  -f lavfi -i "aevalsrc=0.4*sin(2*PI*(440+220*floor(mod(t\,2)*2))*t):s=44100:d=6" \
  -c:v libx264 -preset slow -crf 30 -pix_fmt yuv420p -c:a aac -b:a 64k -ac 1 \
  -movflags +faststart "$out"
