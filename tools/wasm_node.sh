#!/bin/sh
# The WebAssembly build's test emulator: node, without its experimental fetch (Emscripten's
# loader takes a fetch for a browser's), and QUILLO_TEST_NODE where it names another node,
# such as the node 18 of tools/node18.sh: QUILLO_TEST_NODE=$(tools/node18.sh) ctest --preset wasm.
exec "${QUILLO_TEST_NODE:-/usr/bin/node}" --no-experimental-fetch "$@"
