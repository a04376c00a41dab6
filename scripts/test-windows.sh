#!/usr/bin/env bash
# Builds qern.dll for 64- and 32-bit Windows with MinGW-w64 and tests it under Wine: the unit suite,
# then registration, creation from a separate host, the type library, the load-time setting and
# unloading, each against the real platform. Ends with one "windows: N passed, N failed" line.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh base tool windows

jobs=$(nproc)
for preset in win64 win32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  # The installed Windows package, and hosts built out of tree against it through find_package with
  # the same MinGW toolchain, as a user's project would build them.
  rm -rf "build/$preset-package" "build/$preset-hosts"
  cmake --install "build/$preset" --prefix "$PWD/build/$preset-package" >/dev/null
  cmake -S tests/host -B "build/$preset-hosts" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-$([ "$preset" = win64 ] && echo x86_64 || echo i686)-w64-mingw32.cmake" \
    -DCMAKE_PREFIX_PATH="$PWD/build/$preset-package" >/dev/null
  cmake --build "build/$preset-hosts" -j "$jobs"
done

wine32_loader=$(command -v wine)
wine64_loader=$(command -v wine64 || echo /usr/lib/wine/wine64)

# One fresh prefix for both architectures: the 32-bit module registers in the 32-bit view of its
# registry, as on a 64-bit Windows. Console programs only, so no display is needed; the overrides
# keep Wine from offering to install its .NET and HTML engines.
export WINEPREFIX="$PWD/build/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
wineboot -i >/dev/null 2>&1
wineserver -w

# A program that hangs under Wine fails its run after this long instead of holding up the test command.
run_limit=1800
log=$(mktemp)
trap 'rm -f "$log" "$log.raw"' EXIT
passed=0
failed=0
skipped=0
failures=()

# Adds up one GoogleTest run's summary; a run that printed none counts as one failure.
count_run() {
  local what=$1 status=$2 p f s
  p=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\..*/\1/p' "$log" | tail -1)
  f=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) tests\{0,1\}, listed below:.*/\1/p' "$log" | tail -1)
  s=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\{0,1\}, listed below:.*/\1/p' "$log" | tail -1)
  if [ -z "$p" ] && [ -z "$f" ]; then f=1; fi
  passed=$((passed + ${p:-0}))
  failed=$((failed + ${f:-0}))
  skipped=$((skipped + ${s:-0}))
  if [ "$status" -ne 0 ] || [ "${f:-0}" -ne 0 ]; then failures+=("$what"); fi
}

# gtest ARCH WHAT PROGRAM ARGS...: runs a GoogleTest program of the build under the arch's loader.
gtest() {
  local arch=$1 what=$2 status=0
  shift 2
  (cd "build/$arch" && timeout -k 10 "$run_limit" "$loader" "$@") >"$log.raw" 2>&1 || status=$?
  tr -d '\r' <"$log.raw" >"$log"
  # Each failure's message, from its location line to the test's verdict; the tail of a run cut short.
  awk '/: Failure$/ { show = 1 } show { print } /^\[  FAILED  \] .*\(/ { show = 0 }' "$log"
  grep -q -E '^\[==========\] [0-9]+ tests? .* ran' "$log" || tail -20 "$log"
  grep -E '^\[ *(PASSED|FAILED|SKIPPED) *\] [0-9]+ tests?|^\[==========\] [0-9]+ tests? .* ran' "$log" |
    sed "s|^|$arch $what: |" || true
  count_run "$arch $what" "$status"
}

# step ARCH WHAT COMMAND...: a platform command that must succeed, counted as one check.
step() {
  local arch=$1 what=$2
  shift 2
  if (cd "build/$arch" && timeout -k 10 "$run_limit" "$loader" "$@") >"$log" 2>&1; then
    passed=$((passed + 1))
  else
    cat "$log"
    echo "$arch $what: FAILED"
    failed=$((failed + 1))
    failures+=("$arch $what")
  fi
}

# host ARCH WHAT DIR EXPECTED PROGRAM ARGS...: a host program run in DIR (relative to build/ARCH);
# it must succeed and, when EXPECTED names a file, print exactly what that file holds.
host() {
  local arch=$1 what=$2 dir=$3 expected=$4 status=0
  shift 4
  (cd "build/$arch/$dir" && timeout -k 10 "$run_limit" "$loader" "$@") >"$log.raw" 2>&1 || status=$?
  tr -d '\r' <"$log.raw" >"$log"
  if [ "$status" -eq 0 ] && { [ -z "$expected" ] || cmp -s "$log" "build/$arch/$expected"; }; then
    passed=$((passed + 1))
  else
    cat "$log"
    [ -z "$expected" ] || diff "build/$arch/$expected" "$log" || true
    echo "$arch $what: FAILED"
    failed=$((failed + 1))
    failures+=("$arch $what")
  fi
}

