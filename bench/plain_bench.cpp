// The format's floor: plain loops over a raw buffer, no interface and no stream.
#include <cstdlib>
#include <vector>

#include "cases.h"
#include "mixed_headers.h"
#include "plain_format.h"

namespace bench {

namespace {

// Writers fill a buffer with room for the whole stream: on fresh memory a new one every iteration,
// on warm memory the same one again.
template <class Writer>
void write(benchmark::State& state, Memory memory, const std::vector<uint8_t>& like, size_t values, Writer writer) {
  const size_t room = like.size() + 64;
  std::vector<uint8_t> kept(room, 1);
  bool ok = true;
  for (auto _ : state) {
    startIteration(state, memory);
    uint8_t* out = memory == Memory::fresh ? static_cast<uint8_t*>(std::malloc(room)) : kept.data();
    ok &= out && writer(out) == like.size();
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
    if (memory == Memory::fresh) std::free(out);
  }
  requireAll(state, ok, "the plain writer's size differs from the stream's");
  describe(state, values, like.size());
}

}  // namespace

void registerPlainCases() {
  const Workloads& data = workloads();
  addWriteCases("a_records", "plain", [&data](benchmark::State& s, Memory m) {
    write(s, m, data.recordStream, kRecordValues, [&](uint8_t* out) { return plainWriteRecords(data, out); });
  });
  addStringReadCases("a_records", "plain", kRecordValues, data.recordStream.size(),
                     [&data, units = unitRoom()](auto& sink) {
                       return plainReadRecords(data.recordStream.data(), data.recordStream.size(), sink, units.get());
                     });
  addCase("b_headers/walk/plain", [&data](benchmark::State& s) {
    readPeer(s, Strings::reused, kHeaderValues, data.recordStream.size(),
             [&](auto& sink) { return plainWalkHeaders(data.recordStream.data(), data.recordStream.size(), sink); });
  });
  for (const Widths order : kWidthOrders) {
    addCase(mixedWorkload(order) + "/walk/plain", [order](benchmark::State& s) {
      const std::vector<uint8_t>& stream = mixedHeaders(order).stream;
      readPeer(s, Strings::reused, kMixedHeaderValues, stream.size() * kMixedPasses, [&](auto& sink) {
        bool ok = true;
        for (size_t pass = 0; pass < kMixedPasses; ++pass) ok &= plainWalkHeaders(stream.data(), stream.size(), sink);
        return ok;
      });
    });
  }
  addWriteCases("c_nested", "plain", [&data](benchmark::State& s, Memory m) {
    write(s, m, data.nestedStream, kNestedValues, [](uint8_t* out) { return plainWriteNested(out); });
  });
  addWriteCases("d_blocks", "plain", [&data](benchmark::State& s, Memory m) {
    write(s, m, data.blockStream, kBlockValues, [&](uint8_t* out) { return plainWriteBlocks(data, out); });
  });
  addCase("d_blocks/read/plain", [&data](benchmark::State& s) {
    std::vector<uint8_t> buffer(kBlockSize, 1);
    readPeer(s, Strings::reused, kBlockValues, data.blockStream.size(), [&](auto& sink) {
      return plainReadBlocks(data.blockStream.data(), data.blockStream.size(), sink, buffer.data());
    });
  });
  addWriteCases("e_texts", "plain", [&data](benchmark::State& s, Memory m) {
    write(s, m, data.textStream, kTextValues, [&](uint8_t* out) { return plainWriteTexts(data, out); });
  });
  addStringReadCases("e_texts", "plain", kTextValues, data.textStream.size(), [&data, units = unitRoom()](auto& sink) {
    return plainReadTexts(data.textStream.data(), data.textStream.size(), sink, units.get());
  });
}

}  // namespace bench
