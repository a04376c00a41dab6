// QERN through its interface: objects made through the exports, every call through ISQERN3.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "cases.h"
#include "mixed_headers.h"
#include "qern_host.h"

namespace bench {

namespace {

// On fresh memory every iteration makes a new object, whose main stream starts empty; on warm memory
// one object writes every iteration. Either way the host frees each getWriteBuf copy.
template <class Writer>
void write(benchmark::State& state, Memory memory, size_t values, Writer writer) {
  auto kept = std::make_unique<QernObject>();
  bool ok = true;
  size_t bytes = 0;
  for (auto _ : state) {
    startIteration(state, memory);
    if (memory == Memory::fresh) kept = std::make_unique<QernObject>();
    WrittenBuffer out;
    ok &= SUCCEEDED(writer(kept->get(), out));
    bytes = out.count();
    benchmark::DoNotOptimize(out.count() ? *out.data() : nullptr);
  }
  requireAll(state, ok, "a QERN write failed");
  describe(state, values, bytes);
}

// `passes`: how many times the reader goes over the host's bytes in one iteration.
template <class Reader>
void read(benchmark::State& state, const HostBlock& host, size_t values, Reader reader, size_t passes = 1) {
  QernObject qern;
  bool ok = true;
  for (auto _ : state) {
    LightSink sink;
    ok &= SUCCEEDED(reader(qern.get(), sink)) && sink.count == values;
    benchmark::DoNotOptimize(sink.sum);
  }
  requireAll(state, ok, "a QERN read failed or missed values");
  describe(state, values, host.size * passes);
}

// Every depth of the nesting sweep in each iteration, each timed on its own and each iteration
// starting one depth further on, so that a slow spell of the machine falls on every depth alike.
// Reports the per-long time of each depth as "ns_per_long_depthN"; the iteration's time is their sum.
void writeDepthsInTurn(benchmark::State& state) {
  constexpr size_t depths[] = {1, 10, kNestingDepth, 1000};
  constexpr size_t count = std::size(depths);
  QernObject qern;
  double nanoseconds[count] = {};
  bool ok = true;
  size_t bytes = 0;
  size_t first = 0;
  for (auto _ : state) {
    for (size_t step = 0; step < count; ++step) {
      const size_t at = (first + step) % count;
      const auto start = std::chrono::steady_clock::now();
      {
        WrittenBuffer out;
        ok &= SUCCEEDED(qernWriteNested(qern.get(), out, depths[at], kNestedValues / depths[at]));
        benchmark::DoNotOptimize(out.count() ? *out.data() : nullptr);
        bytes += out.count();
      }
      nanoseconds[at] += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
    first = (first + 1) % count;
  }
  requireAll(state, ok, "a QERN write failed");
  const double iterations = static_cast<double>(state.iterations());
  for (size_t at = 0; at < count; ++at) {
    state.counters["ns_per_long_depth" + std::to_string(depths[at])] =
        nanoseconds[at] / iterations / static_cast<double>(kNestedValues);
  }
  describe(state, count * kNestedValues, static_cast<size_t>(static_cast<double>(bytes) / iterations));
}

}  // namespace

void registerQernCases() {
  addWriteCases("a_records", "qern", [](benchmark::State& s, Memory m) {
    write(s, m, kRecordValues, [](ISQERN3* q, WrittenBuffer& out) { return qernWriteRecords(q, workloads(), out); });
  });
  addCase("a_records/read/qern", [](benchmark::State& s) {
    const HostBlock& host = workloads().recordHandle;
    read(s, host, kRecordValues, [&](ISQERN3* q, LightSink& sink) { return qernReadRecords(q, host, sink); });
  });
  addCase("b_headers/walk/qern", [](benchmark::State& s) {
    const HostBlock& host = workloads().recordHandle;
    read(s, host, kHeaderValues, [&](ISQERN3* q, LightSink& sink) { return qernWalkHeaders(q, host, sink); });
  });
  for (const Widths order : kWidthOrders) {
    addCase(mixedWorkload(order) + "/walk/qern", [order](benchmark::State& s) {
      const HostBlock& host = mixedHeaders(order).handle;
      read(s, host, kMixedHeaderValues, [&](ISQERN3* q, LightSink& sink) {
        HRESULT hr = S_OK;
        for (size_t pass = 0; pass < kMixedPasses && SUCCEEDED(hr); ++pass) hr = qernWalkHeaders(q, host, sink);
        return hr;
      }, kMixedPasses);
    });
  }
  addWriteCases("c_nested", "qern", [](benchmark::State& s, Memory m) {
    write(s, m, kNestedValues, [](ISQERN3* q, WrittenBuffer& out) { return qernWriteNested(q, out); });
  });
  for (const size_t depth : kSweepDepths) {
    addWriteCases(sweepWorkload(depth), "qern", [depth](benchmark::State& s, Memory m) {
      write(s, m, kNestedValues,
            [depth](ISQERN3* q, WrittenBuffer& out) { return qernWriteNested(q, out, depth, kNestedValues / depth); });
    }, {Memory::warm});
  }
  addWriteCases("c_nested_depths_in_turn", "qern", [](benchmark::State& s, Memory) { writeDepthsInTurn(s); },
                {Memory::warm});
  addWriteCases("d_blocks", "qern", [](benchmark::State& s, Memory m) {
    write(s, m, kBlockValues, [](ISQERN3* q, WrittenBuffer& out) { return qernWriteBlocks(q, workloads(), &out); });
  });
  // The records alone: the bytes stay in the main stream and no getWriteBuf copy is made.
  addWriteCases("d_blocks", "qern-no-getWriteBuf", [](benchmark::State& state, Memory memory) {
    auto kept = std::make_unique<QernObject>();
    bool ok = true;
    for (auto _ : state) {
      startIteration(state, memory);
      if (memory == Memory::fresh) kept = std::make_unique<QernObject>();
      ok &= SUCCEEDED(qernWriteBlocks(kept->get(), workloads(), nullptr));
    }
    requireAll(state, ok, "a QERN write failed");
    describe(state, kBlockValues, workloads().blockStream.size());
  });
  addCase("d_blocks/read/qern", [](benchmark::State& s) {
    const HostBlock& host = workloads().blockHandle;
    std::vector<BYTE> buffer(kBlockSize, 1);
    read(s, host, kBlockValues,
         [&](ISQERN3* q, LightSink& sink) { return qernReadBlocks(q, host, sink, buffer.data()); });
  });
  addWriteCases("e_texts", "qern", [](benchmark::State& s, Memory m) {
    write(s, m, kTextValues, [](ISQERN3* q, WrittenBuffer& out) { return qernWriteTexts(q, workloads(), out); });
  });
  addCase("e_texts/read/qern", [](benchmark::State& s) {
    const HostBlock& host = workloads().textHandle;
    read(s, host, kTextValues, [&](ISQERN3* q, LightSink& sink) { return qernReadTexts(q, host, sink); });
  });
}

}  // namespace bench
