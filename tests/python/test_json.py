"""Schemas, decode and the JSON document against the qern tool itself: the demo data and 20 generated
streams give the same document as `qern dump --json` and the same bytes as `qern build`."""

import datetime as dt
import json
import random

import pytest

import qern


def test_demo_document_matches_the_tool(tool, demo):
    stream, schema = str(demo["stream"]), str(demo["schema"])
    loaded = qern.Schema.load(schema)
    for args, ours in [
        ([], lambda: qern.to_json(stream)),
        (["--schema", schema], lambda: qern.to_json(qern.open(stream), loaded)),
        (["--nested"], lambda: qern.to_json(stream, nested=True)),
    ]:
        assert ours() == tool("dump", "--json", *args, stream).decode("utf-8")


def test_demo_rebuilds_to_the_tools_bytes(tool, demo, tmp_path):
    original = demo["stream"].read_bytes()
    built = tmp_path / "built.qern"
    tool("build", demo["document"], "-o", built)
    assert built.read_bytes() == original
    assert qern.from_json(demo["document"].read_text(encoding="utf-8")) == original
    assert qern.from_json(json.loads(demo["document"].read_bytes())) == original
    dumped = qern.to_json(original, qern.Schema.load(demo["schema"]))
    assert qern.from_json(dumped.encode("utf-8")) == original


def test_demo_decodes_to_dicts_by_field_name(demo):
    reader = qern.open(demo["stream"])
    library, summary = reader.decode(qern.Schema.load(demo["schema"]))
    assert (library["name"], library["type"], library["offset"]) == ("library", 1, 0)
    assert library["fields"]["name"] == "Bibliothèque de la Cité — Zürich"
    assert library["fields"]["updated"] == dt.datetime(2024, 6, 21, 9, 30)
    books = library["values"]
    assert [b["fields"]["title"] for b in books] == ["Die Uhr am Fluss", "Años de niebla y sal"]
    assert books[0]["fields"]["published"] == dt.date(1924, 11, 20)
    (loan,) = books[0]["values"]
    assert loan == {
        "type": 3,
        "schema": 0x0550,
        "offset": loan["offset"],
        "name": "loan",
        "fields": {"borrower": "Zoë Keller", "due": dt.date(2024, 7, 5)},
        "values": [],
    }
    assert summary["name"] == "summary" and summary["schema"] == 0x0551
    assert summary["fields"] == {"books": 2, "averagePages": 739.5, "opens": dt.time(9, 30)}
    data = demo["stream"].read_bytes()
    undescribed = qern.Reader(data).decode()
    first = next(iter(qern.Reader(data)))
    assert undescribed[0]["values"] == [bytes(first.body)] and undescribed[0]["name"] is None


def test_schema_errors_and_bad_documents():
    with pytest.raises(ValueError):
        qern.Schema.parse('{"records": [{"type": 1, "body": ["nonsense"]}]}')
    with pytest.raises(ValueError):
        qern.from_json("{not json")
    with pytest.raises(ValueError):
        qern.from_json({"records": [{"type": 1, "values": [{"nokind": 1}]}]})
    assert qern.from_json({"records": [{"type": 12, "values": [{"ushort": 7}]}]}) == bytes.fromhex("400c020007")


def test_decode_raises_where_a_body_stops_matching_its_schema():
    schema = qern.Schema.parse('{"records": [{"type": 1, "name": "pair", "body": ["ulong", "ulong"]}]}')
    with pytest.raises(qern.Error) as caught:
        qern.Reader(bytes.fromhex("400106 000000010002")).decode(schema)
    assert caught.value.offset is not None
    document = json.loads(qern.to_json(bytes.fromhex("400106 000000010002"), schema))
    assert document["problems"] and document["complete"] is True


