#!/bin/sh
# Runs the Windows programs under Wine against the Linux build on this machine: the movie
# files of fixture videos of several codecs (and of the demo clip) must be byte-identical,
# the console texts the same, file names with Japanese characters and spaces must work, and
# an output that names the input in another spelling must be refused.
#
# Builds what is missing first: the zip (tools/build-windows.sh, cached) and the Linux
# programs in build/. Wine runs with a prefix of its own in build-windows/wine, without a
# display.
set -eu
cd "$(dirname "$0")/.."
repo=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

tools/build-windows.sh
tools/install-deps.sh
tools/install-deps.sh locales

# Wine takes the display language of the programs, and the characters of their command
# lines, from the locale variables: under a locale that the machine has not generated it
# passes the arguments on as ASCII. The locales that the checks run under are generated
# when they are missing (localedef writes the system's locale archive: root, or sudo).
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
for locale_name in ja_JP en_US de_DE; do
  if ! locale -a | grep -qx "$locale_name.utf8"; then
    $sudo localedef -i "$locale_name" -c -f UTF-8 "$locale_name.UTF-8"
  fi
done
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQVN_TESTS=OFF -DQVN_BENCH=OFF >/dev/null
cmake --build build -j"$jobs" >/dev/null

linux_conv=$repo/build/qvnconv
linux_play=$repo/build/qvnplay
windows=$repo/build-windows/qvnconv-$(tools/project-version.sh)-windows-x86_64
win_conv=$windows/qvnconv.exe
win_play=$windows/qvnplay.exe

export WINEPREFIX="$repo/build-windows/wine"
export WINEDEBUG=-all
# No Gecko or Mono installer prompts, no window.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -d "$WINEPREFIX/drive_c" ]; then
  wineboot -i >/dev/null 2>&1 || true
fi
# Stop the prefix's server when the tests end, whatever way they end.
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

work=$(mktemp -d "${TMPDIR:-/tmp}/qvn-windows-XXXXXX")
trap 'wineserver -k >/dev/null 2>&1 || true; umount "$work/full" 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"

# A tiny helper that asks Windows for the short 8.3 name of a path.
cat >shortname.c <<'EOF'
#include <stdio.h>
#include <windows.h>
int wmain(int argc, wchar_t** argv) {
  static wchar_t name[32768];
  static char utf8[4 * 32768];
  if (argc != 2) return 2;
  DWORD length = GetShortPathNameW(argv[1], name, 32768);
  if (length == 0 || length >= 32768) return 1;
  WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8, sizeof utf8, NULL, NULL);
  fputs(utf8, stdout);
  return 0;
}
EOF
x86_64-w64-mingw32-gcc-posix -municode -O2 -o shortname.exe shortname.c

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok: $1"; }
fail() { failed=$((failed + 1)); echo "FAILED: $1"; }

# The Windows path of a Linux path: Wine's drive Z: is the root folder.
winpath() { printf 'Z:%s' "$1" | tr '/' '\\'; }

# The locale of the runs, which chooses the language of qvnconv's messages: Japanese, the
# program's own texts, unless a check says otherwise. Wine's display language follows it, also
# when the machine has not generated that locale; the Linux program reads its name alone.
messages_locale=ja_JP.UTF-8

# run NAME PROGRAM ARGS...: stdout to NAME.out, stderr to NAME.err, status to NAME.status.
run() {
  name=$1
  shift
  status=0
  LC_ALL=$messages_locale "$@" >"$name.out" 2>"$name.err" </dev/null || status=$?
  echo "$status" >"$name.status"
}
run_wine() {
  name=$1
  shift
  run "$name" wine "$@"
}

# The two programs' texts, with the program's own name (argument 0, shown by the usage text)
# put in place of the name as invoked.
same_texts() {
  for stream in out err status; do
    sed "s|$2|PROGRAM|g" "$1.$stream" >"$1.$stream.n"
    sed "s|$4|PROGRAM|g" "$3.$stream" >"$3.$stream.n"
    cmp -s "$1.$stream.n" "$3.$stream.n" || return 1
  done
}

expect_same_run() {
  label=$1
  if same_texts "$label.linux" "$linux_conv" "$label.windows" "$(winpath "$win_conv" | sed 's/\\/\\\\/g')"; then
    pass "$label: console texts and exit status as on Linux ($(cat "$label.linux.status"))"
  else
    fail "$label: console texts or exit status differ from Linux"
    diff "$label.linux.out.n" "$label.windows.out.n" | head -n 5 || true
    diff "$label.linux.err.n" "$label.windows.err.n" | head -n 5 || true
    echo "status: linux $(cat "$label.linux.status"), windows $(cat "$label.windows.status")"
  fi
}

