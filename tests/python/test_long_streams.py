"""Streams longer than the 1 MiB parts that records() and headers() hand the component at a time:
records at every offset around a part's end, a record longer than a part, and damage past the
first part, each read exactly as the same records read alone."""

import threading

import pytest

import qern

MIB = 1 << 20
PAST_BODY = 0x8000000B
TRUNCATED = 0x80070026


def filler(end, record_type=1):
    """One record with a four-byte length field whose body runs up to offset `end`."""
    return bytes.fromhex("c0") + bytes([record_type]) + (end - 6).to_bytes(4, "big") + bytes(end - 6)


def tail():
    """Records of several sizes: values, a nested record, a schema word, an empty body, and a terminated
    string whose zero byte is the next record's (so it runs past its body)."""
    w = qern.Writer()
    with w.record(2) as r:
        r.ushort(7), r.string("abc")
    with w.record(3, 0x0551) as r:
        with r.record(4) as inner:
            inner.ulong(0xDEADBEEF)
    with w.record(5):
        pass
    with w.record(3000) as r:
        r.double(2.5), r.compact16_32(70000)
    return w.getvalue() + bytes.fromhex("400c02 6162") + bytes.fromhex("400d01 00") + bytes.fromhex("0006")


def shape(records, base=0):
    return [(r.type, r.schema, r.offset + base, r.header_length, r.body_length) for r in records]


def values(record):
    """What each record of the tail holds, read through its cursor; errors as (status, remaining)."""
    cur = record.cursor()
    try:
        if record.type == 2:
            return cur.ushort(), cur.string()
        if record.type == 3:
            inner = cur.record()
            return inner.type, inner.cursor().ulong(), cur.remaining
        if record.type == 3000:
            return cur.double(), cur.compact16_32()
        if record.type == 12:
            return cur.string()
        return cur.remaining
    except qern.Error as error:
        return error.status, error.offset, error.record_type, cur.remaining


@pytest.fixture(scope="module")
def alone():
    data = tail()
    return shape(qern.Reader(data).records()), [values(r) for r in qern.Reader(data).records()]


def headers_shape(headers):
    columns = (headers.type, headers.schema, headers.offset, headers.header_length, headers.body_length)
    return [tuple(int(c[i]) for c in columns) for i in range(len(headers))]


@pytest.mark.parametrize("part_end", [MIB, 2 * MIB])
def test_records_around_a_parts_end_read_as_alone(alone, part_end):
    expected_shape, expected_values = alone
    assert any(isinstance(v, tuple) and v[0] == PAST_BODY and v[2] == 12 for v in expected_values)
    for start in range(part_end - len(tail()) - 8, part_end + 3):
        data = filler(start) + tail()
        reader = qern.Reader(data)
        records, live = [], []
        for record in reader.records():  # each record's values read while it is the walk's current one
            records.append(record)
            live.append(values(record))
        assert shape(records) == [(1, 0x0550, 0, 6, start - 6)] + shape_at(expected_shape, start), start
        expected = [shift(v, start) for v in expected_values]
        assert live[1:] == expected, start
        assert [values(r) for r in records[1:]] == expected, start
        assert headers_shape(reader.headers()) == shape(records), start


def shape_at(expected, base):
    return [(t, s, o + base, h, b) for t, s, o, h, b in expected]


def shift(value, base):
    """An error tuple from the tail read alone, with its offset moved by `base`."""
    if isinstance(value, tuple) and len(value) == 4 and value[0] == PAST_BODY:
        return value[0], value[1] + base, value[2], value[3]
    return value


def test_a_record_longer_than_a_part_between_short_ones(tmp_path):
    w = qern.Writer()
    with w.record(9) as r:
        r.ushort(1)
        r.block(bytes(range(256)) * (6 * 1024))  # 1.5 MiB
        r.ushort(2)
    big = w.getvalue()
    data = tail() + big + tail()
    path = tmp_path / "long.qern"
    path.write_bytes(data)
    for reader in (qern.Reader(data), qern.open(path)):
        records, live = [], []
        for record in reader.records():
            records.append(record)
            live.append(values(record))
        assert live[8:] == [shift(v, len(tail()) + len(big)) for v in live[:7]]
        assert [r.type for r in records] == [2, 3, 5, 3000, 12, 13, 6, 9, 2, 3, 5, 3000, 12, 13, 6]
        long_one = records[7]
        assert long_one.offset == len(tail()) and long_one.end == len(tail()) + len(big)
        cur = long_one.cursor()
        assert cur.ushort() == 1
        cur.skip(6 * 256 * 1024)
        assert cur.ushort() == 2 and cur.remaining == 0
        assert [values(r) for r in records[8:]] == [shift(v, long_one.end) for v in [values(r) for r in records[:7]]]
        assert headers_shape(reader.headers()) == shape(records)


def test_records_kept_from_every_part_outlive_their_walk_and_reader():
    # Each part's records keep that part alive; they are read, then dropped, in another thread.
    first = tail()
    data = first + filler(MIB - len(first))
    data = data + first + filler(2 * MIB - len(data) - len(first)) + first
    kept = [r for r in qern.Reader(data).records() if r.type == 2]
    assert [r.offset for r in kept] == [0, MIB, 2 * MIB]
    results = []

    def read():
        results.extend((r.offset, r.header_length, bytes(r.body), values(r)) for r in kept)
        kept.clear()

    thread = threading.Thread(target=read)
    thread.start()
    thread.join()
    body = bytes.fromhex("0007 616263 00")
    assert results == [(at, 3, body, (7, "abc")) for at in (0, MIB, 2 * MIB)]


@pytest.mark.parametrize(
    "cut, offset_of, record_type",
    [
        (1, lambda start: start, None),  # one byte of the last header
        (4, lambda start: start, 2),  # a header cut inside its length field
        (8, lambda start: start, 2),  # a body cut short
    ],
)
def test_damage_past_the_first_part_names_its_record(cut, offset_of, record_type):
    start = 3 * MIB + 5
    last = bytes.fromhex("c002 00000010") + bytes(16)
    data = filler(start) + last[:cut]
    for read in (lambda reader: list(reader.records()), lambda reader: reader.headers()):
        with pytest.raises(qern.Error) as caught:
            read(qern.Reader(data))
        assert (caught.value.offset, caught.value.record_type, caught.value.status) == (
            offset_of(start), record_type, TRUNCATED)
