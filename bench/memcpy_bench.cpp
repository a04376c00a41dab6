// The limit: copying each workload's bytes with memcpy, into fresh memory and into warm memory.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cases.h"
#include "mixed_headers.h"
#include "workloads.h"

namespace bench {

namespace {

// `fill(target)` copies `size` bytes `passes` times: on fresh memory into a new destination every
// iteration, on warm memory into the same one again.
template <class Fill>
void copyInto(benchmark::State& state, Memory memory, size_t size, size_t values, Fill fill, size_t passes = 1) {
  std::vector<uint8_t> kept(size, 1);
  bool ok = true;
  for (auto _ : state) {
    startIteration(state, memory);
    auto* target = memory == Memory::fresh ? static_cast<uint8_t*>(std::malloc(size)) : kept.data();
    ok &= target != nullptr;
    if (!target) break;
    fill(target);
    benchmark::DoNotOptimize(target);
    benchmark::ClobberMemory();
    if (memory == Memory::fresh) std::free(target);
  }
  requireAll(state, ok, "no memory for the copy");
  describe(state, values, size * passes);
}

void addStreamCopies(const std::string& workload, const std::vector<uint8_t>& stream, size_t values) {
  addWriteCases(workload, "memcpy", [&stream, values](benchmark::State& s, Memory m) {
    copyInto(s, m, stream.size(), values, [&](uint8_t* to) { std::memcpy(to, stream.data(), stream.size()); });
  });
}

void addReadCopy(const std::string& workload, const std::vector<uint8_t>& stream, size_t values) {
  addCase(workload + "/read/memcpy", [&stream, values](benchmark::State& s) {
    copyInto(s, Memory::warm, stream.size(), values,
             [&](uint8_t* to) { std::memcpy(to, stream.data(), stream.size()); });
  });
}

}  // namespace

void registerMemcpyCases() {
  const Workloads& data = workloads();
  addStreamCopies("a_records", data.recordStream, kRecordValues);
  addStreamCopies("c_nested", data.nestedStream, kNestedValues);
  addStreamCopies("e_texts", data.textStream, kTextValues);
  addReadCopy("a_records", data.recordStream, kRecordValues);
  addReadCopy("b_headers", data.recordStream, kHeaderValues);
  addReadCopy("e_texts", data.textStream, kTextValues);
  for (const Widths order : kWidthOrders) {
    addCase(mixedWorkload(order) + "/read/memcpy", [order](benchmark::State& s) {
      const std::vector<uint8_t>& stream = mixedHeaders(order).stream;
      copyInto(s, Memory::warm, stream.size(), kMixedHeaderValues, [&](uint8_t* to) {
        for (size_t pass = 0; pass < kMixedPasses; ++pass) {
          std::memcpy(to, stream.data(), stream.size());
          benchmark::ClobberMemory();
        }
      }, kMixedPasses);
    });
  }

  // Blocks keep the shape of the workload: the one 1 MiB host block into successive pieces of the
  // stream, and 1 MiB pieces out of the stream into one host buffer.
  addWriteCases("d_blocks", "memcpy", [&data](benchmark::State& s, Memory m) {
    copyInto(s, m, kBlockCount * kBlockSize, kBlockValues, [&](uint8_t* to) {
      for (size_t i = 0; i < kBlockCount; ++i) std::memcpy(to + i * kBlockSize, data.block.data(), kBlockSize);
    });
  });
  addCase("d_blocks/read/memcpy", [&data](benchmark::State& state) {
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
}

}  // namespace bench
