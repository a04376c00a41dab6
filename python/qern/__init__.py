"""Reading, writing and converting QERN record streams through the QERN component.

A record stream is a big-endian sequence of typed, length-prefixed, nestable records. This module
reads and writes it through the component itself (no second decoder), and speaks the qern tool's
schema language and JSON document.

    import qern
    w = qern.Writer()
    with w.record(12) as book:
        book.ushort(7)
        book.string("Die Uhr")
    for record in qern.Reader(w.getvalue()).records():
        cur = record.cursor()
        print(record.type, cur.ushort(), cur.string())     # 12 7 Die Uhr

Reader(data) reads any buffer in place; open(path) reads a file through a file stream. Records
carry their header fields, their body as a memoryview and a Cursor for typed reads; Writer writes
records as context managers. Schema, Reader.decode, to_json and from_json use the tool's own code.
Failures of the component and damaged data raise Error, with its status, offset and record type.
"""

from ._qern import (
    Cursor,
    Error,
    Headers,
    Reader,
    Record,
    RecordIterator,
    RecordWriter,
    Schema,
    Writer,
    from_json,
    open,
    to_json,
)

__all__ = [
    "Cursor",
    "Error",
    "Headers",
    "Reader",
    "Record",
    "RecordIterator",
    "RecordWriter",
    "Schema",
    "Writer",
    "from_json",
    "open",
    "to_json",
]

# The names belong to the package, as help(qern) and error messages show them.
for _name in __all__:
    try:
        globals()[_name].__module__ = __name__
    except (AttributeError, TypeError):
        pass
del _name
