#!/usr/bin/env bash
# Builds the bench preset, runs the benchmark suite and the peak-memory check, and prints both tables.
# Environment: QERN_BENCH_BUILD_DIR builds elsewhere than build/bench (same settings as the preset);
# QERN_BENCH_REPETITIONS (default 5) repeats each case and reports the median. Further arguments go
# to the benchmark program (for example --benchmark_filter=a_records).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
scripts/install-deps.sh base bench

# The command-line tool needs packages of its own; the benchmarks do not.
if [ -n "${QERN_BENCH_BUILD_DIR:-}" ]; then
  build="$QERN_BENCH_BUILD_DIR"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQERN_BUILD_BENCH=ON -DQERN_BUILD_TESTS=OFF \
    -DQERN_BUILD_TOOLS=OFF >/dev/null
  cmake --build "$build" --target qern_bench qern_peak_memory
else
  build="$root/build/bench"
  cmake --preset bench -DQERN_BUILD_TOOLS=OFF >/dev/null
  cmake --build --preset bench --target qern_bench qern_peak_memory
fi

results="$build/bench/results.md"
{
  echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') on $(lscpu | sed -n 's/^Model name: *//p' | head -1)," \
       "$(nproc) CPUs, $(uname -sr), $(c++ --version | head -1)."
  echo
  "$build/bench/qern_bench" --benchmark_repetitions="${QERN_BENCH_REPETITIONS:-5}" "$@"
  echo
  echo "Peak memory (resident set, each scenario alone in a child process):"
  echo
  "$build/bench/qern_peak_memory"
} | tee "$results"
echo "(table also in $results)" >&2
