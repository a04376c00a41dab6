// The format's floor: plain loops over a raw buffer, no interface and no stream.
#include <memory>
#include <vector>

#include "cases.h"
#include "plain_format.h"

namespace bench {

namespace {

constexpr size_t kUnitRoom = 4096;

// Writers fill a buffer that is already mapped, with room for the whole stream.
template <class Writer>
void write(benchmark::State& state, const std::vector<uint8_t>& like, size_t values, Writer writer) {
  std::vector<uint8_t> out(like.size() + 64, 1);
  size_t written = 0;
  for (auto _ : state) {
    written = writer(out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  if (written != like.size()) state.SkipWithError("the plain writer's size differs from the stream's");
  describe(state, values, like.size());
}

}  // namespace

void registerPlainCases() {
  addCase("a_records/write/plain", [](benchmark::State& s) {
    write(s, workloads().recordStream, kRecordValues, [](uint8_t* out) { return plainWriteRecords(workloads(), out); });
  });
  addCase("a_records/read/plain", [](benchmark::State& state) {
    const Workloads& data = workloads();
    auto units = std::make_unique<char16_t[]>(kUnitRoom);
    for (auto _ : state) {
      LightSink sink;
      plainReadRecords(data.recordStream.data(), data.recordStream.size(), sink, units.get());
      benchmark::DoNotOptimize(sink.sum);
    }
    describe(state, kRecordValues, data.recordStream.size());
  });
  addCase("b_headers/walk/plain", [](benchmark::State& state) {
    const Workloads& data = workloads();
    for (auto _ : state) {
      LightSink sink;
      plainWalkHeaders(data.recordStream.data(), data.recordStream.size(), sink);
      benchmark::DoNotOptimize(sink.sum);
    }
    describe(state, kHeaderValues, data.recordStream.size());
  });
  addCase("c_nested/write/plain", [](benchmark::State& s) {
    write(s, workloads().nestedStream, kNestedValues, [](uint8_t* out) { return plainWriteNested(out); });
  });
  addCase("d_blocks/write/plain", [](benchmark::State& s) {
    write(s, workloads().blockStream, kBlockValues, [](uint8_t* out) { return plainWriteBlocks(workloads(), out); });
  });
  addCase("d_blocks/read/plain", [](benchmark::State& state) {
    const Workloads& data = workloads();
    std::vector<uint8_t> buffer(kBlockSize, 1);
    for (auto _ : state) {
      LightSink sink;
      plainReadBlocks(data.blockStream.data(), data.blockStream.size(), sink, buffer.data());
      benchmark::DoNotOptimize(sink.sum);
    }
    describe(state, kBlockValues, data.blockStream.size());
  });
  addCase("e_texts/write/plain", [](benchmark::State& s) {
    write(s, workloads().textStream, kTextValues, [](uint8_t* out) { return plainWriteTexts(workloads(), out); });
  });
  addCase("e_texts/read/plain", [](benchmark::State& state) {
    const Workloads& data = workloads();
    auto units = std::make_unique<char16_t[]>(kUnitRoom);
    for (auto _ : state) {
      LightSink sink;
      plainReadTexts(data.textStream.data(), data.textStream.size(), sink, units.get());
      benchmark::DoNotOptimize(sink.sum);
    }
    describe(state, kTextValues, data.textStream.size());
  });
}

}  // namespace bench