# --- conversions of several codecs and options, and the demo clip ---------------------------

ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
picture="testsrc2=size=176x144:rate=25:duration=2"
sound="aevalsrc=0.5*sin(2*PI*(330+110*floor(2*t))*t):s=44100:d=2"
ff -f lavfi -i "$picture" -f lavfi -i "$sound" -c:v libx264 -pix_fmt yuv420p -c:a aac -b:a 96k h264_aac.mp4
ff -f lavfi -i "testsrc2=size=200x150:rate=30000/1001:duration=2" -f lavfi -i "$sound" \
  -c:v mpeg4 -q:v 4 -c:a libmp3lame -ac 2 mpeg4_mp3.avi
ff -f lavfi -i "smptebars=size=160x120:rate=15:duration=2" -f lavfi -i "sine=f=500:r=48000:d=2" \
  -c:v libvpx-vp9 -b:v 200k -c:a libopus vp9_opus.webm
ff -f lavfi -i "$picture" -f lavfi -i "sine=f=700:r=32000:d=2" -c:v mpeg2video -c:a mp2 mpeg2_mp2.ts
ff -f lavfi -i "rgbtestsrc=size=97x61:rate=12:duration=2" -f lavfi -i "$sound" \
  -c:v ffv1 -c:a flac ffv1_flac.mkv
ff -f lavfi -i "testsrc=size=128x96:rate=20:duration=2" -f lavfi -i "sine=f=300:r=22050:d=2" \
  -c:v mjpeg -q:v 3 -c:a pcm_s16le mjpeg_pcm.mov
ff -f lavfi -i "$picture" -f lavfi -i "$sound" -c:v libtheora -q:v 6 -c:a libvorbis theora_vorbis.ogv
# A phone clip recorded upright: its display matrix says "turn 90 degrees".
ff -i h264_aac.mp4 -c copy -metadata:s:v:0 rotate=90 rotated.mp4
cp "$repo/demo/demo.mp4" demo.mp4

convert_both() {
  label=$1
  input=$2
  shift 2
  run "$label.linux" "$linux_conv" "$input" /out "$label.linux.qvn" "$@"
  run_wine "$label.windows" "$win_conv" "$input" /out "$label.windows.qvn" "$@"
  if [ "$(cat "$label.windows.status")" = 0 ] && cmp -s "$label.linux.qvn" "$label.windows.qvn"; then
    pass "$label: movie file byte-identical to Linux's ($(wc -c <"$label.linux.qvn") bytes)"
  else
    fail "$label: movie file differs from Linux's (status $(cat "$label.windows.status"))"
    head -c 400 "$label.windows.out"
    cat "$label.windows.err"
  fi
  sed "s|$label.linux.qvn|OUT|g" "$label.linux.out" >"$label.linux.out.t" && mv "$label.linux.out.t" "$label.linux.out"
  sed "s|$label.windows.qvn|OUT|g" "$label.windows.out" >"$label.windows.out.t" && mv "$label.windows.out.t" "$label.windows.out"
  expect_same_run "$label"
}

convert_both h264_aac h264_aac.mp4
convert_both mpeg4_mp3_29.97fps mpeg4_mp3.avi /sc8 /vol
convert_both vp9_opus vp9_opus.webm /a /scale 80
convert_both mpeg2_mp2 mpeg2_mp2.ts /size 128,100 /start 5 /end 40
convert_both ffv1_flac_odd_size ffv1_flac.mkv /ss 0.5 /to 1.75
convert_both mjpeg_pcm mjpeg_pcm.mov /sc8 /a
# "/hq": its picture step runs eight groups at a time where the processor has AVX2.
convert_both h264_aac_hq h264_aac.mp4 /hq
convert_both mpeg4_mp3_hq_sc8 mpeg4_mp3.avi /hq /sc8
convert_both theora_vorbis theora_vorbis.ogv
convert_both rotated_upright rotated.mp4 /a
convert_both filter_graph mpeg2_mp2.ts /vf "bwdif,crop=160:120:8:12,eq=contrast=1.2,setsar=1" /hq
convert_both demo demo.mp4 /cmt "qvnconv demo clip"
# Characters that code page 932 has, and some that it has not (one beyond U+FFFF, which
# Windows holds as two UTF-16 units): each of those becomes one "?".
convert_both comment_cp932 h264_aac.mp4 /cmt "MSXで見る動画 ① ☃ é € 🎬 end"

