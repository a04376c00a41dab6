// The peer: protobuf's CodedOutputStream and CodedInputStream on the same values.
#include <memory>
#include <string>
#include <vector>

#include "cases.h"
#include "mixed_headers.h"
#include "protobuf_format.h"

namespace bench {

namespace {


// On fresh memory every iteration writes a new string, as a host producing a new message would; on
// warm memory one string is cleared and written again into the capacity it kept.
template <class Writer>
void write(benchmark::State& state, Memory memory, size_t values, Writer writer) {
  std::string kept;
  size_t bytes = 0;
  for (auto _ : state) {
    startIteration(state, memory);
    if (memory == Memory::fresh) {
      std::string out;
      writer(out);
      bytes = out.size();
      benchmark::DoNotOptimize(out.data());
    } else {
      writer(kept);
      bytes = kept.size();
      benchmark::DoNotOptimize(kept.data());
    }
  }
  describe(state, values, bytes);
}

}  // namespace

void registerProtobufCases() {
  const ProtobufStreams& streams = protobufStreams();
  addWriteCases("a_records", "protobuf", [](benchmark::State& s, Memory m) {
    write(s, m, kRecordValues, [](std::string& out) { protobufWriteRecords(workloads(), out); });
  });
  addStringReadCases("a_records", "protobuf", kRecordValues, streams.records.size(), [&streams, units = unitRoom()](auto& sink) {
    return protobufReadRecords(streams.records, sink, units.get());
  });
  addCase("b_headers/walk/protobuf", [&streams](benchmark::State& s) {
    readPeer(s, Strings::reused, kHeaderValues, streams.records.size(),
             [&](auto& sink) { return protobufWalkRecords(streams.records, sink); });
  });
  for (const Widths order : kWidthOrders) {
    addCase(mixedWorkload(order) + "/walk/protobuf", [order](benchmark::State& s) {
      const std::string& bytes = protobufMixedHeaders(order);
      readPeer(s, Strings::reused, kMixedHeaderValues, bytes.size() * kMixedPasses, [&](auto& sink) {
        bool ok = true;
        for (size_t pass = 0; pass < kMixedPasses; ++pass) ok &= protobufWalkRecords(bytes, sink);
        return ok;
      });
    });
  }
  addWriteCases("c_nested", "protobuf", [](benchmark::State& s, Memory m) {
    write(s, m, kNestedValues, [](std::string& out) { protobufWriteNested(out); });
  });
  for (const size_t depth : kSweepDepths) {
    addWriteCases(sweepWorkload(depth), "protobuf", [depth](benchmark::State& s, Memory m) {
      write(s, m, kNestedValues, [depth](std::string& out) { protobufWriteNested(out, depth, kNestedValues / depth); });
    }, {Memory::warm});
  }
  addWriteCases("d_blocks", "protobuf", [](benchmark::State& s, Memory m) {
    write(s, m, kBlockValues, [](std::string& out) { protobufWriteBlocks(workloads(), out); });
  });
  addCase("d_blocks/read/protobuf", [&streams](benchmark::State& s) {
    std::vector<uint8_t> buffer(kBlockSize, 1);
    readPeer(s, Strings::reused, kBlockValues, streams.blocks.size(),
             [&](auto& sink) { return protobufReadBlocks(streams.blocks, sink, buffer.data()); });
  });
  addWriteCases("e_texts", "protobuf", [](benchmark::State& s, Memory m) {
    write(s, m, kTextValues, [](std::string& out) { protobufWriteTexts(workloads(), out); });
  });
  addStringReadCases("e_texts", "protobuf", kTextValues, streams.texts.size(), [&streams, units = unitRoom()](auto& sink) {
    return protobufReadTexts(streams.texts, sink, units.get());
  });
}

}  // namespace bench
