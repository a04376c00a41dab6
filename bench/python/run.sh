#!/usr/bin/env bash
# The Python module's benchmark: installs the module (scripts/python-venv.sh) and runs bench.py pinned
# to one core, printing the table the README shows.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/python-venv.sh
core=${QERN_BENCH_CORE:-2}
taskset -c "$core" build/python-venv/bin/python bench/python/bench.py "$@"