# qvnplay.exe judges the Windows movies as the Linux qvnplay does; without it (a build
# without z80ex) the Linux qvnplay judges them.
for label in h264_aac mpeg4_mp3_29.97fps mjpeg_pcm demo rotated_upright filter_graph; do
  run "$label.play.linux" "$linux_play" "$label.windows.qvn"
  if [ -x "$win_play" ]; then
    run_wine "$label.play.windows" "$win_play" "$label.windows.qvn"
    sed "s|$label.windows.qvn|MOVIE|g" "$label.play.windows.out" >"$label.play.windows.out.n"
    sed "s|$label.windows.qvn|MOVIE|g" "$label.play.linux.out" >"$label.play.linux.out.n"
    if [ "$(cat "$label.play.windows.status")" = 0 ] &&
      cmp -s "$label.play.linux.out.n" "$label.play.windows.out.n"; then
      pass "$label: qvnplay.exe finds no breach and reports as on Linux"
    else
      fail "$label: qvnplay.exe status $(cat "$label.play.windows.status") or report differs"
    fi
  elif [ "$(cat "$label.play.linux.status")" = 0 ]; then
    pass "$label: the Windows movie plays without a breach (Linux qvnplay; no qvnplay.exe)"
  else
    fail "$label: the Windows movie breaks the player contract"
  fi
done

# --- file names --------------------------------------------------------------------------------

mkdir -p "動画 フォルダ"
cp h264_aac.mp4 "動画 フォルダ/テスト 動画 ① 🎬.mp4"
run_wine japanese "$win_conv" "動画 フォルダ/テスト 動画 ① 🎬.mp4" /out "$(winpath "$work/動画 フォルダ/出力 ファイル 🎬.qvn")"
if [ "$(cat japanese.status)" = 0 ] && cmp -s "動画 フォルダ/出力 ファイル 🎬.qvn" h264_aac.linux.qvn; then
  pass "Japanese characters and spaces in the input and output paths"
else
  fail "Japanese characters and spaces in the input and output paths (status $(cat japanese.status))"
  cat japanese.err
fi
if ls -A "動画 フォルダ" | grep -q '^\.qvnconv'; then
  fail "a temporary file was left beside the output"
else
  pass "no temporary file left beside the output"
fi

cp h264_aac.mp4 "long input name.mp4"
cp h264_aac.mp4 original.mp4
short=$(wine shortname.exe "$(winpath "$work/long input name.mp4")" 2>/dev/null || true)
case "$short" in
  *"~"*) short_case="$short" ;;
  *) short_case=""; echo "note: Wine gave no short 8.3 name ($short); that spelling is not tried" ;;
esac
refused=0
for spelling in "$(winpath "$work/LONG INPUT NAME.MP4")" "$work/long input name.mp4" \
  ".\\long input name.mp4" "./Long Input Name.mp4" "$short_case"; do
  [ -n "$spelling" ] || continue
  run_wine same "$win_conv" "long input name.mp4" /out "$spelling"
  if [ "$(cat same.status)" = 255 ] && grep -q "出力ファイルに入力ファイルと同じファイルは指定できません" same.out &&
    cmp -s "long input name.mp4" original.mp4; then
    refused=$((refused + 1))
  else
    fail "the output $spelling names the input but was not refused (status $(cat same.status))"
  fi
done
[ "$refused" -gt 0 ] && pass "$refused other spellings of the input as the output are refused, the input kept"

# A video dropped onto qvnconv.exe in Explorer: the program starts in a console of its own
# ("start" gives it one, as Explorer does) with the video's full path as its one argument, and
# the movie lands beside the video, not in a current folder that the user never chose. (Under
# Wine without a display the wait for a key at the end returns at once.)
mkdir -p dropped
cp h264_aac.mp4 "dropped/ドロップ 動画.mp4"
rm -f IMAGE.QVN
timeout 120 wine start /wait /unix "$win_conv" "$(winpath "$work/dropped/ドロップ 動画.mp4")" \
  </dev/null >dropped.out 2>&1 || true
if cmp -s dropped/IMAGE.QVN h264_aac.linux.qvn && [ ! -e IMAGE.QVN ]; then
  pass "a video started as from Explorer gets its movie beside it, as IMAGE.QVN"
else
  fail "a video started as from Explorer: no IMAGE.QVN beside it ($(ls -A dropped | tr '\n' ' '))"
