// Registration of the benchmark cases, named "<workload>/<direction>/<implementation>".
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

namespace bench {

void registerMemcpyCases();
void registerPlainCases();
void registerProtobufCases();
void registerQernCases();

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

inline constexpr size_t kRecordValues = 6'000'000;   // kRecordCount * kValuesPerRecord
inline constexpr size_t kHeaderValues = 1'000'000;   // one header per record
inline constexpr size_t kNestedValues = 1'000'000;   // kChainCount * kNestingDepth longs
inline constexpr size_t kBlockValues = 64;           // kBlockCount blocks
inline constexpr size_t kTextValues = 1'000'000;     // kTextRecordCount * kTextsPerRecord strings

}  // namespace bench
