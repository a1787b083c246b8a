#!/bin/sh
# The spectrum of the played sound against the source's, for one clip (default: the film clip
# of bench/hq_clips.sh), converted with /vol without and with /hq. The played sound is what
# qvnplay /wav writes: the movie's 8-bit values at 15699 per second, as sent on the even grid
# (the real send times are not in it). The source is the input's sound as the ffmpeg tool
# resamples it to the same rate. Each spectrum is a Welch average (Hann windows of 1024
# samples, half overlapping), in dB against its own power between 100 Hz and 4 kHz, so that
# the three lie on each other where they agree. Plots with gnuplot (Debian's gnuplot-nox,
# installed when missing) into docs/sound-spectrum.png.
#
#   bench/sound_spectrum.sh [build folder] [clip]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
if [ $# -ge 2 ]; then
  clip=$2
else
  "$root/bench/hq_clips.sh" "$root/build/hq-clips" >/dev/null
  clip=$root/build/hq-clips/film.mp4
fi
if ! command -v gnuplot >/dev/null; then
  sudo=; [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get install -y gnuplot-nox >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/qvnconv" "$clip" /vol /out "$work/default.qvn" >/dev/null
"$build/qvnconv" "$clip" /vol /hq /out "$work/hq.qvn" >/dev/null
"$build/qvnplay" "$work/default.qvn" /wav "$work/default.wav" >/dev/null || true
"$build/qvnplay" "$work/hq.qvn" /wav "$work/hq.wav" >/dev/null || true
ffmpeg -nostdin -loglevel error -y -i "$clip" -vn -ac 1 -ar 15699 -f s16le "$work/source.raw"

python3 - "$work" <<'EOF'
import cmath, math, struct, sys
work = sys.argv[1]
N = 1024
RATE = 15699

def wav_values(path):
    data = open(path, 'rb').read()
    size = int.from_bytes(data[40:44], 'little')
    return [(b - 128) / 128.0 for b in data[44:44 + size]]

def raw_values(path):
    data = open(path, 'rb').read()
    return [v / 32768.0 for v in struct.unpack('<%dh' % (len(data) // 2), data)]

def fft(x):
    n = len(x)
    if n == 1:
        return x
    even, odd = fft(x[0::2]), fft(x[1::2])
    out = [0j] * n
    for k in range(n // 2):
        t = cmath.exp(-2j * math.pi * k / n) * odd[k]
        out[k], out[k + n // 2] = even[k] + t, even[k] - t
    return out

def spectrum(x):
    window = [0.5 - 0.5 * math.cos(2 * math.pi * i / N) for i in range(N)]
    power = [0.0] * (N // 2 + 1)
    segments = 0
    for start in range(0, len(x) - N + 1, N // 2):
        f = fft([complex(x[start + i] * window[i]) for i in range(N)])
        for k in range(N // 2 + 1):
            power[k] += abs(f[k]) ** 2
        segments += 1
    band = [p for k, p in enumerate(power) if 100 <= k * RATE / N <= 4000]
    ref = sum(band) / len(band)
    return [10 * math.log10(max(p / ref, 1e-12)) for p in power]

source = spectrum(raw_values(work + '/source.raw'))
default = spectrum(wav_values(work + '/default.wav'))
hq = spectrum(wav_values(work + '/hq.wav'))
with open(work + '/spectra.dat', 'w') as out:
    for k in range(1, N // 2 + 1):
        out.write('%.1f %.2f %.2f %.2f\n' % (k * RATE / N, source[k], default[k], hq[k]))
EOF

gnuplot <<EOF
set terminal pngcairo size 900,500 noenhanced font ",10"
set output "$root/docs/sound-spectrum.png"
set title "Spectrum of the played sound against the source ($(basename "$clip"), /vol)"
set xlabel "frequency (Hz)"
set ylabel "power (dB against 100 Hz - 4 kHz)"
set xrange [0:7850]
set yrange [-50:20]
set grid
set key top right
plot "$work/spectra.dat" using 1:2 with lines lw 2 title "source", \
     "" using 1:3 with lines title "default", \
     "" using 1:4 with lines title "/hq"
EOF
echo "wrote $root/docs/sound-spectrum.png"
