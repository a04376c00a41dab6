#!/usr/bin/env bash
# The Python module installed with pip (scripts/python-venv.sh), then its pytest suite against the
# qern tool of the release build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/python-venv.sh

cmake --preset release >/dev/null
cmake --build --preset release -j "${QERN_JOBS:-$(nproc)}" --target qern_tool
QERN_TOOL=build/release/tools/qern build/python-venv/bin/python -m pytest -q -p no:cacheprovider \
  --basetemp=build/python-venv/pytest-tmp tests/python
