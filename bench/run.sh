#!/usr/bin/env bash
# Builds the bench preset, runs the benchmark suite pinned to one core and the peak-memory check, and
# prints both tables.
#
# The suite runs pinned to one CPU (QERN_BENCH_CPU, default the idlest over one second) with the
# one-minute load average noted before and after; a run during which it moved by more than one is run
# again, up to QERN_BENCH_ATTEMPTS times (default 3), and the last attempt is kept with its loads.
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

# The CPU with the most idle time over one second, from two samples of /proc/stat.
idlest_cpu() {
  local first
  first="$(grep '^cpu[0-9]' /proc/stat)"
  sleep 1
  { echo "$first"; grep '^cpu[0-9]' /proc/stat; } |
    awk '{ idle = $5 + $6; if ($1 in seen) { d = idle - seen[$1]; if (cpu == "" || d > best) { best = d; cpu = substr($1, 4) } }
           else seen[$1] = idle } END { print cpu }'
}
cpu="${QERN_BENCH_CPU:-$(idlest_cpu)}"
attempts="${QERN_BENCH_ATTEMPTS:-3}"
load() { cut -d' ' -f1 /proc/loadavg; }
moved_by_more_than_one() { awk -v a="$1" -v b="$2" 'BEGIN { d = b - a; exit !(d > 1 || d < -1) }'; }

results="$build/bench/results.md"
table="$(mktemp)"
trap 'rm -f "$table"' EXIT
attempt=1
while :; do
  before="$(load)"
  status=0
  taskset -c "$cpu" "$build/bench/qern_bench" --benchmark_repetitions="${QERN_BENCH_REPETITIONS:-5}" "$@" \
    >"$table" || status=$?
  after="$(load)"
  moved_by_more_than_one "$before" "$after" || break
  [ "$attempt" -lt "$attempts" ] || break
  echo "bench: load average moved from $before to $after during the run; running again" >&2
  attempt=$((attempt + 1))
done

{
  echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') on $(lscpu | sed -n 's/^Model name: *//p' | head -1)," \
       "$(nproc) CPUs, $(uname -sr), $(c++ --version | head -1); pinned to CPU $cpu; one-minute load" \
       "average $before before and $after after the run (attempt $attempt of at most $attempts)."
  cat "$table"
  echo
  echo "Peak memory (resident set, each scenario alone in a child process):"
  echo
  taskset -c "$cpu" "$build/bench/qern_peak_memory"
} | tee "$results"
echo "(table also in $results)" >&2
exit "$status"
