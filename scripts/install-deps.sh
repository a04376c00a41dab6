#!/usr/bin/env bash
# Installs the Debian packages a build needs, only those missing: install-deps.sh [group...]
# Groups: base (compiler, CMake, GoogleTest), tool, bench, fuzz, windows, python, web (emscripten,
# Chromium), node (Node.js and npm, where no node is installed).
set -euo pipefail

declare -A groups=(
  [base]="g++ cmake ninja-build googletest pkgconf"
  [tool]="nlohmann-json3-dev libcli11-dev"
  [bench]="libbenchmark-dev libprotobuf-dev libmsgpack-dev libcbor-dev"
  [fuzz]="clang-14 libclang-rt-14-dev"
  [python]="python3-dev python3-venv python3-pip python3-setuptools python3-wheel pybind11-dev python3-pybind11 python3-pytest python3-numpy"
  [web]="emscripten chromium"
  [node]="nodejs npm"
  [windows]="g++-mingw-w64-x86-64 g++-mingw-w64-i686 mingw-w64-tools binutils-mingw-w64 wine wine64 wine32:i386"
)

wanted=()
for group in "${@:-base}"; do
  for pkg in ${groups[$group]}; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || wanted+=("$pkg")
  done
done
[ ${#wanted[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if printf '%s\n' "${wanted[@]}" | grep -q ':i386$'; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get -o DPkg::Lock::Timeout=900 update
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "${wanted[@]}"
