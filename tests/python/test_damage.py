"""Damaged streams: every read through the module either succeeds or raises qern.Error, never
anything else and never a crash, and a reader or cursor stays usable after the error."""

import random

import qern

READS = ["byte", "char", "schar", "short", "ushort", "long", "ulong", "double", "compact8_16", "compact16_32",
         "enum", "twip", "twip_point", "twip_size", "twip_rect", "string", "date", "time", "datetime", "record"]


def damaged(data, g):
    data = bytearray(data)
    for _ in range(g.randrange(1, 4)):
        choice = g.random()
        if choice < 0.5:
            data[g.randrange(len(data))] = g.randrange(256)
        elif choice < 0.8:
            del data[g.randrange(len(data)):]
            if not data:
                data.append(g.randrange(256))
        else:
            at = g.randrange(len(data))
            data[at:at] = bytes(g.randrange(256) for _ in range(g.randrange(1, 5)))
    return bytes(data)


def exercise(data, g, schema):
    reader = qern.Reader(data)
    try:
        for record in reader.records():
            cur = record.cursor()
            for _ in range(g.randrange(1, 8)):
                read = getattr(cur, g.choice(READS))
                try:
                    read()
                except qern.Error as error:
                    assert error.offset is not None and record.offset <= error.offset < record.end
            try:
                for child in record.children():
                    child.cursor().string()
            except qern.Error:
                pass
    except qern.Error as error:
        assert error.offset is not None and error.offset < len(data)
    for call in (reader.headers, lambda: reader.decode(schema), lambda: reader.decode(nested=True)):
        try:
            call()
        except qern.Error:
            pass
    assert qern.to_json(reader, schema).startswith('{"format":"qern-records"')


def test_random_damage_raises_only_qern_errors(demo):
    original = demo["stream"].read_bytes()
    schema = qern.Schema.load(demo["schema"])
    g = random.Random(20261225)
    for _ in range(300):
        exercise(damaged(original, g), g, schema)
