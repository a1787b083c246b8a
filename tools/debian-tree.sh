# Minimal Debian trees for the checks on fresh systems (tools/test-debian13.sh,
# tools/test-package.sh) and the chroot runs in them. Sourced by those scripts from the top
# of the repository; needs root.
#
# Debian N has a folder ${XDG_CACHE_HOME:-$HOME/.cache}/qvnconv/debian<N> with:
#   minbase/       made with debootstrap --variant=minbase from the archive that this
#                  machine uses, and never changed: what a new user's machine looks like;
#   <suite>/       a copy of it, into which the checks install what they need; kept and
#                  reused with what they installed;
#   apt-archives/  the packages that apt downloaded in throwaway copies, kept for the next;
#   lock           held by the run that uses these trees, so that two runs on one machine
#                  wait for each other.

tree_cache=${XDG_CACHE_HOME:-$HOME/.cache}/qvnconv
tree_mounted=""
tree_throwaway=""

# Checks for root and reads the script's one option, --fresh: fresh is then "fresh", and the
# trees are made anew.
tree_start() {  # the script's name, its arguments
  if [ "$(id -u)" -ne 0 ]; then
    echo "$1: debootstrap and chroot need root" >&2
    exit 2
  fi
  fresh=""
  [ "${2:-}" = "--fresh" ] && fresh=fresh
  return 0
}

# The Debian archive of this machine's own sources (deb822 or one-line form), else Debian's
# address.
tree_archive_uri() {
  for list in /etc/apt/sources.list.d/*.sources; do
    [ -r "$list" ] || continue
    uri=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\/debian\)[[:space:]]*$/\1/p' "$list" | head -n 1)
    [ -n "$uri" ] && { echo "$uri"; return; }
  done
  uri=$(sed -n 's/^deb[[:space:]]\{1,\}\(\[[^]]*\][[:space:]]\{1,\}\)\{0,1\}\([^[:space:]]*\/debian\)[[:space:]].*/\2/p' \
    /etc/apt/sources.list 2>/dev/null | head -n 1)
  echo "${uri:-http://deb.debian.org/debian}"
}

# Unmounts what the run mounted, innermost first (a lazy unmount lets go even when a process
# of the run still holds one), then removes the throwaway trees in which nothing is mounted
# any more.
tree_finish() {
  for point in $tree_mounted; do umount -l "$point" 2>/dev/null || true; done
  tree_mounted=""
  for throwaway in $tree_throwaway; do
    grep -q " $throwaway/" /proc/mounts || rm -rf --one-file-system "$throwaway"
  done
  tree_throwaway=""
}
trap tree_finish EXIT
trap 'tree_finish; exit 130' INT
trap 'tree_finish; exit 143' TERM

# Waits until no other run uses the trees of Debian N, and holds them until the script ends
# or tree_unlock.
tree_lock() {  # N
  mkdir -p "$tree_cache/debian$1"
  exec 9>"$tree_cache/debian$1/lock"
  if ! flock -n 9; then
    echo "debian$1: waiting for another run that uses $tree_cache/debian$1"
    flock 9
  fi
}
tree_unlock() { exec 9>&-; }

# A run that was killed outright may have left its mounts; removing the tree through a bound
# /dev would remove the machine's own.
tree_release_stale() {  # tree
  for point in "$1/var/cache/apt/archives" "$1/dev/pts" "$1/dev" "$1/proc"; do
    if mountpoint -q "$point" 2>/dev/null; then umount -l "$point"; fi
  done
  if grep -q " $1/" /proc/mounts; then
    echo "debian-tree: something is still mounted inside $1" >&2
    exit 1
  fi
}

# The untouched minimal tree of Debian N, made when it is missing or "fresh" is asked for.
tree_make_minbase() {  # N suite [fresh]
  minbase=$tree_cache/debian$1/minbase
  [ "${3:-}" != fresh ] && [ -e "$minbase/.complete" ] && return 0
  if ! command -v debootstrap >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -q \
      --no-install-recommends debootstrap
  fi
  tree_release_stale "$minbase"
  rm -rf --one-file-system "$minbase"
  mkdir -p "$minbase"
  uri=$(tree_archive_uri)
  echo "debian$1: debootstrap $2 from $uri"
  started=$(date +%s)
  log=$tree_cache/debian$1/debootstrap.log
  debootstrap --variant=minbase "$2" "$minbase" "$uri" >"$log" 2>&1 || {
    tail -n 20 "$log" >&2
    exit 1
  }
  touch "$minbase/.complete"
  echo "debian$1: minimal tree made in $(( $(date +%s) - started )) s"
}

# The names that a chroot needs to reach the archive.
tree_copy_resolver() {  # tree
  cp /etc/resolv.conf "$1/etc/resolv.conf" 2>/dev/null || true
  cp /etc/hosts "$1/etc/hosts" 2>/dev/null || true
}

# Sets tree to the kept tree of Debian N, a copy of the minimal tree made when it is missing
# or "fresh" is asked for (then the minimal tree is made anew too).
tree_prepare_kept() {  # N suite [fresh]
  tree=$tree_cache/debian$1/$2
  tree_release_stale "$tree"
  if [ "${3:-}" = fresh ] || [ ! -e "$tree/.complete" ]; then
    tree_make_minbase "$@"
    rm -rf --one-file-system "$tree"
    cp -a "$tree_cache/debian$1/minbase" "$tree"
  fi
  tree_copy_resolver "$tree"
}

# Sets tree to a new copy of the minimal tree of Debian N, removed when the script ends.
tree_prepare_throwaway() {  # N suite name
  tree_make_minbase "$1" "$2"
  tree=$tree_cache/debian$1/$3
  tree_release_stale "$tree"
  rm -rf --one-file-system "$tree"
  tree_throwaway="$tree_throwaway $tree"
  cp -a "$tree_cache/debian$1/minbase" "$tree"
  tree_copy_resolver "$tree"
}

# A clean copy of what is committed, in /work/qvnconv of the tree: what a new user would
# clone.
tree_copy_checkout() {  # tree
  rm -rf --one-file-system "$1/work/qvnconv"
  mkdir -p "$1/work/qvnconv"
  git archive HEAD | tar -x -C "$1/work/qvnconv"
}

# This machine's /proc, /dev and /dev/pts inside the tree, until tree_finish.
tree_mount() {  # tree
  mount -t proc proc "$1/proc"
  tree_mounted="$1/proc $tree_mounted"
  mount --bind /dev "$1/dev"
  tree_mounted="$1/dev $tree_mounted"
  mount --bind /dev/pts "$1/dev/pts"
  tree_mounted="$1/dev/pts $tree_mounted"
}

# A folder of this machine at a place inside the tree, until tree_finish.
tree_bind() {  # folder place
  mkdir -p "$1" "$2"
  mount --bind "$1" "$2"
  tree_mounted="$2 $tree_mounted"
}

# Runs the command with sh in a chroot into the tree, in a clean environment.
tree_run() {  # tree command
  chroot "$1" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    sh -c "$2" </dev/null
}
