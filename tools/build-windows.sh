#!/bin/sh
# Builds qvnconv.exe and qvnplay.exe for 64-bit Windows on Debian or Ubuntu and packs them
# with their README.txt and licence texts into build-windows/qvnconv-<version>-windows-x86_64.zip,
# the version being that of project(VERSION) in CMakeLists.txt.
#
# The FFmpeg libraries (LGPL, static) and z80ex are built with mingw-w64 from Debian's own
# source packages. They are kept in ${XDG_CACHE_HOME:-$HOME/.cache}/qvnconv/windows-<key>,
# the key made from the source versions, the compiler and the configuration, so that a
# second run only builds the programs.
set -eu
cd "$(dirname "$0")/.."
repo=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi

tools/install-deps.sh cmake make pkg-config gettext dpkg-dev xz-utils zip unzip nasm \
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev \
  wine wine64

cross=x86_64-w64-mingw32
cc=$cross-gcc-posix
cxx=$cross-g++-posix
toolchain=$repo/cmake/mingw-w64-x86_64.cmake

# --- Debian's source packages ---------------------------------------------------------------

# apt-get source needs deb-src entries: the same archives as the machine's deb entries.
source_list=/etc/apt/sources.list.d/qvnconv-deb-src.sources
add_source_entries() {
  entries=$(mktemp)
  for list in /etc/apt/sources.list.d/*.sources; do
    [ -r "$list" ] && [ "$list" != "$source_list" ] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Types:[^\n]*deb([ \t]|\n|$)/ && !/(^|\n)Enabled:[ \t]*no/ &&
         /(^|\n)URIs:[^\n]*(debian|ubuntu)/ {
           sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$list" >>"$entries"
  done
  if [ -r /etc/apt/sources.list ]; then
    grep -E '^deb[[:space:]]' /etc/apt/sources.list | sed 's/^deb/deb-src/' \
      >/tmp/qvnconv-deb-src.list.$$ || true
    if [ -s /tmp/qvnconv-deb-src.list.$$ ]; then
      $sudo cp /tmp/qvnconv-deb-src.list.$$ /etc/apt/sources.list.d/qvnconv-deb-src.list
    fi
    rm -f /tmp/qvnconv-deb-src.list.$$
  fi
  [ -s "$entries" ] && $sudo cp "$entries" "$source_list"
  $sudo chmod 644 "$source_list" /etc/apt/sources.list.d/qvnconv-deb-src.list 2>/dev/null || true
  rm -f "$entries"
  $sudo apt-get -o DPkg::Lock::Timeout=900 update -q
}
if ! apt-cache showsrc ffmpeg 2>/dev/null | grep -q '^Package: ffmpeg$'; then
  echo "adding the deb-src entries of this machine's archives"
  add_source_entries
fi

# The .dsc name of the source that apt-get source would fetch, e.g. ffmpeg_5.1.9-0+deb12u1.dsc.
source_dsc() {
  apt-get source --print-uris -q "$1" 2>/dev/null | sed -n "s/^'[^']*' \($1_[^ ]*\.dsc\) .*/\1/p" | head -n 1
}
ffmpeg_dsc=$(source_dsc ffmpeg)
z80ex_dsc=$(source_dsc z80ex)
[ -n "$ffmpeg_dsc" ] || { echo "build-windows: no source package for ffmpeg" >&2; exit 1; }

