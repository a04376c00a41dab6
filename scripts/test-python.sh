#!/usr/bin/env bash
# The Python module as a user installs it: pip from the tree into a fresh virtual environment over
# Debian's Python (nothing downloaded), then its pytest suite against the qern tool of the release build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh base tool python

jobs=${QERN_JOBS:-$(nproc)}
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target qern_tool

venv="$PWD/build/python-venv"
rm -rf "$venv"
/usr/bin/python3 -m venv --system-site-packages "$venv"
QERN_JOBS=$jobs "$venv/bin/pip" install --quiet --no-build-isolation --no-index .
(cd /tmp && "$venv/bin/python" -c "import qern; help(qern)" >/dev/null)
QERN_TOOL=build/release/tools/qern "$venv/bin/python" -m pytest -q -p no:cacheprovider tests/python