fi
# Two videos from two folders dropped at once: each movie beside its video, named after it.
mkdir -p "dropped two/一つ目" "dropped two/二つ目"
cp h264_aac.mp4 "dropped two/一つ目/最初 の動画.mp4"
cp h264_aac.mp4 "dropped two/二つ目/clip.mp4"
timeout 120 wine start /wait /unix "$win_conv" \
  "$(winpath "$work/dropped two/一つ目/最初 の動画.mp4")" "$(winpath "$work/dropped two/二つ目/clip.mp4")" \
  </dev/null >dropped-two.out 2>&1 || true
if cmp -s "dropped two/一つ目/最初 の動画.QVN" h264_aac.linux.qvn &&
  cmp -s "dropped two/二つ目/clip.QVN" h264_aac.linux.qvn &&
  [ "$(ls -A "dropped two/一つ目" | wc -l)" = 2 ] && [ "$(ls -A "dropped two/二つ目" | wc -l)" = 2 ]; then
  pass "two videos started as from Explorer get a movie each, beside each, named after it"
else
  fail "two videos started as from Explorer: $(ls -A "dropped two"/* | tr '\n' ' ')"
fi

# --- usage, messages, exit statuses -----------------------------------------------------------

run usage.linux "$linux_conv"
run_wine usage.windows "$win_conv"
expect_same_run usage
run invalid_option.linux "$linux_conv" h264_aac.mp4 /SC8
run_wine invalid_option.windows "$win_conv" h264_aac.mp4 /SC8
expect_same_run invalid_option
# A message longer than the console buffer is cut to its first 1023 characters on both.
long_word=/$(printf 'あ%.0s' $(seq 1 3000))
run long_option.linux "$linux_conv" h264_aac.mp4 "$long_word"
run_wine long_option.windows "$win_conv" h264_aac.mp4 "$long_word"
expect_same_run long_option
run missing_input.linux "$linux_conv" no-such-video.mp4 /out missing.qvn
run_wine missing_input.windows "$win_conv" no-such-video.mp4 /out missing.qvn
expect_same_run missing_input
run bad_time.linux "$linux_conv" h264_aac.mp4 /ss 1:2:3:4
run_wine bad_time.windows "$win_conv" h264_aac.mp4 /ss 1:2:3:4
expect_same_run bad_time
run bad_range.linux "$linux_conv" h264_aac.mp4 /start 10 /end 12 /out range.qvn
run_wine bad_range.windows "$win_conv" h264_aac.mp4 /start 10 /end 12 /out range.qvn
expect_same_run bad_range
run bad_graph.linux "$linux_conv" h264_aac.mp4 /vf "crop=9999:10" /out graph.qvn
run_wine bad_graph.windows "$win_conv" h264_aac.mp4 /vf "crop=9999:10" /out graph.qvn
expect_same_run bad_graph
# The null device takes a movie that is thrown away, as /dev/null does on Linux; the console
# cannot take one (the end of the movie is patched by moving back).
run null_device.linux "$linux_conv" h264_aac.mp4 /out /dev/null
run_wine null_device.windows "$win_conv" h264_aac.mp4 /out NUL
expect_same_run null_device
run_wine console_device.windows "$win_conv" h264_aac.mp4 /out CON
if [ "$(cat console_device.windows.status)" = 255 ] && grep -q "出力ファイルの作成に失敗しました" console_device.windows.out; then
  pass "the console as the output is refused"
else
  fail "the console as the output: status $(cat console_device.windows.status)"
fi
for case_status in "null_device 0" "usage 255" "invalid_option 255" "missing_input 255" "bad_time 1" "bad_range 255" "bad_graph 255" "h264_aac 0"; do
  set -- $case_status
  if [ "$(cat "$1.windows.status")" = "$2" ]; then
    pass "$1: exit status $2"
  else
    fail "$1: exit status $(cat "$1.windows.status"), expected $2"
  fi
