#!/usr/bin/env bash
# Instructions per value of benchmark cases, counted by callgrind: callgrind.sh CASE...
#
# Runs each case (a full name such as a_records/read/qern) for one iteration under callgrind,
# counting only inside the case (its setup, such as making the object, included), and prints the
# count divided by the case's values (names callgrind cannot demangle are matched mangled). With
# QERN_CALLGRIND_ITERATION_ONLY=1 it runs each case for two iterations as well and prints the
# difference: one iteration alone, without the setup (for cases that check their results before
# timing). Builds the bench preset first unless QERN_BENCH_BUILD_DIR names a build.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[ $# -ge 1 ] || { echo "usage: $0 CASE..." >&2; exit 2; }
build="${QERN_BENCH_BUILD_DIR:-$root/build/bench}"
if [ -z "${QERN_BENCH_BUILD_DIR:-}" ]; then
  (cd "$root" && cmake --preset bench -DQERN_BUILD_TOOLS=OFF >/dev/null &&
    cmake --build --preset bench --target qern_bench >/dev/null)
fi

out="$(mktemp)"
trap 'rm -f "$out" "$out".log' EXIT
# The instructions counted in CASE run for ITERATIONS iterations; the console table goes to $out.log.
count() {
  QERN_BENCH_ITERATIONS="$2" valgrind --tool=callgrind --collect-atstart=no \
    --toggle-collect='benchmark::internal::LambdaBenchmark*::Run*' \
    --toggle-collect='_ZN9benchmark8internal15LambdaBenchmark*3Run*' --callgrind-out-file="$out" \
    "$build/bench/qern_bench" --no-verify --benchmark_filter="^$1(/|\$)" >"$out.log" 2>&1
  sed -n 's/^summary: *\([0-9]*\).*/\1/p;s/^totals: *\([0-9]*\).*/\1/p' "$out" | head -1
}
for case_name in "$@"; do
  one=0
  [ "${QERN_CALLGRIND_ITERATION_ONLY:-0}" = 1 ] && one="$(count "$case_name" 1)"
  two="$(count "$case_name" "$([ "$one" = 0 ] && echo 1 || echo 2)")"
  # The console table's last column is the case's values counter, such as 1000k or 6M.
  values="$(sed 's/\x1b\[[0-9;]*m//g' "$out.log" | grep -a "^${case_name}/" | awk '{ print $NF }' | head -1 |
    sed 's/\([0-9.]*\)\([kMG]*\)/\1 \2/')"
  [ -n "$values" ] && [ -n "$one" ] && [ -n "$two" ] || { cat "$out.log" >&2; exit 1; }
  awk -v ir="$((two - one))" -v v="$values" -v name="$case_name" 'BEGIN {
    split(v, p, " "); n = p[1] * (p[2] == "k" ? 1e3 : p[2] == "M" ? 1e6 : p[2] == "G" ? 1e9 : 1)
    printf "%s: %.0f instructions, %.1f per value (%.0f values)\n", name, ir, ir / n, n }'
done
