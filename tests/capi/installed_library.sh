#!/usr/bin/env bash
# installed_library.sh BUILD SOURCE CC CMAKE PYTHON
# Installs the library into a fresh prefix and uses it from outside the tree: the
# README's C example built with pkg-config (shared and static) and with find_package,
# and the README's Python example over the installed library, each run on the shipped
# keyed example.
set -euo pipefail
build=$1 source=$2 cc=$3 cmake=$4 python=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

for component in libquillo dev; do
  "$cmake" --install "$build" --prefix "$prefix" --component "$component" >/dev/null
done
pc=$(find "$prefix" -name quillo.pc)
[ -n "$pc" ] || { echo "no quillo.pc installed"; exit 1; }
export PKG_CONFIG_PATH=$(dirname "$pc")
libdir=$(pkg-config --variable=libdir quillo)
[ -e "$libdir/libquillo.so.1" ] && [ -e "$libdir/libquillo.a" ] || { echo "no library in $libdir"; exit 1; }

# The examples exactly as the README prints them: the first ```c and ```python blocks of
# the section "Using QUILLO as a library".
section() {
  awk -v fence="$1" '
    /^## / { inside = ($0 == "## Using QUILLO as a library") }
    inside && !done && $0 == "```" fence { taking = 1; next }
    taking && $0 == "```" { taking = 0; done = 1 }
    taking { print }' "$source/README.md"
}
section c >"$work/pack.c"
section python >"$work/example.py"
[ "$(wc -l <"$work/pack.c")" -ge 10 ] || { echo "no C example in the README"; exit 1; }
[ "$(wc -l <"$work/example.py")" -ge 3 ] || { echo "no Python example in the README"; exit 1; }

mkdir "$work/outside"
cp "$work/pack.c" "$source/tests/capi/outside/CMakeLists.txt" "$work/outside/"

run() {  # run PROGRAM: packs keyed.WAV and checks the line and the bytes
  rm -f "$work/keyed.QLO"
  local line
  line=$("$1" "$source/examples/keyed.WAV" "$work/keyed.QLO")
  [ "$line" = "narrow band, factor 32, 40058 -> 2586 bytes" ] || { echo "$1 printed: $line"; exit 1; }
  cmp "$work/keyed.QLO" "$source/tests/golden/keyed.QLO"
  # A refusal is a status and a reason on standard error.
  if "$1" "$source/examples/hiss.WAV" "$work/hiss.QLO" 2>"$work/err"; then
    echo "$1 packed hiss.WAV"; exit 1
  fi
  grep -q "cannot be packed (bandwidth too wide to pack)" "$work/err" || { cat "$work/err"; exit 1; }
}

# pkg-config, against the shared library; it must be the installed one that runs.
"$cc" -std=c99 -Wall -Wextra -Werror "$work/pack.c" -o "$work/pack_shared" \
  $(pkg-config --cflags --libs quillo) -Wl,-rpath,"$libdir"
# Not grep -q: under pipefail, a grep that stops at its first match can leave ldd to die
# of SIGPIPE, and the pipeline then fails however right the library is.
ldd "$work/pack_shared" | grep "$libdir/libquillo.so.1" >/dev/null || { ldd "$work/pack_shared"; exit 1; }
run "$work/pack_shared"
# pkg-config, against the static library with its private dependencies.
"$cc" -std=c99 -Wall -Wextra -Werror "$work/pack.c" -o "$work/pack_static" \
  $(pkg-config --cflags quillo) "$libdir/libquillo.a" $(pkg-config --static --libs-only-l quillo | sed 's/-lquillo//')
if ldd "$work/pack_static" | grep -q libquillo; then echo "pack_static loads libquillo"; exit 1; fi
run "$work/pack_static"

# find_package(Quillo), both targets.
"$cmake" -S "$work/outside" -B "$work/outside-build" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_RPATH="$libdir" >/dev/null
"$cmake" --build "$work/outside-build" >/dev/null
run "$work/outside-build/pack_shared"
run "$work/outside-build/pack_static"

# The Python example, over the installed library.
out=$(cd "$work" && PYTHONPATH="$source/python" PYTHONDONTWRITEBYTECODE=1 \
      QUILLO_LIBRARY="$libdir/libquillo.so.1" "$python" example.py)
echo "$out"
[ "$out" = "narrow 710 1007"$'\n'"uint8 40000 1500" ] || { echo "the Python example printed: $out"; exit 1; }
echo "installed library ok"
