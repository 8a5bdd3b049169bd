#!/usr/bin/env bash
# Times the whole pack of a converted recording against sox converting the same file:
#
#   bench/compare_audio.sh [SECONDS] [RUNS]
#
# Builds the optimised tools, writes a 48 kHz 16-bit stereo recording of SECONDS
# (default 3600) seconds holding a 710 Hz carrier, and runs with hyperfine RUNS times
# (default 5) `quillo pack` (which converts the recording as it packs it) beside `sox in.wav -r 8000 -b 8 -c 1 out.wav`. Then it prints the
# peak resident memory of one pack.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-3600}
runs=${2:-5}

missing=()
command -v sox >/dev/null || missing+=(sox)
command -v hyperfine >/dev/null || missing+=(hyperfine)
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq && apt-get install -y -qq "${missing[@]}" >/dev/null
fi

cmake --preset release >/dev/null
cmake --build build/release -j6 --target quillo >/dev/null
tool=$PWD/build/release/quillo
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox -n -r 48000 -b 16 -c 2 "$work/in.wav" synth "$seconds" sine 710 vol 0.3
cd "$work"
hyperfine -w 1 -r "$runs" --prepare 'rm -f in.QLO out.wav' \
  "$tool pack -q in.wav" "sox in.wav -r 8000 -b 8 -c 1 out.wav"
rm -f in.QLO
/usr/bin/time -f "peak RSS of one pack: %M KiB" "$tool" pack -q in.wav
