// Registration of the benchmark cases, named "<workload>/<direction>/<implementation>".
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "memory_mode.h"
#include "sinks.h"
#include "workloads.h"

namespace bench {

void registerMemcpyCases();
void registerPlainCases();
void registerProtobufCases();
void registerMsgpackCases();
void registerCborCases();
void registerQernCases();
void registerLayerCases();  // layer_bench.cpp
void registerPairedCases();  // paired_bench.cpp

// Cases are queued as the register functions name them, then handed to Google Benchmark grouped by
// "<workload>/<direction>" (case_order.cpp): every implementation of one row group runs right after
// the others, so that a slow spell of the machine falls on peers alike rather than on one of them.
void queueCase(std::string name, std::function<void(benchmark::State&)> run);
void registerQueuedCases();

// Every case reports, per iteration, the values it moved and the bytes of its own encoding.
inline void describe(benchmark::State& state, size_t values, size_t bytes) {
  state.counters["values"] = static_cast<double>(values);
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * values));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// A case whose loop folded every status into `ok` errors out instead of reporting a time.
inline void requireAll(benchmark::State& state, bool ok, const char* what) {
  if (!ok) state.SkipWithError(what);
}

// Readers and walkers run on warm memory; what they allocate is small.
template <class Body>
void addCase(const std::string& name, Body body) {
  queueCase(name, [body](benchmark::State& state) {
    useMemory(Memory::warm);
    body(state);
  });
}

// The first step of every iteration of a writer: on fresh memory, outside the timing, the heap's free
// pages go back to the kernel, so that no run writes into pages an earlier run touched.
inline void startIteration(benchmark::State& state, Memory memory) {
  if (memory != Memory::fresh) return;
  state.PauseTiming();
  releaseFreePages();
  state.ResumeTiming();
}

// Writers run as "<workload>/write-fresh/<impl>" and "<workload>/write-warm/<impl>"; the body takes
// the memory it runs on and makes, on fresh memory, a new object or buffer every iteration.
template <class Body>
void addWriteCases(const std::string& workload, const std::string& impl, Body body,
                   std::initializer_list<Memory> memories = {Memory::fresh, Memory::warm}) {
  for (const Memory memory : memories) {
    const std::string name =
        workload + (memory == Memory::fresh ? "/write-fresh/" : "/write-warm/") + impl;
    queueCase(name, [body, memory](benchmark::State& state) {
      useMemory(memory);
      body(state, memory);
    });
  }
}

// How a peer's reader hands over each string: as a BSTR allocated per string, which is what a host
// of ISQERN3 receives, or in the peer's own reused buffer.
enum class Strings { bstr, reused };

// Room for the units of the longest text, for the readers that decode into a buffer of their own.
inline std::shared_ptr<char16_t[]> unitRoom() { return std::shared_ptr<char16_t[]>(new char16_t[4096]); }

// One pass of a peer's reader, `reader(sink)` returning false on malformed input: whether it accepted
// its input and delivered all `values`.
template <class Reader>
bool readPeerOnce(Strings strings, size_t values, Reader& reader) {
  LightSink light;
  bool ok = true;
  if (strings == Strings::bstr) {
    BstrSink<LightSink> sink{light};
    ok = reader(sink) && sink.ok;
  } else {
    ok = reader(light);
  }
  benchmark::DoNotOptimize(light.sum);
  return ok && light.count == values;
}

// A peer's reader timed with every value counted.
template <class Reader>
void readPeer(benchmark::State& state, Strings strings, size_t values, size_t bytes, Reader reader) {
  bool ok = true;
  for (auto _ : state) ok &= readPeerOnce(strings, values, reader);
  requireAll(state, ok, "the reader refused its input or missed values");
  describe(state, values, bytes);
}

// A peer's string reader twice: "<impl>" with a BSTR per string, "<impl>-reused-buffer" without.
template <class Reader>
void addStringReadCases(const std::string& workload, const std::string& impl, size_t values, size_t bytes,
                        Reader reader) {
  addCase(workload + "/read/" + impl,
          [=](benchmark::State& s) { readPeer(s, Strings::bstr, values, bytes, reader); });
  addCase(workload + "/read/" + impl + "-reused-buffer",
          [=](benchmark::State& s) { readPeer(s, Strings::reused, values, bytes, reader); });
}

// The values each workload moves per iteration, which "ns per value" divides by.
inline constexpr size_t kRecordValues = kRecordCount * kValuesPerRecord;
inline constexpr size_t kHeaderValues = kRecordCount;
inline constexpr size_t kNestedValues = kChainCount * kNestingDepth;
inline constexpr size_t kBlockValues = kBlockCount;
inline constexpr size_t kTextValues = kTextRecordCount * kTextsPerRecord;

// The depths of the nesting sweep: chains of each depth carrying kNestedValues longs in all.
inline constexpr size_t kSweepDepths[] = {1, 10, 1000};
inline std::string sweepWorkload(size_t depth) { return "c_nested_depth" + std::to_string(depth); }

}  // namespace bench
