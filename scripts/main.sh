#!/usr/bin/env bash
# The main job: builds QERN and runs the example that walks a sample record stream.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh base tool
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
build/release/tools/qern_walk_example
