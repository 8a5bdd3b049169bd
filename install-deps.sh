#!/usr/bin/env bash
# Installs the Debian packages that building QUILLO and running its tests need, where a
# machine lacks them: through apt-get as root, or through sudo. Installs nothing when
# everything is there. With --ci, also what .ci/run needs beyond that.
set -euo pipefail
packages=(cmake g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libsndfile1-dev libsoxr-dev libcairo2-dev python3 python3-numpy)
if [ "${1:-}" = --ci ]; then
  packages+=(clang libclang-rt-dev valgrind dpkg-dev groff sox g++-aarch64-linux-gnu
             qemu-user googletest lintian exfatprogs exfat-fuse dosfstools man-db
             emscripten nodejs chromium fonts-dejavu-core
             # What Debian's node 18 (tools/node18.sh, unpacked, not installed) loads from
             # /usr/share/nodejs as its built-in modules.
             node-acorn node-cjs-module-lexer node-undici)
fi
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
