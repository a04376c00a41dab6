"""Reader.headers(): numpy columns where numpy can be imported, array.array columns where it cannot,
the same fields either way, and columns that own their memory."""

import os
import subprocess
import sys
from pathlib import Path

import qern

# Type 12 (ushort 7, nested title), type 2000 with schema 0x0551, an empty type 5.
STREAM = bytes.fromhex("400c09 0007 400d04616263 00" + "640007d0055103414200" + "0005")
FIELDS = {
    "type": [12, 2000, 5],
    "schema": [0x0550, 0x0551, 0x0550],
    "offset": [0, 12, 22],
    "header_length": [3, 7, 2],
    "body_length": [9, 3, 0],
}
ITEMS = {"type": ("H", 2), "schema": ("H", 2), "offset": ("Q", 8), "header_length": ("I", 4), "body_length": ("I", 4)}

WITHOUT_NUMPY = """
import sys
sys.modules["numpy"] = None  # import numpy raises ImportError
import qern
h = qern.Reader(bytes.fromhex(sys.argv[1])).headers()
for name in ("type", "schema", "offset", "header_length", "body_length"):
    column = getattr(h, name)
    print(name, type(column).__module__, column.typecode, column.itemsize, list(column))
"""


def test_numpy_columns_over_the_modules_memory():
    import numpy

    headers = qern.Reader(bytearray(STREAM)).headers()
    assert len(headers) == 3
    for name, expected in FIELDS.items():
        column = getattr(headers, name)
        code, size = ITEMS[name]
        assert isinstance(column, numpy.ndarray) and column.dtype == numpy.dtype(code) and column.itemsize == size
        assert column.tolist() == expected, name
        assert column.flags.writeable and not column.flags.owndata  # a view of the module's column
    headers.type[0] = 99  # the caller's to change
    assert headers.type.tolist() == [99, 2000, 5]


def test_array_columns_without_numpy():
    root = Path(__file__).resolve().parents[2]
    done = subprocess.run([sys.executable, "-c", WITHOUT_NUMPY, STREAM.hex()], capture_output=True, text=True,
                          env=dict(os.environ), cwd=root, check=True)
    printed = {line.split()[0]: line.split(None, 4)[1:] for line in done.stdout.splitlines()}
    for name, expected in FIELDS.items():
        code, size = ITEMS[name]
        assert printed[name] == ["array", code, str(size), str(expected)], name


def test_columns_outlive_their_reader():
    reader = qern.Reader(bytearray(STREAM))
    headers = reader.headers()
    offsets = headers.offset
    reader.close()
    del reader, headers
    assert offsets.tolist() == [0, 12, 22]
