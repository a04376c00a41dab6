"""The Python module against a pure-Python struct reader (plain_reader.py): the same loops over the
same bytes, 1M records of six unsigned shorts each (6M small integers). Prints a Markdown table.

Both readers get the same bytes object, already in memory and walked once before timing (warm);
each figure is the best of --repeat runs; every loop's result is checked against the other reader's.
"""

import argparse
import platform
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import qern  # noqa: E402
from plain_reader import PlainReader  # noqa: E402


def build(count):
    w = qern.Writer()
    for i in range(count):
        with w.record(i % 1000 + 1) as record:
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
    return len(h), h.type[-1], h.offset[-1], h.body_length[-1], h.header_length[0], h.schema[0]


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
    for name, function, _ in CASES:  # warm-up and the check that both readers agree
        assert function(module) == function(plain), name

    print(f"{args.records} records, {len(data)} bytes; Python {platform.python_version()}, best of {args.repeat}\n")
    print("| workload | pure Python struct | qern module | × faster | target |")
    print("|---|---:|---:|---:|---:|")
    for name, function, target in CASES:
        plain_seconds, plain_result = best(function, plain, args.repeat)
        module_seconds, module_result = best(function, module, args.repeat)
        assert plain_result == module_result, name
        per = 1e9 / args.records
        print(f"| {name} | {plain_seconds * per:.0f} ns/record | {module_seconds * per:.0f} ns/record | "
              f"{plain_seconds / module_seconds:.1f} | {'≥ %d' % target if target else '-'} |")


if __name__ == "__main__":
    main()
