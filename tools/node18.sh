#!/usr/bin/env bash
# tools/node18.sh [FOLDER]: Debian 12's own node (18), unpacked from its packages into
# FOLDER (build/node18 by default) without installing it, for running the WebAssembly
# tests under the oldest node the project supports. Prints the path of FOLDER/node, a
# script that runs it with its libraries. Fetched once; a second run only prints the path.
set -euo pipefail
folder=${1:-$(cd "$(dirname "$0")/.." && pwd)/build/node18}
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
wrapper=$folder/node
if [ ! -x "$wrapper" ] || ! "$wrapper" --version >/dev/null 2>&1; then
  # The newest node 18 that a Debian bookworm archive offers (apt-cache madison lists the
  # newest first): its program (nodejs) and its library (libnode108) of the same version.
  version=$(apt-cache madison nodejs | awk -F'|' '
    $3 ~ /debian/ && $3 ~ /bookworm/ { v = $2; gsub(/ /, "", v); if (v ~ /^18\./) { print v; exit } }')
  if [ -z "$version" ]; then
    echo "tools/node18.sh: no node 18 from Debian bookworm in apt's lists (apt-get update?)" >&2
    exit 1
  fi
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # Downloaded as the user running this (as root, apt would hand the folder to _apt).
  (cd "$work" && apt-get download -q -o APT::Sandbox::User="$(id -un)" \
     "nodejs=$version" "libnode108=$version" >/dev/null)
  rm -rf "$folder/root"
  for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$folder/root"; done
  library=$(dirname "$(find "$folder/root/usr/lib" -name 'libnode.so.108' | head -n 1)")
  cat >"$wrapper.new" <<SCRIPT
#!/bin/sh
# Debian's node $version, unpacked by tools/node18.sh.
LD_LIBRARY_PATH="$library\${LD_LIBRARY_PATH:+:\$LD_LIBRARY_PATH}" exec "$folder/root/usr/bin/node" "\$@"
SCRIPT
  chmod +x "$wrapper.new"
  mv "$wrapper.new" "$wrapper"
  case $("$wrapper" --version) in
    v18.*) ;;
    *) echo "tools/node18.sh: $wrapper is not node 18" >&2; exit 1 ;;
  esac
fi
echo "$wrapper"
