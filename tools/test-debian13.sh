#!/bin/sh
# Runs the README's two commands (tools/demo.sh, then tools/test.sh) on a fresh Debian 13
# "trixie" with its g++ 14 and FFmpeg 7.1: a minimal tree made with debootstrap from the
# archive that this machine uses, the committed state of the repository copied into it, the
# commands run in a chroot. Needs root.
#
# The tree is kept in ${XDG_CACHE_HOME:-$HOME/.cache}/qvnconv/debian13 and reused, with the
# packages that the first run installed into it; --fresh makes it anew, which is what a new
# user's machine looks like.
set -eu
cd "$(dirname "$0")/.."
repo=$(pwd)

if [ "$(id -u)" -ne 0 ]; then
  echo "test-debian13.sh: debootstrap and chroot need root" >&2
  exit 2
fi
fresh=no
[ "${1:-}" = "--fresh" ] && fresh=yes

cache=${XDG_CACHE_HOME:-$HOME/.cache}/qvnconv
tree=$cache/debian13/trixie
suite=trixie

# The Debian archive of this machine's own sources (deb822 or one-line form), else Debian's
# address.
archive_uri() {
  for list in /etc/apt/sources.list.d/*.sources; do
    [ -r "$list" ] || continue
    uri=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\/debian\)[[:space:]]*$/\1/p' "$list" | head -n 1)
    [ -n "$uri" ] && { echo "$uri"; return; }
  done
  uri=$(sed -n 's/^deb[[:space:]]\{1,\}\(\[[^]]*\][[:space:]]\{1,\}\)\{0,1\}\([^[:space:]]*\/debian\)[[:space:]].*/\2/p' \
    /etc/apt/sources.list 2>/dev/null | head -n 1)
  echo "${uri:-http://deb.debian.org/debian}"
}

if ! command -v debootstrap >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -q \
    --no-install-recommends debootstrap
fi

mounted=""
unmount_all() {
  # Innermost first; a lazy unmount lets go even when a process of the run still holds one.
  for point in $mounted; do umount -l "$point" 2>/dev/null || true; done
  mounted=""
}
trap unmount_all EXIT
trap 'unmount_all; exit 130' INT
trap 'unmount_all; exit 143' TERM

# A run that was killed outright may have left its mounts; removing the tree through a bound
# /dev would remove the machine's own.
for point in "$tree/dev/pts" "$tree/dev" "$tree/proc"; do
  if mountpoint -q "$point" 2>/dev/null; then umount -l "$point"; fi
done
if grep -q " $tree/" /proc/mounts; then
  echo "test-debian13.sh: something is still mounted inside $tree" >&2
  exit 1
fi

if [ "$fresh" = yes ] || [ ! -e "$tree/.complete" ]; then
  rm -rf --one-file-system "$tree"
  mkdir -p "$tree"
  uri=$(archive_uri)
  echo "debian13: debootstrap $suite from $uri"
  start=$(date +%s)
  debootstrap --variant=minbase "$suite" "$tree" "$uri" >"$cache/debian13/debootstrap.log" 2>&1 || {
    tail -n 20 "$cache/debian13/debootstrap.log" >&2
    exit 1
  }
  touch "$tree/.complete"
  echo "debian13: tree made in $(( $(date +%s) - start )) s"
fi

cp /etc/resolv.conf "$tree/etc/resolv.conf" 2>/dev/null || true
cp /etc/hosts "$tree/etc/hosts" 2>/dev/null || true

# A clean copy of what is committed: what a new user would clone.
rm -rf --one-file-system "$tree/work/qvnconv"
mkdir -p "$tree/work/qvnconv"
git -C "$repo" archive HEAD | tar -x -C "$tree/work/qvnconv"

mount -t proc proc "$tree/proc"
mounted="$tree/proc"
mount --bind /dev "$tree/dev"
mounted="$tree/dev $mounted"
mount --bind /dev/pts "$tree/dev/pts"
mounted="$tree/dev/pts $mounted"

start=$(date +%s)
status=0
chroot "$tree" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  sh -c 'cd /work/qvnconv && tools/demo.sh && tools/test.sh' </dev/null || status=$?
elapsed=$(( $(date +%s) - start ))
unmount_all

if [ "$status" -eq 0 ]; then
  echo "debian13: tools/demo.sh and tools/test.sh passed on Debian 13 in $elapsed s"
else
  echo "debian13: FAILED with status $status after $elapsed s" >&2
fi
exit "$status"
