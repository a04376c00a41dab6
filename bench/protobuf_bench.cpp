// The peer: protobuf's CodedOutputStream and CodedInputStream on the same values.
#include <memory>
#include <vector>

#include "cases.h"
#include "protobuf_format.h"

namespace bench {

namespace {

constexpr size_t kUnitRoom = 4096;

template <class Writer>
void write(benchmark::State& state, size_t values, Writer writer) {
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string out = writer();
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  describe(state, values, bytes);
}

template <class Reader>
void read(benchmark::State& state, const std::string& bytes, size_t values, Reader reader) {
  bool ok = true;
  for (auto _ : state) {
    LightSink sink;
    ok &= reader(sink);
    benchmark::DoNotOptimize(sink.sum);
  }
  if (!ok) state.SkipWithError("protobuf reader refused its input");
  describe(state, values, bytes.size());
}

}  // namespace

void registerProtobufCases() {
  addCase("a_records/write/protobuf",
          [](benchmark::State& s) { write(s, kRecordValues, [] { return protobufWriteRecords(workloads()); }); });
  addCase("a_records/read/protobuf", [](benchmark::State& s) {
    auto units = std::make_unique<char16_t[]>(kUnitRoom);
    const std::string& bytes = protobufStreams().records;
    read(s, bytes, kRecordValues, [&](LightSink& sink) { return protobufReadRecords(bytes, sink, units.get()); });
  });
  addCase("b_headers/walk/protobuf", [](benchmark::State& s) {
    const std::string& bytes = protobufStreams().records;
    read(s, bytes, kHeaderValues, [&](LightSink& sink) { return protobufWalkRecords(bytes, sink); });
  });
  addCase("c_nested/write/protobuf",
          [](benchmark::State& s) { write(s, kNestedValues, [] { return protobufWriteNested(); }); });
  addCase("d_blocks/write/protobuf",
          [](benchmark::State& s) { write(s, kBlockValues, [] { return protobufWriteBlocks(workloads()); }); });
  addCase("d_blocks/read/protobuf", [](benchmark::State& s) {
    std::vector<uint8_t> buffer(kBlockSize, 1);
    const std::string& bytes = protobufStreams().blocks;
    read(s, bytes, kBlockValues, [&](LightSink& sink) { return protobufReadBlocks(bytes, sink, buffer.data()); });
  });
  addCase("e_texts/write/protobuf",
          [](benchmark::State& s) { write(s, kTextValues, [] { return protobufWriteTexts(workloads()); }); });
  addCase("e_texts/read/protobuf", [](benchmark::State& s) {
    auto units = std::make_unique<char16_t[]>(kUnitRoom);
    const std::string& bytes = protobufStreams().texts;
    read(s, bytes, kTextValues, [&](LightSink& sink) { return protobufReadTexts(bytes, sink, units.get()); });
  });
}

}  // namespace bench
