#!/usr/bin/env bash
# The main job: builds QERN and runs the qern tool's demo: writes a sample stream, dumps it, checks it and rebuilds it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh base tool
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
build/release/tools/qern demo build/release/qern-demo
