#!/bin/sh
# Peak memory of both programs for a 2-hour input of 64 x 48 pixels at 30 frames per second
# with a 44.1 kHz tone, as GNU time measures it (maximum resident set size). The clip is made
# once into the folder given; the movie made from it takes about 4 GB there.
#
#   bench/long_input_memory.sh [folder]     (default /tmp/qvn-long-input)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-/tmp/qvn-long-input}
mkdir -p "$folder"
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$root" -B "$root/build-rel" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVN_TESTS=OFF \
  -DQVN_BENCH=OFF >/dev/null
cmake --build "$root/build-rel" -j"$jobs" >/dev/null

clip=$folder/long.mp4
if [ ! -f "$clip" ]; then
  ffmpeg -hide_banner -loglevel error -nostdin -y \
    -f lavfi -i testsrc=size=64x48:rate=30:duration=7200 \
    -f lavfi -i sine=frequency=440:sample_rate=44100:duration=7200 \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 64k "$clip"
fi

peak_mib() {
  awk '/Maximum resident set size/ { printf "%.0f MiB", $NF / 1024 }' "$1"
}

elapsed() {
  awk '/Elapsed \(wall clock\)/ { print $NF }' "$1"
}

cd "$folder"
# The default, then the two options that read the whole track first ("/loud") or keep its
# 16-bit samples beside the movie ("/hq"); the default's movie is the one played below.
for option in /hq /loud ""; do
  /usr/bin/time -v "$root/build-rel/qvnconv" "$clip" /out LONG.QVN $option >convert.out 2>convert.time
  echo "qvnconv ${option:-(default)}: $(grep -a 'total frame:' convert.out | tr -d '\r' | sed 's/.*total frame:/total frame: /'), peak $(peak_mib convert.time), movie $(stat -c %s LONG.QVN) bytes, in $(elapsed convert.time)"
done
# The first 300 frames only: the sound is decoded as far as they need it, not whole first.
/usr/bin/time -v "$root/build-rel/qvnconv" "$clip" /out START.QVN /end 300 >start.out 2>start.time
echo "qvnconv /end 300: in $(elapsed start.time), peak $(peak_mib start.time)"
/usr/bin/time -v "$root/build-rel/qvnplay" LONG.QVN /report report.txt /wav sound.wav \
  >play.out 2>play.time || true
echo "qvnplay: $(grep 'frames shown' play.out), $(grep 'result' play.out), peak $(peak_mib play.time)"
