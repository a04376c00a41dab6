#!/usr/bin/env bash
# Installs the Python module as a user does: pip from the tree into a fresh virtual environment over
# Debian's Python (build/python-venv), nothing downloaded.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh base tool python

venv="$PWD/build/python-venv"
rm -rf "$venv"
/usr/bin/python3 -m venv --system-site-packages "$venv"
QERN_JOBS=${QERN_JOBS:-$(nproc)} "$venv/bin/pip" install --quiet --no-build-isolation --no-index .
(cd /tmp && "$venv/bin/python" -c "import qern; help(qern)" >/dev/null)