# The README's host, the examples and the out-of-tree hosts, each run in DIR (relative to build/ARCH).
run_hosts() {
  local arch=$1 how=$2 dir=$3 hosts=$4
  local expected=examples/expected
  echo "== $arch: the README's host, the examples and the out-of-tree hosts, $how"
  host "$arch" "$how readme host" "$dir" "$expected/readme_host.txt" ./readme_host.exe
  host "$arch" "$how write_records" "$dir" "$expected/write_records.txt" ./write_records.exe library.qern
  host "$arch" "$how walk_records" "$dir" "$expected/walk_records.txt" ./walk_records.exe library.qern
  host "$arch" "$how read_large_file" "$dir" "$expected/read_large_file.txt" ./read_large_file.exe large.qern 100000
  host "$arch" "$how installed-package host" "$hosts" "" ./qern_host_test.exe
  host "$arch" "$how component-only host" "$hosts" "" ./qern_component_host.exe
  host "$arch" "$how host written with qern.hpp" "$hosts" "" ./qern_layer_host.exe
}

# The load-time setting, one row per line: what the key holds, then the mode initRead must use.
setting_rows=(
  "no key|fixed"
  "key without the value|fixed"
  "REG_DWORD 1|moveable"
  "REG_DWORD 0|fixed"
  "REG_DWORD 2|fixed"
  "REG_SZ 1|fixed"
  "REG_BINARY 01000000|fixed"
  "REG_BINARY 0100000000000000|fixed"
)
setting_key='HKLM\Software\Brelmark\QERN'

set_setting_row() {
  local row=$1 view=$2
  "$loader" reg delete 'HKLM\Software\Brelmark' /f "$view" >/dev/null 2>&1 || true
  case "$row" in
    "no key") ;;
    "key without the value") "$loader" reg add "$setting_key" /f "$view" >/dev/null ;;
    *)
      read -r type data <<<"$row"
      "$loader" reg add "$setting_key" /v AllocateMoveableMemory /t "$type" /d "$data" /f "$view" >/dev/null
      ;;
  esac
}

# The module's imports and exports as the PE headers state them: system DLLs only (no MinGW
# runtime DLL), and exactly the four entry points by name.
check_module() {
  local arch=$1 triple=$2 headers imports exports
  headers=$("$triple-objdump" -p "build/$arch/qern.dll")
  imports=$(sed -n 's/^\tDLL Name: //p' <<<"$headers" | sort | tr '\n' ' ')
  exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\t\[ *[0-9]*\] //p' <<<"$headers" | tr '\n' ' ')
  echo "$arch qern.dll imports: $imports"
  echo "$arch qern.dll exports: $exports"
  if grep -q -i -E '(^| )lib[^ ]*\.dll' <<<"$imports"; then
    echo "$arch qern.dll: depends on a MinGW runtime DLL: FAILED"
    failed=$((failed + 1))
    failures+=("$arch module imports")
  else
    passed=$((passed + 1))
  fi
  if [ "$exports" != "DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer " ]; then
    echo "$arch qern.dll: exports other than the four entry points: FAILED"
    failed=$((failed + 1))
    failures+=("$arch module exports")
  else
    passed=$((passed + 1))
  fi
}

test_arch() {
  local arch=$1 view=$2
  echo "== $arch: unit suite"
  gtest "$arch" "unit suite" tests/qern_tests.exe
  # The C++ host layer's suite, a host beside qern.dll that is not registered yet.
  gtest "$arch" "host layer" qern_layer_tests.exe

  echo "== $arch: qern.dll on the platform"
  gtest "$arch" "type library" qern_platform_checks.exe --gtest_filter='TypeLibrary.*'

  # Not registered: QERNCreateInstance loads the installed package's qern.dll beside each program.
  local free="build/$arch/registration-free"
  rm -rf "$free"
  mkdir -p "$free"
  cp "build/$arch-package/bin/qern.dll" build/$arch/examples/*.exe "build/$arch-hosts"/*.exe "$free/"
  run_hosts "$arch" "registration-free" registration-free registration-free

  step "$arch" "regsvr32 /s" regsvr32 /s qern.dll
  # Registered: the same programs where no qern.dll lies beside them.
  run_hosts "$arch" "registered" examples "../$arch-hosts"
  gtest "$arch" "registered" qern_platform_checks.exe --gtest_filter='Registered*'
  # The command-line tool as a Windows host: CoCreateInstance of the registered DLL; its demo writes,
  # dumps, checks and rebuilds a stream and fails unless the rebuilt bytes are the same.
  rm -rf "build/$arch/qern-demo"
  step "$arch" "qern.exe demo" tools/qern.exe demo qern-demo
  gtest "$arch" "tool tests" tests/tools/qern_tool_tests.exe

  local entry row mode
  for entry in "${setting_rows[@]}"; do
    row=${entry%|*}
    mode=${entry#*|}
    set_setting_row "$row" "$view"
    QERN_EXPECTED_READ_ALLOCATION=$mode \
      gtest "$arch" "setting [$row]" qern_platform_checks.exe --gtest_filter='ReadAllocationSetting.*'
  done
  "$loader" reg delete 'HKLM\Software\Brelmark' /f "$view" >/dev/null 2>&1 || true

  step "$arch" "regsvr32 /u /s" regsvr32 /u /s qern.dll
  gtest "$arch" "unregistered" qern_platform_checks.exe --gtest_filter='Unregistered.*'
}

check_module win64 x86_64-w64-mingw32
check_module win32 i686-w64-mingw32

started=$SECONDS
loader=$wine64_loader test_arch win64 /reg:64
loader=$wine32_loader test_arch win32 /reg:32
wineserver -w

for failure in "${failures[@]}"; do echo "failed: $failure"; done
echo "Wine checks took $((SECONDS - started)) s"
echo "windows: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
