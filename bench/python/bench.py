"""The Python module against a pure-Python struct reader (plain_reader.py): the same loops over the
same bytes, 1M records of six unsigned shorts each (6M small integers). Prints a Markdown table.

Both readers get the same bytes object, already in memory and walked once before timing (warm).
Before timing, every record's header fields and values and every header column are compared
between the two readers; each timed loop's result is compared again. Each figure is the best of
--repeat runs. The loops alone are printed as well, with no reader at all: the walk's over
ready-made objects holding the same header values, the reads' over one int repeated with int's own
C methods in place of cursor() and ushort(). No reader makes a loop faster than that.
"""

import argparse
import itertools
import os
import platform
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import qern  # noqa: E402
from plain_reader import PlainReader  # noqa: E402


def record_type(i):
    return i % 1000 + 1


def build(count):
    w = qern.Writer()
    for i in range(count):
        with w.record(record_type(i)) as record:
            for k in range(6):
                record.ushort((i * 6 + k) % 1000)
    return w.getvalue()


def walk(reader):
    count = total = 0
    for record in reader.records():
        count += 1
        total += record.type + record.body_length
    return count, total


def walk_and_read(reader):
    total = 0
    for record in reader.records():
        cur = record.cursor()
        total += cur.ushort() + cur.ushort() + cur.ushort() + cur.ushort() + cur.ushort() + cur.ushort()
    return total


def headers(reader):
    h = reader.headers()
    return len(h), int(h.type[-1]), int(h.offset[-1]), int(h.body_length[-1]), int(h.header_length[0]), int(h.schema[0])


def everything(reader):
    """Every record's header fields and values, and the header columns as bytes (untimed)."""
    records = []
    for record in reader.records():
        cur = record.cursor()
        values = tuple(cur.ushort() for _ in range(record.body_length // 2))
        records.append((record.type, record.schema, record.offset, record.header_length, record.body_length, values))
    h = reader.headers()
    columns = [(memoryview(c).itemsize, memoryview(c).cast("B").tobytes())
               for c in (h.type, h.schema, h.offset, h.header_length, h.body_length)]
    return records, columns


class Ready:
    """A ready-made object for the walk's loop alone: the two header fields it reads as slots."""
    __slots__ = ("type", "body_length")


def ready_made(count):
    """What walk's loop alone walks: ready-made objects holding the values build() wrote, in its
    order, so that the loop's own sums (and the ints they make) are those over the records."""
    ones = []
    for i in range(1000):
        one = Ready()
        one.type, one.body_length = record_type(i), 12
        ones.append(one)
    return Source(ones * (count // 1000) + ones[:count % 1000])


def walk_and_read_alone(count):
    """walk_and_read's loop with the interpreter's own C methods of an int for cursor() and ushort()."""
    total = 0
    for record in itertools.repeat(1000, count):
        cur = record.conjugate()
        total += cur.bit_length() + cur.bit_length() + cur.bit_length() + cur.bit_length() + cur.bit_length() + cur.bit_length()
    return total


class Source:
    """What the loops ask of a reader: records()."""

    def __init__(self, records):
        self._records = records

    def records(self):
        return self._records


CASES = [
    ("walk 1M records: `records()`, type and body length of each", walk, 10),
    ("walk 1M records and read 6M ushorts through each record's cursor", walk_and_read, None),
    ("1M headers at once: `headers()` into arrays", headers, 50),
]


def best(function, reader, repeat):
    result, times = None, []
    for _ in range(repeat):
        start = time.perf_counter()
        result = function(reader)
        times.append(time.perf_counter() - start)
    return min(times), result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--records", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()

    data = build(args.records)
    module, plain = qern.Reader(data), PlainReader(data)
    assert everything(module) == everything(plain)
    for name, function, _ in CASES:  # warm-up and the check that both readers agree
        assert function(module) == function(plain), name

    columns = "numpy" if type(module.headers().type).__module__ == "numpy" else "array.array"
    print(f"{args.records} records, {len(data)} bytes; Python {platform.python_version()}, best of {args.repeat}; "
          f"headers() columns: {columns}; load average {os.getloadavg()[0]:.1f}\n")
    print("| workload | pure Python struct | qern module | × faster | target |")
    print("|---|---:|---:|---:|---:|")
    per = 1e9 / args.records
    figures = {}
    for name, function, target in CASES:
        plain_seconds, plain_result = best(function, plain, args.repeat)
        module_seconds, module_result = best(function, module, args.repeat)
        assert plain_result == module_result, name
        figures[function] = plain_seconds * per, module_seconds * per, module_result
        print(f"| {name} | {plain_seconds * per:.0f} ns/record | {module_seconds * per:.0f} ns/record | "
              f"{plain_seconds / module_seconds:.1f} | {'≥ %d' % target if target else '-'} |")

    print()
    ready = ready_made(args.records)
    for name, alone, argument in (("walk", walk, ready), ("walk and read", walk_and_read_alone, args.records)):
        seconds, result = best(alone, argument, args.repeat)
        figures[name] = seconds * per
        if alone is walk:
            assert result == figures[walk][2], "the loop alone sums what the walk sums"
        print(f"The loop of \"{name}\" alone, no reader: {seconds * per:.0f} ns/record")

    # What the walk would cost with a reader that spent per record only what headers() spends (the
    # component's loadHeader and five column stores, no object made): a bound, not a measurement.
    plain_walk, module_walk, _ = figures[walk]
    ceiling = figures["walk"] + figures[headers][1]
    print(f"The walk's loop alone plus headers() per record: {ceiling:.0f} ns/record, "
          f"{plain_walk / ceiling:.1f}× the pure-Python walk; the module's own part of the walk: "
          f"{module_walk - figures['walk']:.0f} ns/record")


if __name__ == "__main__":
    main()
