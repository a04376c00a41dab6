#!/usr/bin/env bash
# Builds the record viewer page with Debian's emscripten: build/web/page holds the files to open or install.
set -euo pipefail
cd "$(dirname "$0")/.."
emcmake cmake -S web/wasm -B build/web -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/web -j "${QERN_WEB_JOBS:-4}"
