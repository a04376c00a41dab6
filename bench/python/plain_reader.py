"""A pure-Python reader of record streams with struct, written only for the benchmark to compare with.

It offers the part of the module's reading interface the benchmark uses (records with their header
fields, a cursor bounded by the body reading unsigned shorts, bulk headers as arrays) and does the
same checks: a header or body cut short, or a read past the body, raises PlainError. It reads the
extended form (bit 10 with bits 9-0 clear) as the component does.
"""

import struct
from array import array

_U16 = struct.Struct(">H").unpack_from
_U32 = struct.Struct(">I").unpack_from


class PlainError(Exception):
    pass


def _header(data, offset, limit):
    if offset + 2 > limit:
        raise PlainError(f"header cut short at {offset}")
    (word,) = _U16(data, offset)
    at = offset + 2
    record_type = word & 0x0FFF
    if word & 0x0400 and not word & 0x03FF:
        if at + 2 > limit:
            raise PlainError(f"header cut short at {offset}")
        (record_type,) = _U16(data, at)
        at += 2
    schema = 0x0550
    if word & 0x2000:
        if at + 2 > limit:
            raise PlainError(f"header cut short at {offset}")
        (schema,) = _U16(data, at)
        at += 2
    size = word >> 14
    if size == 1:
        if at + 1 > limit:
            raise PlainError(f"header cut short at {offset}")
        length = data[at]
        at += 1
    elif size == 2:
        if at + 2 > limit:
            raise PlainError(f"header cut short at {offset}")
        (length,) = _U16(data, at)
        at += 2
    elif size == 3:
        if at + 4 > limit:
            raise PlainError(f"header cut short at {offset}")
        (length,) = _U32(data, at)
        at += 4
    else:
        length = 0
    if at + length > limit:
        raise PlainError(f"body cut short at {offset}")
    return record_type, schema, at - offset, length


class PlainCursor:
    __slots__ = ("_data", "_position", "_end")

    def __init__(self, data, position, end):
        self._data = data
        self._position = position
        self._end = end

    def ushort(self):
        position = self._position
        if position + 2 > self._end:
            raise PlainError(f"read past the body at {position}")
        self._position = position + 2
        return _U16(self._data, position)[0]


class PlainRecord:
    __slots__ = ("_data", "type", "schema", "offset", "header_length", "body_length")

    def __init__(self, data, record_type, schema, offset, header_length, body_length):
        self._data = data
        self.type = record_type
        self.schema = schema
        self.offset = offset
        self.header_length = header_length
        self.body_length = body_length

    @property
    def body(self):
        start = self.offset + self.header_length
        return memoryview(self._data)[start:start + self.body_length]

    def cursor(self):
        start = self.offset + self.header_length
        return PlainCursor(self._data, start, start + self.body_length)


class PlainHeaders:
    def __init__(self):
        self.type = array("H")
        self.schema = array("H")
        self.offset = array("Q")
        self.header_length = array("I")
        self.body_length = array("I")

    def __len__(self):
        return len(self.type)


class PlainReader:
    def __init__(self, data):
        self._data = data

    def records(self):
        data = self._data
        limit = len(data)
        offset = 0
        while offset < limit:
            record_type, schema, header_length, body_length = _header(data, offset, limit)
            yield PlainRecord(data, record_type, schema, offset, header_length, body_length)
            offset += header_length + body_length

    def headers(self):
        out = PlainHeaders()
        data = self._data
        limit = len(data)
        offset = 0
        while offset < limit:
            record_type, schema, header_length, body_length = _header(data, offset, limit)
            out.type.append(record_type)
            out.schema.append(schema)
            out.offset.append(offset)
            out.header_length.append(header_length)
            out.body_length.append(body_length)
            offset += header_length + body_length
        return out