done
# Wine hands a Linux shell only the low 8 bits of a status; cmd.exe shows the whole number,
# as a Windows user's script sees it.
for case_status in "255:" "1:h264_aac.mp4 /ss 1:2:3:4" "0:h264_aac.mp4 /out cmd.qvn"; do
  expected=${case_status%%:*}
  arguments=${case_status#*:}
  seen=$(wine cmd /v:on /c "$(winpath "$win_conv") $arguments >NUL 2>NUL & echo status=!ERRORLEVEL!" \
    </dev/null 2>/dev/null | tr -d '\r' | sed -n 's/^status=//p' | tail -n 1)
  if [ "$seen" = "$expected" ]; then
    pass "cmd.exe sees exit status $expected for: qvnconv.exe $arguments"
  else
    fail "cmd.exe sees exit status '$seen' for: qvnconv.exe $arguments (expected $expected)"
  fi
done

# The language of the messages: English under an English or any other non-Japanese display
# language, Japanese under a Japanese one, the texts those of the Linux program under the same
# locale (the usage text; several inputs, the last of which does not exist, with its reason,
# the first converted into a new h264_aac.QVN each time).
for language in "en_US.UTF-8:usage:" "de_DE.UTF-8:cannot open the input file" \
  "ja_JP.UTF-8:入力ファイルを開けませんでした"; do
  messages_locale=${language%%:*}
  word=${language#*:}
  run "help_$messages_locale.linux" "$linux_conv" --help
  run_wine "help_$messages_locale.windows" "$win_conv" --help
  expect_same_run "help_$messages_locale"
  rm -f h264_aac.QVN
  run "several_$messages_locale.linux" "$linux_conv" h264_aac.mp4 no-such-video.mp4
  rm -f h264_aac.QVN
  run_wine "several_$messages_locale.windows" "$win_conv" h264_aac.mp4 no-such-video.mp4
  expect_same_run "several_$messages_locale"
  if cat "help_$messages_locale.windows.out" "several_$messages_locale.windows.out" | grep -q "$word"; then
    pass "under $messages_locale qvnconv.exe speaks its language ('$word')"
  else
    fail "under $messages_locale qvnconv.exe does not say '$word'"
    head -n 4 "several_$messages_locale.windows.out"
  fi
done
messages_locale=ja_JP.UTF-8

if [ -x "$win_play" ]; then
  run play_usage.linux "$linux_play"
  run_wine play_usage.windows "$win_play"
  if same_texts play_usage.linux "$linux_play" play_usage.windows \
    "$(winpath "$win_play" | sed 's/\\/\\\\/g')"; then
    pass "qvnplay.exe usage text and exit status as on Linux"
  else
    fail "qvnplay.exe usage text or exit status differ from Linux"
  fi
fi

# Ctrl+C in the middle of a conversion (Wine turns SIGINT into the console's Ctrl+C event):
# the unfinished temporary file goes, the movie there before stays.
ff -f lavfi -i "testsrc2=size=320x240:rate=30:duration=60" -f lavfi -i "sine=f=440:r=44100:d=60" \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac long.mp4
mkdir -p interrupted
echo "previous movie" >interrupted/IMAGE.QVN
wine "$win_conv" long.mp4 /out "$(winpath "$work/interrupted/IMAGE.QVN")" >interrupted.out 2>&1 </dev/null &
conversion=$!
tries=0
while [ "$tries" -lt 300 ] && ! ls -A interrupted | grep -q '^\.qvnconv'; do
  sleep 0.1
  tries=$((tries + 1))
done
started=$(ls -A interrupted | grep -c '^\.qvnconv' || true)
kill -INT "$conversion" 2>/dev/null || true
wait "$conversion" || true
if [ "$started" = 1 ] && [ "$(cat interrupted/IMAGE.QVN)" = "previous movie" ] &&
  [ "$(ls -A interrupted | wc -l)" = 1 ] && ! grep -q "total frame" interrupted.out; then
  pass "Ctrl+C during a conversion removes the temporary file and keeps the movie there before"
else
  fail "Ctrl+C: temporary file seen: $started, folder: $(ls -A interrupted | tr '\n' ' ')"
fi

# A full disk: a small memory file system as the output's folder (needs root to mount).
mkdir -p full
if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=256k tmpfs full 2>/dev/null; then
  echo "previous movie" >full/IMAGE.QVN
  run_wine full_disk "$win_conv" demo.mp4 /out "$(winpath "$work/full/IMAGE.QVN")"
  if [ "$(cat full_disk.status)" = 255 ] && grep -q "出力ファイルの書き込みに失敗しました" full_disk.out &&
    [ "$(cat full/IMAGE.QVN)" = "previous movie" ] && [ "$(ls -A full | wc -l)" = 1 ]; then
    pass "a full disk is reported, the movie there before is kept and nothing is left"
  else
    fail "full disk: status $(cat full_disk.status), folder: $(ls -A full | tr '\n' ' ')"
  fi
  umount full
else
  echo "note: the full disk case needs root to mount a small file system; not tried"
fi

echo "windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
