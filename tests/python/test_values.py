"""Every value kind through the Writer and back through a Cursor: the exact body bytes, then the value read back."""

import datetime as dt

import pytest

import qern

D = dt.date
T = dt.time
DT = dt.datetime

# (written, body bytes, read back with, value read back); the bytes are the format's own encodings.
CASES = [
    (lambda r: r.byte(255), "ff", "byte", 255),
    (lambda r: r.char(65), "41", "char", 65),
    (lambda r: r.schar(-1), "ff", "schar", -1),
    (lambda r: r.short(-2), "fffe", "short", -2),
    (lambda r: r.ushort(65535), "ffff", "ushort", 65535),
    (lambda r: r.long(-1), "ffffffff", "long", -1),
    (lambda r: r.ulong(4294967295), "ffffffff", "ulong", 4294967295),
    (lambda r: r.double(1.0), "3ff0000000000000", "double", 1.0),
    (lambda r: r.double(-739.5), "c0871c0000000000", "double", -739.5),
    (lambda r: r.compact8_16(127), "7f", "compact8_16", 127),
    (lambda r: r.compact8_16(128), "8080", "compact8_16", 128),
    (lambda r: r.compact8_16(300), "812c", "compact8_16", 300),
    (lambda r: r.compact8_16(32767), "ffff", "compact8_16", 32767),
    (lambda r: r.compact16_32(300), "012c", "compact16_32", 300),
    (lambda r: r.compact16_32(32767), "7fff", "compact16_32", 32767),
    (lambda r: r.compact16_32(32768), "80008000", "compact16_32", 32768),
    (lambda r: r.enum(5), "05", "enum", 5),
    (lambda r: r.enum(200), "80c8", "enum", 200),
    (lambda r: r.twip(40000), "80009c40", "twip", 40000),
    (lambda r: r.twip_point(1, 40000), "000180009c40", "twip_point", (1, 40000)),
    (lambda r: r.twip_size(2, 3), "00020003", "twip_size", (2, 3)),
    (lambda r: r.twip_rect(1, 2, 3, 4), "0001000200030004", "twip_rect", (1, 2, 3, 4)),
    (lambda r: r.string("abc"), "61626300", "string", "abc"),
    (lambda r: r.string(""), "00", "string", ""),
    (lambda r: r.string("Zoë"), "5a6fc3ab00", "string", "Zoë"),
    (lambda r: r.string("€ 𝄞"), "e282ac20f09d849e00", "string", "€ 𝄞"),
    (lambda r: r.string("Die Uhr"), "44696520556872" + "00", "string", "Die Uhr"),
    (lambda r: r.date(D(2000, 1, 1)), "00256858", "date", D(2000, 1, 1)),
    (lambda r: r.date(D(1899, 12, 30)), "0024d9aa", "date", D(1899, 12, 30)),
    (lambda r: r.date(D(2004, 2, 29)), "00256e48", "date", D(2004, 2, 29)),
    (lambda r: r.date(D(1900, 3, 1)), "0024d9e7", "date", D(1900, 3, 1)),
    (lambda r: r.date(D(100, 1, 1)), "001ad18e", "date", D(100, 1, 1)),
    (lambda r: r.date(D(9999, 12, 31)), "0051fe2b", "date", D(9999, 12, 31)),
    (lambda r: r.date(D(1582, 10, 15)), "00231518", "date", D(1582, 10, 15)),
    (lambda r: r.date(D(1582, 10, 4)), "00231517", "date", D(1582, 10, 4)),
    (lambda r: r.time(T(12, 34, 56, 789000)), "0000b0f0", "time", T(12, 34, 56)),
    (lambda r: r.time(T(23, 59, 59)), "0001517f", "time", T(23, 59, 59)),
    (lambda r: r.time(T(0, 0, 0)), "00000000", "time", T(0, 0, 0)),
    (lambda r: r.datetime(DT(2000, 1, 1, 12, 0, 0)), "002568580000a8c0", "datetime", DT(2000, 1, 1, 12)),
    (lambda r: r.datetime(DT(9999, 12, 31, 23, 59, 59)), "0051fe2b0001517f", "datetime", DT(9999, 12, 31, 23, 59, 59)),
    (lambda r: r.block(b"\x00\x01\xfe"), "0001fe", None, None),
    (lambda r: r.block(bytearray(b"xy")), "7879", None, None),
]


def body_of(write):
    w = qern.Writer()
    with w.record(1) as record:
        write(record)
    data = w.getvalue()
    assert data[:2] == b"\x40\x01" and data[2] == len(data) - 3, data.hex()
    return data


@pytest.mark.parametrize("write, body, kind, value", CASES)
def test_value_bytes_and_read_back(write, body, kind, value):
    data = body_of(write)
    assert data[3:].hex() == body
    if kind is None:
        return
    (record,) = qern.Reader(data).records()
    cur = record.cursor()
    assert getattr(cur, kind)() == value
    assert cur.remaining == 0


def test_every_kind_in_one_body_reads_back_in_order():
    w = qern.Writer()
    with w.record(7, 0x0551) as record:
        for write, _, _, _ in CASES:
            write(record)
    data = w.getvalue()
    (record,) = qern.Reader(data).records()
    assert (record.type, record.schema) == (7, 0x0551)
    expected_body = "".join(body for _, body, _, _ in CASES)
    assert bytes(record.body).hex() == expected_body
    cur = record.cursor()
    for _, body, kind, value in CASES:
        if kind is None:
            assert cur.block(len(body) // 2).hex() == body
        else:
            assert getattr(cur, kind)() == value
    assert cur.remaining == 0


@pytest.mark.parametrize(
    "write, error",
    [
        (lambda r: r.byte(256), ValueError),
        (lambda r: r.schar(128), ValueError),
        (lambda r: r.ushort(-1), ValueError),
        (lambda r: r.ulong(1 << 32), ValueError),
        (lambda r: r.compact8_16(32768), ValueError),
        (lambda r: r.compact16_32(-1), ValueError),
        (lambda r: r.twip(-5), ValueError),
        (lambda r: r.enum(40000), ValueError),
        (lambda r: r.ushort(1.5), TypeError),
        (lambda r: r.string("a\0b"), ValueError),
        (lambda r: r.string(b"abc"), TypeError),
        (lambda r: r.date(D(99, 12, 31)), ValueError),
        (lambda r: r.datetime(D(2000, 1, 1)), TypeError),
    ],
)
def test_values_the_format_cannot_hold_are_refused_and_write_nothing(write, error):
    w = qern.Writer()
    with w.record(1) as record:
        with pytest.raises(error):
            write(record)
    assert w.getvalue() == b"\x00\x01"


@pytest.mark.parametrize("day", [D(1582, 10, 5), D(1582, 10, 14)])
def test_days_the_calendar_would_move_are_refused_and_spoil_the_write(day):
    # The stored calendar reads 1582-10-05 to -14 as Julian dates, which would come back ten days later.
    w = qern.Writer()
    with w.record(1) as record:
        with pytest.raises(qern.Error) as caught:
            record.date(day)
        assert caught.value.status == 0x80070057
    with pytest.raises(qern.Error):
        w.getvalue()
