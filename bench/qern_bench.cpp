// QERN through its interface: one object made through the exports, every call through ISQERN3.
#include <vector>

#include "cases.h"
#include "qern_host.h"

namespace bench {

namespace {

template <class Writer>
void write(benchmark::State& state, size_t values, Writer writer) {
  QernObject qern;
  bool failed = false;
  size_t bytes = 0;
  for (auto _ : state) {
    WrittenBuffer out;
    failed |= FAILED(writer(qern.get(), out));
    bytes = out.count();
    benchmark::DoNotOptimize(*out.data());
  }
  if (failed) state.SkipWithError("a QERN write failed");
  describe(state, values, bytes);
}

template <class Reader>
void read(benchmark::State& state, const HostBlock& host, size_t values, Reader reader) {
  QernObject qern;
  bool failed = false;
  for (auto _ : state) {
    LightSink sink;
    failed |= FAILED(reader(qern.get(), sink));
    benchmark::DoNotOptimize(sink.sum);
  }
  if (failed) state.SkipWithError("a QERN read failed");
  describe(state, values, host.size);
}

}  // namespace

void registerQernCases() {
  addCase("a_records/write/qern", [](benchmark::State& s) {
    write(s, kRecordValues, [](ISQERN3* q, WrittenBuffer& out) { return qernWriteRecords(q, workloads(), out); });
  });
  addCase("a_records/read/qern", [](benchmark::State& s) {
    const HostBlock& host = workloads().recordHandle;
    read(s, host, kRecordValues, [&](ISQERN3* q, LightSink& sink) { return qernReadRecords(q, host, sink); });
  });
  addCase("b_headers/walk/qern", [](benchmark::State& s) {
    const HostBlock& host = workloads().recordHandle;
    read(s, host, kHeaderValues, [&](ISQERN3* q, LightSink& sink) { return qernWalkHeaders(q, host, sink); });
  });
  addCase("c_nested/write/qern", [](benchmark::State& s) {
    write(s, kNestedValues, [](ISQERN3* q, WrittenBuffer& out) { return qernWriteNested(q, out); });
  });
  addCase("d_blocks/write/qern", [](benchmark::State& s) {
    write(s, kBlockValues, [](ISQERN3* q, WrittenBuffer& out) { return qernWriteBlocks(q, workloads(), &out); });
  });
  // The records alone: the bytes stay in the main stream and no getWriteBuf copy is made.
  addCase("d_blocks/write/qern-no-getWriteBuf", [](benchmark::State& state) {
    QernObject qern;
    bool failed = false;
    for (auto _ : state) failed |= FAILED(qernWriteBlocks(qern.get(), workloads(), nullptr));
    if (failed) state.SkipWithError("a QERN write failed");
    describe(state, kBlockValues, workloads().blockStream.size());
  });
  addCase("d_blocks/read/qern", [](benchmark::State& s) {
    const HostBlock& host = workloads().blockHandle;
    std::vector<BYTE> buffer(kBlockSize, 1);
    read(s, host, kBlockValues,
         [&](ISQERN3* q, LightSink& sink) { return qernReadBlocks(q, host, sink, buffer.data()); });
  });
  addCase("e_texts/write/qern", [](benchmark::State& s) {
    write(s, kTextValues, [](ISQERN3* q, WrittenBuffer& out) { return qernWriteTexts(q, workloads(), out); });
  });
  addCase("e_texts/read/qern", [](benchmark::State& s) {
    const HostBlock& host = workloads().textHandle;
    read(s, host, kTextValues, [&](ISQERN3* q, LightSink& sink) { return qernReadTexts(q, host, sink); });
  });
}

}  // namespace bench
