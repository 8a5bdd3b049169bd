#!/usr/bin/env bash
# Writes the golden outputs of this folder with a built quillo binary, through the
# console dialogue in fresh temporary folders, as a user would:
#   tests/golden/make_golden.sh build/release/quillo
# Run it only when a change of the output is intended; tests/e2e/golden_test.cpp checks
# every file here byte for byte, and the README's list of cases matches this one.
set -euo pipefail
quillo=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
examples=$here/../../examples

# run SOURCE-FILE REPLIES CONSOLE-NAME [RESULT-NAME GOLDEN-NAME]
run() {
  local work
  work=$(mktemp -d)
  cp "$1" "$work/"
  (cd "$work" && printf "$2" | "$quillo" >"$here/$3")
  if [ $# -gt 3 ]; then cp "$work/$4" "$here/$5"; fi
  rm -rf "$work"
}

run "$examples/keyed.WAV" 'keyed\n' keyed-pack.console keyed.QLO keyed.QLO
run "$examples/wide.WAV" 'wide\n' wide-pack.console wide.QLO wide.QLO
run "$examples/hiss.WAV" 'hiss\n' hiss-pack.console
run "$here/keyed.QLO" 'keyed\n0\n' keyed-shift-0.console keyed.WAV keyed-shift-0.WAV
run "$here/keyed.QLO" 'keyed\n500\n' keyed-shift-500.console keyed.WAV keyed-shift-500.WAV
run "$here/wide.QLO" 'wide\n' wide-unpack.console wide.WAV wide-unpacked.WAV