# FFmpeg static, for the converter's input (every decoder, demuxer and parser, the file
# protocol, swscale, swresample), the filters that pictures go through ("/vf" and the turn of
# a display matrix: those that people use to deinterlace, crop, fix the aspect, correct
# colours and turn; "subtitles" needs libass, which is not built), those of "/loud" (abuffer,
# aresample, ebur128, volume, alimiter, aformat, abuffersink) and of qvnplay's loudness
# meter (the same less volume and alimiter), and qvnplay's preview and stills (lossless
# encoders, every muxer). FFmpeg's own GPL parts are in (eq and hqdn3d are
# among them; the programs are GPL themselves), no external library and nothing nonfree.
# libx264 is not in Debian's source: the Windows preview is lossless. Nothing is detected
# from the build machine.
ffmpeg_filters="buffer,buffersink,format,null,scale,transpose,hflip,vflip,rotate,crop,pad,\
setsar,setdar,yadif,bwdif,w3fdif,eq,hue,colorlevels,curves,unsharp,hqdn3d,deband,fps,setpts,\
trim,fade,drawbox,abuffer,abuffersink,aresample,aformat,anull,ebur128,volume,alimiter"
ffmpeg_options="--target-os=mingw32 --arch=x86_64 --cross-prefix=$cross- --cc=$cc --cxx=$cxx \
--enable-static --disable-shared --disable-programs --disable-doc --disable-debug \
--disable-autodetect --disable-everything --disable-avdevice --enable-gpl \
--disable-postproc --disable-network --enable-w32threads --enable-zlib \
--enable-decoders --enable-demuxers --enable-parsers --enable-bsfs --enable-protocol=file \
--enable-muxers --enable-encoder=ffv1,utvideo,png,qtrle,alac,pcm_s16le,flac \
--enable-swscale --enable-swresample --enable-avfilter --enable-filter=$ffmpeg_filters"
z80ex_options="-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF"
compiler_version=$($cc -dumpfullversion 2>/dev/null || $cc -dumpversion)
# Raise the recipe number when the way the libraries are built changes.
recipe=1
key=$(printf '%s\n' "$recipe" "$ffmpeg_dsc" "$z80ex_dsc" "$compiler_version" "$ffmpeg_options" \
  "$z80ex_options" | sha256sum | cut -c1-16)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/qvnconv/windows-$key
prefix=$cache/prefix
mkdir -p "$cache"
echo "build-windows: libraries in $cache"

# Unpacks the source package into $cache/src/<name>; prints the folder.
unpack_source() {
  rm -rf "$cache/src/$1"
  mkdir -p "$cache/src/$1"
  (cd "$cache/src/$1" && apt-get source -q --download-only "$1" >download.log 2>&1) || return 1
  (cd "$cache/src/$1" && dpkg-source -x "$2" tree >unpack.log 2>&1) || return 1
  echo "$cache/src/$1/tree"
}

build_ffmpeg() {
  tree=$(unpack_source ffmpeg "$ffmpeg_dsc") || { echo "build-windows: ffmpeg source failed" >&2; exit 1; }
  rm -rf "$cache/ffmpeg-build"
  mkdir -p "$cache/ffmpeg-build" "$prefix/licenses/ffmpeg"
  # shellcheck disable=SC2086
  (cd "$cache/ffmpeg-build" && "$tree/configure" --prefix="$prefix" $ffmpeg_options >configure.log 2>&1) || {
    tail -n 30 "$cache/ffmpeg-build/configure.log" "$cache/ffmpeg-build/ffbuild/config.log" >&2
    exit 1
  }
  make -C "$cache/ffmpeg-build" -j"$jobs" >"$cache/ffmpeg-build/make.log" 2>&1 || {
    tail -n 30 "$cache/ffmpeg-build/make.log" >&2
    exit 1
  }
  make -C "$cache/ffmpeg-build" install >/dev/null
  cp "$tree/COPYING.GPLv2" "$tree/COPYING.LGPLv2.1" "$tree/LICENSE.md" "$tree/debian/copyright" \
    "$prefix/licenses/ffmpeg/"
  rm -rf "$cache/ffmpeg-build" "$cache/src/ffmpeg"
  touch "$prefix/.ffmpeg-built"
}

