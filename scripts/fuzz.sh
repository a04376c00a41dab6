#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 14, AddressSanitizer + UndefinedBehaviorSanitizer), writes their
# seed corpora with the project's own writers, and runs every target for a bounded time.
#
#   scripts/fuzz.sh                   about a minute in all, shared equally among the targets
#   scripts/fuzz.sh 3600              an hour in all (the argument is the total in seconds)
#   QERN_FUZZ_SECONDS=3600 scripts/fuzz.sh              the same through the environment
#   QERN_FUZZ_TARGETS="read write" scripts/fuzz.sh      only these targets
#   QERN_FUZZ_BUILD_DIR=DIR scripts/fuzz.sh             build elsewhere than build/fuzz
#
# Targets: read, write, text, registry_script, reg_text and, when the qern tool is built,
# build_json and schema. Inputs that grow coverage collect in <build>/corpus/<target> and are kept
# between runs; crashing inputs land in <build>/findings/<target>/. The script prints each target's time and
# executions and fails when any target found a crash.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh base tool fuzz

total_seconds=${1:-${QERN_FUZZ_SECONDS:-60}}
build=${QERN_FUZZ_BUILD_DIR:-build/fuzz}

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQERN_BUILD_FUZZERS=ON -DQERN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

fuzz_dir="$build/tests/fuzz"
read -r -a targets <<<"${QERN_FUZZ_TARGETS:-$(tr '\n' ' ' <"$fuzz_dir/targets.txt")}"
seconds_each=$(( total_seconds / ${#targets[@]} ))
[ "$seconds_each" -ge 1 ] || seconds_each=1

rm -rf "$build/seeds"
"$fuzz_dir/qern_fuzz_seeds" "$build/seeds"

failed=()
summary=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  log="$build/logs/$target.log"
  mkdir -p "$corpus" "$findings" "$(dirname "$log")" "$build/seeds/$target"
  dict=()
  for name in "$target" record_stream; do
    if [ -f "tests/fuzz/$name.dict" ]; then dict=("-dict=tests/fuzz/$name.dict"); break; fi
  done
  [ "$target" = write ] && dict=()
  echo "== fuzz_$target for ${seconds_each}s"
  status=0
  "$fuzz_dir/fuzz_$target" "$corpus" "$build/seeds/$target" "${dict[@]}" \
    -max_total_time="$seconds_each" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)
  units=$(find "$corpus" -type f | wc -l)
  if [ "$status" -ne 0 ]; then
    failed+=("$target")
    summary+=("$(printf '%-16s %6ss %12s runs %6s corpus  FOUND A CRASH (see %s)' "$target" "${took:-?}" "${runs:-?}" "$units" "$log")")
    tail -n 40 "$log"
  else
    summary+=("$(printf '%-16s %6ss %12s runs %6s corpus  clean' "$target" "${took:-?}" "${runs:-?}" "$units")")
  fi
done

echo
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzzing found crashes in: ${failed[*]}" >&2
  exit 1
fi
