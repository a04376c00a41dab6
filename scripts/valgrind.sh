#!/usr/bin/env bash
# One valgrind memcheck run of the unit suite, beside the sanitizer runs of scripts/test.sh: a Debug
# build without sanitizers (valgrind cannot run ASan binaries), with the fault-injection switch
# compiled in so that the fault sweep's failure paths run under memcheck too. Fails on any invalid
# read or write, use of uninitialised memory, or leak (definite, indirect or possible).
#
#   scripts/valgrind.sh                       the whole suite (about five minutes)
#   scripts/valgrind.sh 'FaultSweep*'         only the tests a (positive) GoogleTest pattern names
#   QERN_VALGRIND_BUILD_DIR=DIR scripts/valgrind.sh   build elsewhere than build/valgrind
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh base
if ! command -v valgrind >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends valgrind
fi

build=${QERN_VALGRIND_BUILD_DIR:-build/valgrind}
# The registry-seed tests re-run the test binary through /proc/self/exe, which under valgrind names
# valgrind itself; they run in the other builds.
filter="${1:-*}-RegistrySeed.*"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQERN_BUILD_TESTS=ON -DQERN_FAULT_INJECTION=ON -DQERN_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target qern_tests

# nouserintercepts leaves the test binary's own counted operator new (fault injection) in place;
# memcheck still watches the malloc and free beneath it.
valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --soname-synonyms=somalloc=nouserintercepts \
  --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible \
  --track-origins=yes --num-callers=30 \
  "$build/tests/qern_tests" --gtest_filter="$filter" --gtest_brief=1
