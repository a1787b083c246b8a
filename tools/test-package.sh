#!/bin/sh
# The Debian package on fresh Debian 12 "bookworm" and Debian 13 "trixie" (tools/debian-tree.sh).
# For each: in the kept minimal tree of that release, tools/build-deb.sh makes the package
# from the committed state of the repository (and lintian must find no error); then in a new
# copy of the minimal tree, a machine with nothing installed yet, apt-get installs the
# package with what it depends on, qvnconv converts the demo clip, qvnplay judges the movie
# against it and makes a preview, qvnconv speaks English under an English locale and Japanese
# under C, both manual pages open without a warning at 80 columns,
# and the package is removed, leaving none of its files behind. Needs root.
#
# --fresh makes the trees anew.
set -eu
cd "$(dirname "$0")/.."
. tools/debian-tree.sh
tree_start test-package.sh "$@"

# On the new machine, with the package and the demo clip in /tmp/package. man-db is the
# machine's own, not the package's: the pages are read with it.
installed_check='
set -eu
export DEBIAN_FRONTEND=noninteractive
cd /tmp/package
# apt-get with its output in apt.log, shown when it fails.
quiet() { "$@" >>apt.log 2>&1 || { cat apt.log; exit 1; }; }
quiet apt-get -q update
quiet apt-get install -y -q --no-install-recommends man-db
quiet apt-get install -y -q ./qvnconv_*.deb
grep "newly installed" apt.log | tail -n 1

qvnconv demo.mp4 /out IMAGE.QVN >convert.log || { cat convert.log; exit 1; }
qvnplay IMAGE.QVN /compare demo.mp4 /out preview.mp4 >play.log || { cat play.log; exit 1; }
grep -q "^result: no breach" play.log
grep "^PSNR in time" play.log
[ -s preview.mp4 ]

# The English messages from the installed catalog, under a locale that this fresh machine has
# not generated; the Japanese texts of the program itself under C.
LC_ALL=en_US.UTF-8 qvnconv --help >help-en.txt || true
LC_ALL=C qvnconv --help >help-c.txt || true
if ! grep -q "^usage:" help-en.txt || ! grep -q "^使用方法:" help-c.txt; then
  echo "messages: not English under en_US.UTF-8 and Japanese under C"
  cat help-en.txt help-c.txt
  exit 1
fi
echo "messages: English under en_US.UTF-8, Japanese under C"

for page in qvnconv qvnplay; do
  MANWIDTH=80 man --warnings "$page" >"$page.txt" 2>"$page.warnings"
  if [ -s "$page.warnings" ] || ! grep -q "^NAME" "$page.txt"; then
    echo "man $page:"
    cat "$page.warnings"
    exit 1
  fi
done
echo "manual pages: qvnconv(1) $(wc -l <qvnconv.txt) lines, qvnplay(1) $(wc -l <qvnplay.txt) lines, no warning"

files=$(dpkg -L qvnconv)
quiet apt-get purge -y -q qvnconv
if dpkg-query -W -f="\${Status}" qvnconv 2>/dev/null | grep -q "install ok installed"; then
  echo "qvnconv is still installed"
  exit 1
fi
left=""
for path in $files; do
  [ "$path" = /. ] && continue
  if [ -e "$path" ] && ! dpkg -S "$path" >/dev/null 2>&1; then left="$left $path"; fi
done
if [ -n "$left" ]; then
  echo "left behind:$left"
  exit 1
fi
echo "removed: none of its $(echo "$files" | wc -l) paths left behind"
'

check_release() {  # N suite
  tree_lock "$1"
  start=$(date +%s)
  tree_prepare_kept "$1" "$2" $fresh
  build=$tree
  tree_copy_checkout "$build"
  tree_mount "$build"
  # What it installs goes to the log; its verdicts and lintian's tags are shown.
  log=$tree_cache/debian$1/build-deb.log
  if ! tree_run "$build" 'cd /work/qvnconv && tools/build-deb.sh' >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "package: tools/build-deb.sh FAILED on Debian $1 (the whole log: $log)" >&2
    exit 1
  fi
  grep -E '^(build-deb: |[EWIPXO]: )' "$log"
  tree_finish
  built=$(date +%s)

  tree_prepare_throwaway "$1" "$2" install-check
  machine=$tree
  mkdir -p "$machine/tmp/package" "$tree_cache/debian$1/apt-archives/partial"
  cp "$build"/work/qvnconv/build-deb/qvnconv_*.deb "$build/work/qvnconv/demo/demo.mp4" \
    "$machine/tmp/package/"
  tree_mount "$machine"
  tree_bind "$tree_cache/debian$1/apt-archives" "$machine/var/cache/apt/archives"
  if ! tree_run "$machine" "$installed_check"; then
    echo "package: the installed package FAILED its check on Debian $1" >&2
    exit 1
  fi
  tree_finish
  tree_unlock
  echo "package: Debian $1 passed in $(( $(date +%s) - start )) s" \
    "(package made in $(( built - start )) s, installed, used and removed in $(( $(date +%s) - built )) s)"
}

check_release 12 bookworm
check_release 13 trixie
