// The limit: copying the same bytes with memcpy into a destination that is already mapped.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cases.h"
#include "workloads.h"

namespace bench {

namespace {

void copyAll(benchmark::State& state, const std::vector<uint8_t>& source, size_t values) {
  std::vector<uint8_t> target(source.size(), 1);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  describe(state, values, source.size());
}

}  // namespace

void registerMemcpyCases() {
  addCase("a_records/copy/memcpy", [](benchmark::State& s) { copyAll(s, workloads().recordStream, kRecordValues); });
  addCase("b_headers/copy/memcpy", [](benchmark::State& s) { copyAll(s, workloads().recordStream, kHeaderValues); });
  addCase("c_nested/copy/memcpy", [](benchmark::State& s) { copyAll(s, workloads().nestedStream, kNestedValues); });
  addCase("e_texts/copy/memcpy", [](benchmark::State& s) { copyAll(s, workloads().textStream, kTextValues); });

  // Blocks keep the shape of the workload: 1 MiB pieces out of the stream into one host buffer, and
  // one host block into successive pieces of the stream.
  addCase("d_blocks/read/memcpy", [](benchmark::State& state) {
    const Workloads& data = workloads();
    std::vector<uint8_t> buffer(kBlockSize, 1);
    for (auto _ : state) {
      for (size_t i = 0; i < kBlockCount; ++i) {
        std::memcpy(buffer.data(), data.blockStream.data() + i * kBlockSize, kBlockSize);
        benchmark::ClobberMemory();
      }
      benchmark::DoNotOptimize(buffer.data());
    }
    describe(state, kBlockValues, kBlockCount * kBlockSize);
  });
  addCase("d_blocks/write/memcpy", [](benchmark::State& state) {
    const Workloads& data = workloads();
    std::vector<uint8_t> stream(kBlockCount * kBlockSize, 1);
    for (auto _ : state) {
      for (size_t i = 0; i < kBlockCount; ++i) {
        std::memcpy(stream.data() + i * kBlockSize, data.block.data(), kBlockSize);
      }
      benchmark::DoNotOptimize(stream.data());
      benchmark::ClobberMemory();
    }
    describe(state, kBlockValues, kBlockCount * kBlockSize);
  });
  // The same into memory that is new each time, as every new stream's is: the first touch of each
  // page costs a fault and the page's zeroing.
  addCase("d_blocks/write/memcpy-new-buffer", [](benchmark::State& state) {
    const Workloads& data = workloads();
    for (auto _ : state) {
      auto* stream = static_cast<uint8_t*>(std::malloc(kBlockCount * kBlockSize));
      for (size_t i = 0; i < kBlockCount; ++i) std::memcpy(stream + i * kBlockSize, data.block.data(), kBlockSize);
      benchmark::DoNotOptimize(stream);
      benchmark::ClobberMemory();
      std::free(stream);
    }
    describe(state, kBlockValues, kBlockCount * kBlockSize);
  });
}

}  // namespace bench
