"""The Writer's records: headers, nesting and the bytes of whole streams, and what misuse raises."""

import pytest

import qern


def written(build):
    w = qern.Writer()
    build(w)
    return w.getvalue().hex(" ")


def book(w):
    with w.record(12) as b:
        b.ushort(7)
        with b.record(13) as title:
            title.string("abc")


def block_record(size):
    def build(w):
        with w.record(3) as r:
            r.block(bytes(size))

    return build


def empty(type_, schema=0x0550):
    def build(w):
        with w.record(type_, schema):
            pass

    return build


@pytest.mark.parametrize(
    "build, expected",
    [
        (book, "40 0c 09 00 07 40 0d 04 61 62 63 00"),
        (empty(5), "00 05"),
        (empty(1023), "03 ff"),
        (empty(1024), "04 00 04 00"),
        (empty(2000), "04 00 07 d0"),
        (empty(7, 0x0551), "20 07 05 51"),
        (empty(65535, 0xFFFF), "24 00 ff ff ff ff"),
    ],
)
def test_headers_and_nesting(build, expected):
    assert written(build) == expected


def test_schema_extended_type_and_sibling_records():
    def build(w):
        with w.record(12, 0x0551) as r:
            r.ushort(7)
        with w.record(2000, 0x0551) as r:
            r.string("AB")
        with w.record(1) as outer:
            with outer.record(2):
                pass

    assert written(build) == "60 0c 05 51 02 00 07 64 00 07 d0 05 51 03 41 42 00 40 01 02 00 02"


@pytest.mark.parametrize(
    "size, header",
    [(255, "40 03 ff"), (256, "80 03 01 00"), (65535, "80 03 ff ff"), (65536, "c0 03 00 01 00 00")],
)
def test_length_field_grows_with_the_body(size, header):
    data = written(block_record(size))
    assert data.startswith(header + " 00")
    assert len(data.replace(" ", "")) // 2 == len(header.split()) + size


def test_deep_nesting_counts_every_inner_header():
    w = qern.Writer()

    def nest(parent, depth):
        with parent.record(depth) as r:
            r.byte(depth)
            if depth < 4:
                nest(r, depth + 1)

    nest(w, 1)
    data = w.getvalue()
    assert data.hex(" ") == "40 01 0d 01 40 02 09 02 40 03 05 03 40 04 01 04"
    (outer,) = qern.Reader(data).records()
    types = []
    record = outer
    while True:
        cur = record.cursor()
        types.append((record.type, cur.byte()))
        if not cur.remaining:
            break
        record = cur.record()
    assert types == [(1, 1), (2, 2), (3, 3), (4, 4)]


NOT_CURRENT = 0x8000000E


def test_writing_into_a_record_that_is_not_the_innermost_raises_and_spoils_the_write():
    w = qern.Writer()
    with w.record(1) as outer:
        with outer.record(2) as inner:
            with pytest.raises(qern.Error) as caught:
                outer.ushort(1)
            # The error names the innermost record involved: the open one that is in the way.
            assert (caught.value.status, caught.value.record_type) == (NOT_CURRENT, 2)
    with pytest.raises(qern.Error) as caught:
        w.getvalue()
    assert caught.value.status == NOT_CURRENT
    with pytest.raises(qern.Error):
        inner.ushort(4)  # its with block is over


def test_a_second_top_level_record_inside_an_open_one_raises():
    w = qern.Writer()
    with w.record(1):
        with pytest.raises(qern.Error) as caught:
            with w.record(2):
                pass
        assert caught.value.status == NOT_CURRENT


def test_getvalue_refuses_open_and_interrupted_records():
    w = qern.Writer()
    record = w.record(1)
    record.__enter__()
    with pytest.raises(qern.Error) as caught:
        w.getvalue()
    assert (caught.value.status, caught.value.record_type) == (NOT_CURRENT, 1)
    record.__exit__(None, None, None)
    assert w.getvalue() == b"\x00\x01"

    w = qern.Writer()
    with pytest.raises(KeyError):
        with w.record(1) as r:
            r.ushort(1)
            raise KeyError("the caller's failure")
    with pytest.raises(qern.Error) as caught:
        w.getvalue()
    assert (caught.value.status, caught.value.record_type) == (0x80004004, 1)  # E_ABORT


def test_record_types_and_schemas_out_of_range_are_refused():
    w = qern.Writer()
    with pytest.raises(ValueError):
        w.record(65536)
    with pytest.raises(ValueError):
        w.record(1, -1)
    assert w.getvalue() == b""
