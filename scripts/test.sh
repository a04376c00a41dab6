#!/usr/bin/env bash
# Runs every test: the unit suite in a normal and a sanitizer build, the concurrency tests under
# ThreadSanitizer, then the further suites.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh base tool python

jobs=$(nproc)
for preset in release asan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target qern_tests
build/tsan/tests/qern_tests --gtest_filter='Concurrency*:*ReentrantHostStream*'

# The benchmark's own correctness checks (no timing). The check of the codec's in-place path against
# the plain interface path is the release suite's differential_check.
scripts/install-deps.sh bench
cmake --preset bench -DQERN_BUILD_TOOLS=OFF >/dev/null
cmake --build --preset bench -j "$jobs" --target qern_bench
build/bench/bench/qern_bench --verify-only

# The Python module, installed with pip into a fresh virtual environment, and its pytest suite.
scripts/test-python.sh

# Every libFuzzer target for a bounded time (about a minute in all).
scripts/fuzz.sh

# The record viewer page in headless Chromium.
scripts/test-web.sh

# The Windows DLLs, 32- and 64-bit, and their suites on the real platform under Wine.
scripts/test-windows.sh
