"""A sparse file past 4 GiB walked through qern.open without loading it, separate objects used from
several threads at once, one object refused to a second thread, and long calls that let other
threads run."""

import resource
import threading
import time

import qern

HUGE_BODY = 0xFFFFFFF0


def test_a_sparse_file_past_4_gib_is_walked_through_a_file_stream(tmp_path):
    path = tmp_path / "sparse.qern"
    huge_header = bytes.fromhex("c001") + HUGE_BODY.to_bytes(4, "big")
    record = len(huge_header) + HUGE_BODY
    with open(path, "wb") as f:
        for i in range(2):
            f.seek(i * record)
            f.write(huge_header)
        f.seek(2 * record)
        f.write(bytes.fromhex("4002 04 0007 0003"))  # type 2: ushort 7, then a nested empty type 3
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    with qern.open(path) as reader:
        assert reader.size == 2 * record + 7
        records = list(reader.records())
        assert [(r.type, r.offset, r.body_length) for r in records] == [
            (1, 0, HUGE_BODY), (1, record, HUGE_BODY), (2, 2 * record, 4)]
        last = records[-1].cursor()
        assert last.ushort() == 7
        assert last.record().type == 3
        headers = reader.headers()
        assert list(headers.offset) == [0, record, 2 * record]
        cur = records[1].cursor()
        assert cur.block(2) == b"\0\0" and cur.position == record + 8 and cur.remaining == HUGE_BODY - 2
    grown_kib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
    assert grown_kib < 64 * 1024


def many_records(count):
    w = qern.Writer()
    for i in range(count):
        with w.record(i % 1000) as r:
            r.ushort(i % 65536)
            r.string(f"record {i}")
    return w.getvalue()


def test_separate_objects_work_in_parallel_threads():
    data = many_records(20000)
    expected_types = [i % 1000 for i in range(20000)]
    failures = []

    def work(n):
        try:
            reader = qern.Reader(data)
            for _ in range(3):
                assert list(reader.headers().type) == expected_types
            total = 0
            for i, record in enumerate(reader.records()):
                cur = record.cursor()
                total += cur.ushort()
                assert cur.string() == f"record {i}"
            assert total == sum(i % 65536 for i in range(20000))
            assert many_records(500) == data[: len(many_records(500))]
        except Exception as error:  # noqa: BLE001 - reported by the main thread
            failures.append((n, repr(error)))

    threads = [threading.Thread(target=work, args=(n,)) for n in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


def test_one_object_in_two_threads_at_once_refuses_the_second():
    data = bytes.fromhex("400102 0007") * 2_000_000
    reader = qern.Reader(data)
    refusals = 0

    def outcome(call):
        try:
            return call()
        except ValueError as error:
            assert "in use by another thread" in str(error)
            return "refused"

    for _ in range(20):
        bulk = []
        worker = threading.Thread(target=lambda: bulk.append(outcome(lambda: len(reader.headers()))))
        worker.start()
        walked = []
        while worker.is_alive():
            walked.append(outcome(lambda: next(iter(reader)).offset))
        worker.join()
        # Each call either ran whole or was refused outright.
        assert bulk in ([2_000_000], ["refused"]) and set(walked) <= {0, "refused"}
        refusals += bulk.count("refused") + walked.count("refused")
        if refusals:
            break
    assert refusals


def test_long_calls_let_other_threads_run():
    # While the call runs in a thread, the main thread's loop must keep running through the middle
    # of it: a call holding the interpreter's lock would stop that loop for its whole length.
    stream = bytes.fromhex("400102 0007") * 4_000_000
    block = bytes(96 << 20)
    (blocked,) = qern.Reader(bytes.fromhex("c001") + len(block).to_bytes(4, "big") + block).records()

    def big_write():
        w = qern.Writer()
        with w.record(1) as outer:
            with outer.record(2) as inner:
                inner.block(block)
        return len(w.getvalue())

    calls = {
        "headers": lambda: len(qern.Reader(stream).headers()),
        "block": lambda: len(blocked.cursor().block(len(block))),
        "write": big_write,
        "to_json": lambda: len(qern.to_json(stream[: 5 * 100_000])),
        "decode": lambda: len(qern.Reader(stream[: 5 * 100_000]).decode()),
    }

    def ran_through_the_middle(call):
        window, ticks = [], []
        worker = threading.Thread(target=lambda: window.extend([time.perf_counter(), call(), time.perf_counter()]))
        worker.start()
        while worker.is_alive():
            ticks.append(time.perf_counter())
        worker.join()
        start, _, end = window
        third = (end - start) / 3
        return any(start + third < t < end - third for t in ticks)

    # A loaded machine may leave the main thread unscheduled for a short call's middle third; a call
    # holding the lock shows no tick there however often it is tried.
    for name, call in calls.items():
        assert any(ran_through_the_middle(call) for _ in range(3)), name
