#!/usr/bin/env bash
# Unpacks Debian's arm64 builds of the libraries QUILLO links beyond the C and C++
# runtime (libsndfile, libsoxr, cairo), with the libraries and headers they need in
# turn, into a folder of their own for the aarch64 cross build (cmake/aarch64-linux-gnu.cmake):
#   cmake/aarch64-sysroot.sh [FOLDER]      (default build/aarch64-sysroot)
# Nothing is installed on this machine: apt works on its own lists and archives inside
# FOLDER, from this machine's package sources, and the packages are only unpacked.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(realpath -m "${1:-build/aarch64-sysroot}")
wanted=(libsndfile1-dev libsoxr-dev libcairo2-dev)

stamp="$root/.complete"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "${wanted[*]}" ]; then
  exit 0
fi

state="$root/.apt"
rm -rf "$root"
mkdir -p "$state/lists/partial" "$state/archives/partial" "$state/debs"
: >"$state/status"
apt_options=(-o APT::Architecture=arm64 -o APT::Architectures=arm64
             -o Dir::State::Lists="$state/lists" -o Dir::State::status="$state/status"
             -o Dir::Cache="$state" -o Dir::Cache::archives="$state/archives"
             -o Debug::NoLocking=1 -o APT::Sandbox::User=root -qq)
apt-get "${apt_options[@]}" update

# Every package the wanted ones need, leaving out the C and C++ runtime (the cross
# compiler has its own) and the programs and data that nothing links: only libraries
# and the headers and pkg-config files of their -dev packages are of use here.
packages=$(apt-cache "${apt_options[@]}" depends --recurse --no-recommends --no-suggests \
             --no-conflicts --no-breaks --no-replaces --no-enhances "${wanted[@]}" |
           grep -E '^(lib|x11proto-|xtrans-dev|uuid-dev|zlib1g)' |
           grep -vE '^(libc6|libc-dev-bin|libgcc-s1|libstdc\+\+6|libcrypt|libnsl|libtirpc|libperl|libpython)' |
           sort -u)
(cd "$state/debs" && apt-get "${apt_options[@]}" download $packages)
# The packages' shlibs files say which package, from which version, a library's users
# depend on: the arm64 package takes its dependencies from them (cmake/debian_depends.cmake).
: >"$root/.shlibs"
for deb in "$state"/debs/*.deb; do
  dpkg-deb -x "$deb" "$root"
  dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./shlibs 2>/dev/null >>"$root/.shlibs" || true
done
rm -rf "$state"

# Links that name an absolute path are made relative, so that they point into FOLDER.
find "$root" -type l -lname '/*' | while read -r link; do
  target=$(readlink "$link")
  ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$root$target")" "$link"
done
echo "${wanted[*]}" >"$stamp"
echo "arm64 libraries for the cross build in $root ($(echo $packages | wc -w) packages)"
