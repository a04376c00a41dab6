"""Fixtures of the Python module's tests: the qern tool, its demo files, and a stream builder."""

import os
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def tool():
    """Runs the qern tool of the release build (QERN_TOOL names another) and returns its stdout bytes."""
    path = Path(os.environ.get("QERN_TOOL", ROOT / "build" / "release" / "tools" / "qern"))
    if not path.is_absolute():
        path = ROOT / path
    if not path.exists():
        pytest.fail(f"the qern tool is not built at {path}; run scripts/test-python.sh or set QERN_TOOL")

    def run(*args, stdin=None, expect=0):
        done = subprocess.run([str(path), *map(str, args)], input=stdin, capture_output=True)
        assert done.returncode == expect, done.stderr.decode(errors="replace")
        return done.stdout

    return run


@pytest.fixture(scope="session")
def demo(tool, tmp_path_factory):
    """The demo's stream, schema and document, as `qern demo` writes them."""
    directory = tmp_path_factory.mktemp("demo")
    tool("demo", directory)
    return {
        "stream": directory / "demo.qern",
        "schema": directory / "demo-schema.json",
        "document": directory / "demo.json",
    }
