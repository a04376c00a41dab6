"""Reading: every source kind, records and their bodies in place, nested records, bulk headers, and
bounded cursors that raise qern.Error with the offset and record type."""

import array
import mmap
import pathlib

import pytest

import qern

# A book (type 12) with an unsigned short and a nested title record (13), then a record of type 2000
# with schema 0x0551 holding "AB", then an empty record of type 5.
STREAM = bytes.fromhex("400c09 0007 400d04616263 00" + "640007d0055103414200" + "0005")


PAST_BODY = 0x8000000B
TRUNCATED = 0x80070026


def shape(reader):
    return [(r.type, r.schema, r.offset, r.header_length, r.body_length) for r in reader.records()]


EXPECTED = [(12, 0x0550, 0, 3, 9), (2000, 0x0551, 12, 7, 3), (5, 0x0550, 22, 2, 0)]


def sources(tmp_path):
    path = tmp_path / "stream.qern"
    path.write_bytes(STREAM)
    padded = b"\xee\xee" + STREAM + b"\xee"
    mapped = mmap.mmap(-1, len(STREAM))
    mapped.write(STREAM)
    return {
        "bytes": lambda: qern.Reader(STREAM),
        "bytearray": lambda: qern.Reader(bytearray(STREAM)),
        "memoryview slice": lambda: qern.Reader(memoryview(padded)[2:-1]),
        "array of shorts": lambda: qern.Reader(array.array("B", STREAM)),
        "mmap": lambda: qern.Reader(mapped),
        "file": lambda: qern.open(str(path)),
        "pathlib file": lambda: qern.open(pathlib.Path(path)),
    }


def test_every_source_reads_the_same_records(tmp_path):
    for name, make in sources(tmp_path).items():
        with make() as reader:
            assert reader.size == len(STREAM), name
            assert shape(reader) == EXPECTED, name
            first = next(iter(reader))
            assert bytes(first.body) == bytes.fromhex("0007400d0461626300"), name
            cur = first.cursor()
            assert cur.ushort() == 7
            title = cur.record()
            assert (title.type, title.offset, title.cursor().string()) == (13, 5, "abc"), name
            headers = reader.headers()
            assert len(headers) == 3
            assert list(headers.type) == [12, 2000, 5] and list(headers.schema) == [0x0550, 0x0551, 0x0550]
            assert list(headers.offset) == [0, 12, 22] and list(headers.body_length) == [9, 3, 0]
            assert list(headers.header_length) == [3, 7, 2]


def test_bodies_are_views_into_the_buffer_not_copies():
    data = bytearray(STREAM)
    reader = qern.Reader(data)
    first = next(iter(reader))
    body = first.body
    assert isinstance(body, memoryview) and body.readonly is False
    data[3] = 0x55
    assert body[0] == 0x55
    with pytest.raises(BufferError):
        data.append(0)  # exported while the reader holds it
    reader.close()
    del body, first
    data.append(0)


def test_records_outlive_the_walk_and_read_in_their_own_string_form():
    # A record declaring counted strings (header bit 12), then one with a terminated string: each
    # string is read in its own record's form, whichever header the walk decoded last.
    data = bytes.fromhex("500c08 00000004616263 00") + bytes.fromhex("400d03 6465 00")
    counted, terminated = list(qern.Reader(data).records())
    assert terminated.cursor().string() == "de"
    assert counted.cursor().string() == "abc"
    assert terminated.cursor().string() == "de"


def test_records_held_while_others_are_dropped_keep_their_own_fields():
    # The walk makes its later records in the objects of those already let go of; the ones still
    # held keep their fields and bodies, whichever objects come back, also from a walk that failed.
    w = qern.Writer()
    for i in range(40):
        with w.record(4000 + i) as record:
            record.ushort(i * 7)
            if i % 4 == 0:
                record.byte(i)
    data = w.getvalue()
    damaged = data + bytes.fromhex("400c05 0007")  # then a body that runs past the data
    held = []
    for turn, source in enumerate((data, damaged, data)):
        walk = qern.Reader(source).records()
        if source is damaged:
            with pytest.raises(qern.Error) as caught:
                for n, record in enumerate(walk):
                    if n % 3 == turn:
                        held.append(record)
            assert (caught.value.offset, caught.value.record_type) == (len(data), 12)
        else:
            held += [record for n, record in enumerate(walk) if n % 3 == turn]
    expected = [(4000 + i, 3 if i % 4 == 0 else 2, i * 7) for turn in range(3) for i in range(40) if i % 3 == turn]
    assert [(r.type, r.body_length, r.cursor().ushort()) for r in held] == expected


