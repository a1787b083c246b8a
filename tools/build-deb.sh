#!/bin/sh
# Makes the Debian package build-deb/qvnconv_<version>_<arch>.deb from this checkout with
# Debian's own tools: the debian/ folder (debhelper, dh) built by dpkg-buildpackage -b in a
# copy of the checkout, build-deb/qvnconv-<version>. The version is that of project(VERSION)
# in CMakeLists.txt; dh_shlibdeps finds the package's dependencies from the libraries that
# the programs link. Installs what the build needs, and ends with lintian's verdict: an
# error of lintian fails the script.
set -eu
cd "$(dirname "$0")/.."
repo=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi

tools/install-deps.sh dpkg-dev debhelper lintian
# The Build-Depends of debian/control.
if ! dpkg-checkbuilddeps >/dev/null 2>&1; then
  echo "build-deb: installing the build dependencies of debian/control"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get -o DPkg::Lock::Timeout=900 update -q
  $sudo apt-get -o DPkg::Lock::Timeout=900 build-dep -y -q --no-install-recommends ./
fi

version=$(tools/project-version.sh)
arch=$(dpkg --print-architecture)
out=$repo/build-deb
tree=$out/qvnconv-$version
rm -rf "$out"
mkdir -p "$tree"
# The checkout as it stands, without git's own files and the build folders.
tar -c -f - --exclude=./.git --exclude='./build*' . | tar -x -f - -C "$tree"

# The changelog that dpkg takes the version from, made from the project's.
maintainer=$(sed -n 's/^Maintainer:[[:space:]]*//p' debian/control)
cat >"$tree/debian/changelog" <<EOF
qvnconv ($version) unstable; urgency=medium

  * Package built from the checkout by tools/build-deb.sh.

 -- $maintainer  $(date -R)
EOF

start=$(date +%s)
echo "build-deb: dpkg-buildpackage -b in $tree"
(cd "$tree" && dpkg-buildpackage -b -us -uc -j"$jobs") >"$out/build.log" 2>&1 || {
  tail -n 40 "$out/build.log" >&2
  echo "build-deb: dpkg-buildpackage FAILED (the whole log: $out/build.log)" >&2
  exit 1
}
deb=$out/qvnconv_${version}_$arch.deb
[ -f "$deb" ] || { echo "build-deb: no $deb" >&2; exit 1; }
echo "build-deb: $deb ($(( $(date +%s) - start )) s)"
echo "build-deb: depends on $(dpkg-deb --field "$deb" Depends)"

echo "build-deb: lintian $(lintian --version | sed 's/^Lintian v//')"
lintian --fail-on error "$deb" || {
  echo "build-deb: lintian reports an error" >&2
  exit 1
}
echo "build-deb: lintian finds no error"