# The generated streams: four record types with a body layout each, drawn per seed, described by a
# schema; type 4 holds nested records of the others.
KINDS = {
    "byte": (lambda r, v: r.byte(v), lambda g: g.randrange(256)),
    "schar": (lambda r, v: r.schar(v), lambda g: g.randrange(-128, 128)),
    "short": (lambda r, v: r.short(v), lambda g: g.randrange(-32768, 32768)),
    "ushort": (lambda r, v: r.ushort(v), lambda g: g.randrange(65536)),
    "long": (lambda r, v: r.long(v), lambda g: g.randrange(-(2**31), 2**31)),
    "ulong": (lambda r, v: r.ulong(v), lambda g: g.randrange(2**32)),
    "double": (lambda r, v: r.double(v), lambda g: g.choice([0.0, -1.5, 1e300, g.random()])),
    "8_16": (lambda r, v: r.compact8_16(v), lambda g: g.choice([0, 127, 128, g.randrange(32768)])),
    "16_32": (lambda r, v: r.compact16_32(v), lambda g: g.choice([0, 32767, 32768, g.randrange(2**31)])),
    "enum": (lambda r, v: r.enum(v), lambda g: g.randrange(32768)),
    "twip": (lambda r, v: r.twip(v), lambda g: g.randrange(2**31)),
    "twipPoint": (lambda r, v: r.twip_point(*v), lambda g: (g.randrange(40000), g.randrange(40000))),
    "twipSize": (lambda r, v: r.twip_size(*v), lambda g: (g.randrange(40000), g.randrange(40000))),
    "twipRect": (lambda r, v: r.twip_rect(*v), lambda g: tuple(g.randrange(70000) for _ in range(4))),
    "string": (lambda r, v: r.string(v), lambda g: "".join(g.choice("aZ09 äß€𝄞—") for _ in range(g.randrange(12)))),
    "date": (lambda r, v: r.date(v), lambda g: dt.date(g.randrange(100, 10000), g.randrange(1, 13), g.randrange(1, 29))),
    "time": (lambda r, v: r.time(v), lambda g: dt.time(g.randrange(24), g.randrange(60), g.randrange(60))),
    "dateTime": (lambda r, v: r.datetime(v), lambda g: dt.datetime(g.randrange(1583, 10000), 2, 28, 23, 59, 59)),
    "block:3": (lambda r, v: r.block(v), lambda g: bytes(g.randrange(256) for _ in range(3))),
}


def generated(seed):
    g = random.Random(seed)
    layouts = {t: [g.choice(list(KINDS)) for _ in range(g.randrange(1, 6))] for t in (1, 2, 3)}
    schema = {"records": [
        {"type": t, "name": f"r{t}", "body": [{"name": f"f{i}", "kind": k} for i, k in enumerate(kinds)]}
        for t, kinds in layouts.items()
    ] + [{"type": 4, "schema": 1361, "name": "group", "body": ["ushort", {"repeat": ["record"]}]}]}
    w = qern.Writer()
    expected = []

    def one(parent, t):
        values = [KINDS[k][1](g) for k in layouts[t]]
        with parent.record(t) as r:
            for kind, value in zip(layouts[t], values):
                KINDS[kind][0](r, value)
        return {f"f{i}": v for i, v in enumerate(values)}

    for _ in range(g.randrange(1, 30)):
        if g.random() < 0.2:
            with w.record(4, 1361) as group:
                group.ushort(9)
                inner = [one(group, g.choice((1, 2, 3))) for _ in range(g.randrange(4))]
            expected.append(("group", inner))
        else:
            expected.append(one(w, g.choice((1, 2, 3))))
    return w.getvalue(), json.dumps(schema), expected


@pytest.mark.parametrize("seed", range(20))
def test_generated_streams_match_the_tool(seed, tool, tmp_path):
    data, schema_text, expected = generated(seed)
    stream, schema_path, document_path = tmp_path / "s.qern", tmp_path / "schema.json", tmp_path / "doc.json"
    stream.write_bytes(data)
    schema_path.write_text(schema_text, encoding="utf-8")
    schema = qern.Schema.load(schema_path)

    document = qern.to_json(str(stream), schema)
    assert document == tool("dump", "--json", "--schema", schema_path, stream).decode("utf-8")
    assert json.loads(document)["complete"] is True and json.loads(document)["problems"] == []
    assert qern.to_json(str(stream), nested=True) == tool("dump", "--json", "--nested", stream).decode("utf-8")

    document_path.write_text(document, encoding="utf-8")
    assert tool("build", document_path) == data
    assert qern.from_json(document) == data

    decoded = qern.Reader(data).decode(schema)
    got = []
    for record in decoded:
        if record["name"] == "group":
            assert record["values"][0] == 9
            got.append(("group", [child["fields"] for child in record["values"][1:]]))
        else:
            got.append(record["fields"])
    assert got == expected


def test_headers_the_writers_cannot_produce_follow_the_tool(tool, tmp_path):
    # A written-out default schema and a wide length field: refused as they are, rebuilt in the
    # writers' form with canonical=True, as `qern build --canonical` does.
    data = bytes.fromhex("200c0550") + bytes.fromhex("c00d00000002 0007")
    document = qern.to_json(data)
    assert json.loads(document)["records"][0]["nonCanonical"]
    path = tmp_path / "doc.json"
    path.write_text(document, encoding="utf-8")
    tool("build", path, expect=1)
    with pytest.raises(qern.Error):
        qern.from_json(document)
    expected = tool("build", "--canonical", path)
    with pytest.warns(UserWarning, match="default schema") as warned:
        assert qern.from_json(document, canonical=True) == expected == bytes.fromhex("000c 400d020007")
    assert len(warned) == 2 and "wider length field" in str(warned[1].message)
