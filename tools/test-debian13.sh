#!/bin/sh
# Runs the README's two commands (tools/demo.sh, then tools/test.sh) on a fresh Debian 13
# "trixie" with its g++ 14 and FFmpeg 7.1: a minimal tree made with debootstrap from the
# archive that this machine uses (tools/debian-tree.sh), the committed state of the
# repository copied into it, the commands run in a chroot. Needs root.
#
# The tree is kept in ${XDG_CACHE_HOME:-$HOME/.cache}/qvnconv/debian13/trixie and reused, with
# the packages that the first run installed into it; --fresh makes it anew, which is what a
# new user's machine looks like.
set -eu
cd "$(dirname "$0")/.."
. tools/debian-tree.sh
tree_start test-debian13.sh "$@"

tree_lock 13
tree_prepare_kept 13 trixie $fresh
tree_copy_checkout "$tree"
tree_mount "$tree"

start=$(date +%s)
status=0
tree_run "$tree" 'cd /work/qvnconv && tools/demo.sh && tools/test.sh' || status=$?
elapsed=$(( $(date +%s) - start ))
tree_finish

if [ "$status" -eq 0 ]; then
  echo "debian13: tools/demo.sh and tools/test.sh passed on Debian 13 in $elapsed s"
else
  echo "debian13: FAILED with status $status after $elapsed s" >&2
fi
exit "$status"