# z80ex's own build is CMake; only its static library and headers are taken.
build_z80ex() {
  tree=$(unpack_source z80ex "$z80ex_dsc") || return 1
  build=$cache/z80ex-build
  rm -rf "$build"
  mkdir -p "$build" "$prefix/lib" "$prefix/include/z80ex" "$prefix/licenses/z80ex"
  # shellcheck disable=SC2086
  cmake -S "$tree" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" $z80ex_options >"$build/cmake.log" 2>&1 || {
    tail -n 20 "$build/cmake.log" >&2
    return 1
  }
  for target in z80ex-static z80ex_static z80ex; do
    cmake --build "$build" --target "$target" -j"$jobs" >>"$build/cmake.log" 2>&1 && break
  done
  library=$(find "$build" -name 'libz80ex*.a' ! -name '*.dll.a' ! -name '*dasm*' | head -n 1)
  if [ -z "$library" ]; then
    tail -n 20 "$build/cmake.log" >&2
    return 1
  fi
  cp "$library" "$prefix/lib/libz80ex.a"
  header=$(find "$tree" -name z80ex.h ! -path '*/debian/*' | head -n 1)
  [ -n "$header" ] || return 1
  cp "$(dirname "$header")"/z80ex*.h "$prefix/include/z80ex/"
  cp "$tree/debian/copyright" "$prefix/licenses/z80ex/"
  for notice in COPYING LICENSE; do
    [ -f "$tree/$notice" ] && cp "$tree/$notice" "$prefix/licenses/z80ex/"
  done
  rm -rf "$build" "$cache/src/z80ex"
  touch "$prefix/.z80ex-built"
}

start=$(date +%s)
[ -e "$prefix/.ffmpeg-built" ] || build_ffmpeg
player=ON
if [ ! -e "$prefix/.z80ex-built" ]; then
  if [ -z "$z80ex_dsc" ] || ! build_z80ex; then
    echo "build-windows: WARNING: z80ex could not be fetched or built from Debian's source" \
      "package; the zip holds qvnconv.exe without qvnplay.exe" >&2
    player=OFF
  fi
fi
echo "build-windows: libraries ready after $(( $(date +%s) - start )) s"

# --- the programs --------------------------------------------------------------------------

out=$repo/build-windows
PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH="" \
  cmake -S . -B "$out/cmake" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DQVN_TESTS=OFF -DQVN_BENCH=OFF -DQVN_PLAYER=$player \
  -DZ80EX_LIBRARY="$prefix/lib/libz80ex.a" -DZ80EX_INCLUDE_DIR="$prefix/include" >/dev/null
PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH="" cmake --build "$out/cmake" -j"$jobs"

name=qvnconv-$(tools/project-version.sh)-windows-x86_64
stage=$out/$name
# One zip in the folder: those of other versions go.
rm -rf "$out"/qvnconv-*windows-x86_64 "$out"/qvnconv-*windows-x86_64.zip
mkdir -p "$stage/licenses"
$cross-strip -o "$stage/qvnconv.exe" "$out/cmake/qvnconv.exe"
[ "$player" = ON ] && $cross-strip -o "$stage/qvnplay.exe" "$out/cmake/qvnplay.exe"
# Windows' own editors want CR LF.
sed 's/$/\r/' tools/windows/README.txt >"$stage/README.txt"
sed 's/$/\r/' LICENSE >"$stage/LICENSE.txt"
cp -r "$prefix/licenses/ffmpeg" "$stage/licenses/"
[ "$player" = ON ] && cp -r "$prefix/licenses/z80ex" "$stage/licenses/"
# What the linker put in from the cross compiler's runtime and the Windows headers' package:
# libgcc and libstdc++ (GPL with the runtime exception), winpthreads, the mingw-w64 CRT, zlib.
for package in gcc-mingw-w64-x86-64-posix-runtime mingw-w64-x86-64-dev libz-mingw-w64-dev; do
  mkdir -p "$stage/licenses/$package"
  cp "/usr/share/doc/$package/copyright" "$stage/licenses/$package/copyright"
done
# The version of the GPL that the runtime's exception refers to.
cp /usr/share/common-licenses/GPL-3 "$stage/licenses/GPL-3.txt"
(cd "$out" && zip -q -r -X "$name.zip" "$name")
echo "build-windows: $out/$name.zip ($(( $(date +%s) - start )) s)"
