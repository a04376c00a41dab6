// The target ratios against protobuf, each from one case in which QERN's and protobuf's work on the same
// workload alternate within every iteration, each timed on its own: a slow spell of the machine then
// falls on both sides of the ratio alike.
#include <chrono>
#include <string>

#include "cases.h"
#include "protobuf_format.h"
#include "qern_host.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

double nanosecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// `qern()` and `protobuf()` each do one iteration's work and return whether it succeeded. They take
// turns going first. Reports per value "qern_ns" and "protobuf_ns", and "ratio", QERN's over protobuf's.
template <class Qern, class Protobuf>
void alternate(benchmark::State& state, size_t values, Qern qern, Protobuf protobuf) {
  double qernNs = 0;
  double protobufNs = 0;
  bool ok = true;
  bool qernFirst = true;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      const auto start = Clock::now();
      if ((side == 0) == qernFirst) {
        ok &= qern();
        qernNs += nanosecondsSince(start);
      } else {
        ok &= protobuf();
        protobufNs += nanosecondsSince(start);
      }
    }
    qernFirst = !qernFirst;
  }
  requireAll(state, ok, "a read or write failed or missed values");
  const double perValue = static_cast<double>(state.iterations()) * static_cast<double>(values);
  state.counters["qern_ns"] = qernNs / perValue;
  state.counters["protobuf_ns"] = protobufNs / perValue;
  state.counters["ratio"] = protobufNs > 0 ? qernNs / protobufNs : 0;
  describe(state, values, 0);
}

// A QERN reader over the host block, every value counted.
template <class Reader>
auto qernReads(const QernObject& qern, size_t values, Reader reader) {
  return [&qern, values, reader] {
    LightSink sink;
    const bool ok = SUCCEEDED(reader(qern.get(), sink)) && sink.count == values;
    benchmark::DoNotOptimize(sink.sum);
    return ok;
  };
}

// A protobuf reader, every value counted and, with Strings::bstr, each string handed over as a BSTR.
template <class Reader>
auto protobufReads(Strings strings, size_t values, Reader reader) {
  return [strings, values, reader]() mutable { return readPeerOnce(strings, values, reader); };
}

// A QERN writer on one warm object, the getWriteBuf copy freed by the host.
template <class Writer>
auto qernWrites(const QernObject& qern, Writer writer) {
  return [&qern, writer] {
    WrittenBuffer out;
    const bool ok = SUCCEEDED(writer(qern.get(), out));
    benchmark::DoNotOptimize(out.count() ? *out.data() : nullptr);
    return ok;
  };
}

// A protobuf writer into one warm string.
template <class Writer>
auto protobufWrites(std::string& kept, Writer writer) {
  return [&kept, writer] {
    writer(kept);
    benchmark::DoNotOptimize(kept.data());
    return true;
  };
}

}  // namespace

void registerPairedCases() {
  const ProtobufStreams& streams = protobufStreams();
  addCase("paired_a_records/read/qern-protobuf", [&streams](benchmark::State& s) {
    QernObject qern;
    const HostBlock& host = workloads().recordHandle;
    const auto units = unitRoom();
    alternate(s, kRecordValues,
              qernReads(qern, kRecordValues, [&](ISQERN3* q, LightSink& sink) { return qernReadRecords(q, host, sink); }),
              protobufReads(Strings::bstr, kRecordValues,
                            [&](auto& sink) { return protobufReadRecords(streams.records, sink, units.get()); }));
  });
  addCase("paired_a_records/write-warm/qern-protobuf", [](benchmark::State& s) {
    QernObject qern;
    std::string kept;
    alternate(s, kRecordValues,
              qernWrites(qern, [](ISQERN3* q, WrittenBuffer& out) { return qernWriteRecords(q, workloads(), out); }),
              protobufWrites(kept, [](std::string& out) { protobufWriteRecords(workloads(), out); }));
  });
  addCase("paired_b_headers/walk/qern-protobuf", [&streams](benchmark::State& s) {
    QernObject qern;
    const HostBlock& host = workloads().recordHandle;
    alternate(s, kHeaderValues,
              qernReads(qern, kHeaderValues, [&](ISQERN3* q, LightSink& sink) { return qernWalkHeaders(q, host, sink); }),
              protobufReads(Strings::reused, kHeaderValues,
                            [&](auto& sink) { return protobufWalkRecords(streams.records, sink); }));
  });
  addCase("paired_c_nested/write-warm/qern-protobuf", [](benchmark::State& s) {
    QernObject qern;
    std::string kept;
    alternate(s, kNestedValues,
              qernWrites(qern, [](ISQERN3* q, WrittenBuffer& out) { return qernWriteNested(q, out); }),
              protobufWrites(kept, [](std::string& out) { protobufWriteNested(out); }));
  });
  addCase("paired_e_texts/read/qern-protobuf", [&streams](benchmark::State& s) {
    QernObject qern;
    const HostBlock& host = workloads().textHandle;
    const auto units = unitRoom();
    alternate(s, kTextValues,
              qernReads(qern, kTextValues, [&](ISQERN3* q, LightSink& sink) { return qernReadTexts(q, host, sink); }),
              protobufReads(Strings::bstr, kTextValues,
                            [&](auto& sink) { return protobufReadTexts(streams.texts, sink, units.get()); }));
  });
}

}  // namespace bench