def test_children_walk_nested_records_by_their_lengths():
    w = qern.Writer()
    with w.record(1) as outer:
        for t in (2, 3, 4):
            with outer.record(t) as inner:
                inner.byte(t)
    (outer,) = qern.Reader(w.getvalue()).records()
    children = list(outer.children())
    assert [(c.type, c.offset, c.cursor().byte()) for c in children] == [(2, 3, 2), (3, 7, 3), (4, 11, 4)]


def test_a_cursor_stops_at_its_body_and_stays_in_step():
    (book, second, _) = qern.Reader(STREAM).records()
    cur = book.cursor()
    assert cur.ushort() == 7 and cur.position == 5 and cur.remaining == 7
    cur.skip(7)
    for read in (cur.byte, cur.ushort, cur.ulong, cur.double, cur.string, cur.date, cur.twip_rect, cur.compact16_32,
                 cur.record):
        with pytest.raises(qern.Error) as caught:
            read()
        assert (caught.value.offset, caught.value.record_type, caught.value.status) == (0, 12, PAST_BODY)
        assert cur.position == 12
    with pytest.raises(qern.Error):
        cur.block(1)
    with pytest.raises(qern.Error):
        cur.skip(1)

    # "AB" then its zero byte: a ulong would need a fourth byte, which is the next record's.
    cur = second.cursor()
    with pytest.raises(qern.Error) as caught:
        cur.ulong()
    assert (caught.value.offset, caught.value.record_type, caught.value.status) == (12, 2000, PAST_BODY)
    assert cur.position == 19 and cur.block(3) == b"AB\x00"


@pytest.mark.parametrize(
    "data",
    [
        bytes.fromhex("400c02 6162") + bytes.fromhex("400d01 00"),  # terminated, no zero byte in the body
        bytes.fromhex("500c06 00000004 6162") + bytes.fromhex("400d02 6300"),  # counted, length past the body
    ],
)
def test_a_string_cut_short_by_its_body_fails_instead_of_reading_on(data):
    first, _ = qern.Reader(data).records()
    cur = first.cursor()
    with pytest.raises(qern.Error) as caught:
        cur.string()
    assert (caught.value.offset, caught.value.record_type, caught.value.status) == (0, 12, PAST_BODY)
    assert cur.remaining == 0  # the layer leaves a value that ran past the body at the body's end


@pytest.mark.parametrize(
    "data, offset, record_type, status",
    [
        (bytes.fromhex("400c05 0007"), 0, 12, TRUNCATED),  # the body runs past the data
        (bytes.fromhex("0005 40"), 2, None, TRUNCATED),  # the data ends inside a header
        (bytes.fromhex("0005 c00c0000"), 2, 12, TRUNCATED),  # a four-byte length cut short
        (bytes.fromhex("400105 400207 0000"), 0, 1, PAST_BODY),  # a nested record runs past its parent
    ],
)
def test_damaged_data_raises_with_the_record(data, offset, record_type, status):
    with pytest.raises(qern.Error) as caught:
        for record in qern.Reader(data).records():
            list(record.children())
    assert (caught.value.offset, caught.value.record_type, caught.value.status) == (offset, record_type, status)
    assert str(offset) in str(caught.value)
    if status == TRUNCATED:
        with pytest.raises(qern.Error) as bulk:
            qern.Reader(data).headers()
        assert (bulk.value.offset, bulk.value.record_type, bulk.value.status) == (offset, record_type, status)


def test_empty_data_and_closed_readers():
    reader = qern.Reader(b"")
    assert list(reader.records()) == [] and len(reader.headers()) == 0
    reader = qern.Reader(bytearray(STREAM))
    walk = iter(reader)
    first = next(walk)
    claimed = first.cursor()
    children = first.children()
    reader.close()
    for after_close in (lambda: first.cursor(), lambda: claimed.ushort(), lambda: next(children), lambda: next(walk),
                        lambda: first.body, lambda: list(reader.records()), reader.headers):
        with pytest.raises(ValueError):
            after_close()


def test_sources_that_are_not_buffers_or_files_are_refused(tmp_path):
    with pytest.raises(TypeError):
        qern.Reader("not bytes")
    with pytest.raises(FileNotFoundError):
        qern.open(tmp_path / "missing.qern")
