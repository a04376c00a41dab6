#!/usr/bin/env bash
# The record viewer page: built with emscripten, then tested in the installed headless Chromium through
# its DevTools protocol (puppeteer-core from the committed lock file; no browser is downloaded).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh base tool web
command -v npm >/dev/null || scripts/install-deps.sh node

jobs=$(nproc)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target qern_tool
QERN_WEB_JOBS="$jobs" web/build.sh

# The page as the package installs it, found by the installed tool.
prefix=build/web-install
rm -rf "$prefix"
cmake --install build/release --prefix "$prefix" >/dev/null
test -f "$prefix/share/qern/web/index.html" -a -f "$prefix/share/qern/web/qern-worker.js"

export PUPPETEER_SKIP_DOWNLOAD=1
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
cd tests/web
QERN_TOOL="$PWD/../../$prefix/bin/qern" node --test page.test.mjs serve.test.mjs large_file.test.mjs
