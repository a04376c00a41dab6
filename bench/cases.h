// Registration of the benchmark cases, named "<workload>/<direction>/<implementation>".
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "workloads.h"

namespace bench {

void registerMemcpyCases();
void registerPlainCases();
void registerProtobufCases();
void registerQernCases();
void registerLayerCases();  // layer_bench.cpp

// Every case reports, per iteration, the values it moved and the bytes of its own encoding.
inline void describe(benchmark::State& state, size_t values, size_t bytes) {
  state.counters["values"] = static_cast<double>(values);
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * values));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

template <class Body>
void addCase(const std::string& name, Body body) {
  benchmark::RegisterBenchmark(name.c_str(), body)->Unit(benchmark::kMillisecond)->UseRealTime();
}

// The values each workload moves per iteration, which "ns per value" divides by.
inline constexpr size_t kRecordValues = kRecordCount * kValuesPerRecord;
inline constexpr size_t kHeaderValues = kRecordCount;
inline constexpr size_t kNestedValues = kChainCount * kNestingDepth;
inline constexpr size_t kBlockValues = kBlockCount;
inline constexpr size_t kTextValues = kTextRecordCount * kTextsPerRecord;

}  // namespace bench
