// Verification: fingerprints of the source values against what each reader delivers, and QERN's
// written bytes against the plain writers' encoding of the same values.
#include "verify.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plain_format.h"
#include "protobuf_format.h"
#include "qern_host.h"

namespace bench {

namespace {

constexpr size_t kUnitRoom = 4096;

struct CountSink {
  size_t count = 0;
  void value(uint64_t) { ++count; }
};

uint64_t recordFingerprint(const Workloads& data) {
  FullSink sink;
  for (const SmallRecord& r : data.records) {
    sink.value(r.u16);
    sink.value(static_cast<uint32_t>(r.i32));
    sink.real(r.real);
    sink.value(static_cast<uint32_t>(r.twip));
    const BSTR text = data.recordTexts[r.text];
    sink.text(text, textLength(text));
    sink.real(r.date);
  }
  return sink.hash;
}

uint64_t textFingerprint(const Workloads& data) {
  FullSink sink;
  for (size_t r = 0; r < kTextRecordCount; ++r) {
    for (size_t s = 0; s < kTextsPerRecord; ++s) sink.text(data.unicodeText(r, s), textLength(data.unicodeText(r, s)));
  }
  return sink.hash;
}

class Checker {
 public:
  void check(bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "verification failed: %s\n", what);
      failures_ = true;
    }
  }
  bool passed() const { return !failures_; }

 private:
  bool failures_ = false;
};

// The values of every chain in order: 0 to depth-1, each one level further in.
bool protobufNestedIsWhole(const std::string& bytes) {
  CodedInputStream in(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  size_t chains = 0;
  while (const uint32_t outer = in.ReadTag()) {
    uint32_t length = 0;
    if (outer != tag::kRecord || !in.ReadVarint32(&length)) return false;
    std::vector<CodedInputStream::Limit> limits{in.PushLimit(static_cast<int>(length))};
    for (uint32_t expected = 0; expected < kNestingDepth; ++expected) {
      uint32_t value = 0;
      if (in.ReadTag() != tag::kLevelValue || !in.ReadLittleEndian32(&value) || value != expected) return false;
      if (expected + 1 == kNestingDepth) break;
      if (in.ReadTag() != tag::kLevelChild || !in.ReadVarint32(&length)) return false;
      limits.push_back(in.PushLimit(static_cast<int>(length)));
    }
    for (auto it = limits.rbegin(); it != limits.rend(); ++it) {
      if (in.ReadTag() != 0) return false;
      in.PopLimit(*it);
    }
    ++chains;
  }
  return chains == kChainCount;
}

}  // namespace

bool verifyAll() {
  const Workloads& data = workloads();
  const ProtobufStreams& proto = protobufStreams();
  Checker c;
  auto units = std::make_unique<char16_t[]>(kUnitRoom);
  std::vector<uint8_t> buffer(kBlockSize, 0);
  const uint64_t records = recordFingerprint(data);
  const uint64_t texts = textFingerprint(data);

  {
    FullSink plain, pb;
    plainReadRecords(data.recordStream.data(), data.recordStream.size(), plain, units.get());
    c.check(plain.hash == records, "plain reader, records");
    c.check(protobufReadRecords(proto.records, pb, units.get()) && pb.hash == records, "protobuf reader, records");
    FullSink plainText, pbText;
    plainReadTexts(data.textStream.data(), data.textStream.size(), plainText, units.get());
    c.check(plainText.hash == texts, "plain reader, texts");
    c.check(protobufReadTexts(proto.texts, pbText, units.get()) && pbText.hash == texts, "protobuf reader, texts");
    CountSink plainHeaders, pbHeaders;
    plainWalkHeaders(data.recordStream.data(), data.recordStream.size(), plainHeaders);
    c.check(plainHeaders.count == kRecordCount, "plain walker");
    c.check(protobufWalkRecords(proto.records, pbHeaders) && pbHeaders.count == kRecordCount, "protobuf walker");
    CountSink pbBlocks;
    c.check(protobufReadBlocks(proto.blocks, pbBlocks, buffer.data()) && pbBlocks.count == kBlockCount &&
                buffer == data.block,
            "protobuf reader, blocks");
    c.check(protobufNestedIsWhole(protobufWriteNested()), "protobuf writer, nested");
  }

  QernObject qern;
  {
    FullSink sink;
    c.check(SUCCEEDED(qernReadRecords(qern.get(), data.recordHandle, sink)) && sink.hash == records,
            "QERN reader, records");
    FullSink textSink;
    c.check(SUCCEEDED(qernReadTexts(qern.get(), data.textHandle, textSink)) && textSink.hash == texts,
            "QERN reader, texts");
    CountSink headers;
    c.check(SUCCEEDED(qernWalkHeaders(qern.get(), data.recordHandle, headers)) && headers.count == kRecordCount,
            "QERN walker");
    CountSink blocks;
    std::fill(buffer.begin(), buffer.end(), 0);
    c.check(SUCCEEDED(qernReadBlocks(qern.get(), data.blockHandle, blocks, buffer.data())) &&
                blocks.count == kBlockCount && buffer == data.block,
            "QERN reader, blocks");
  }
  {
    WrittenBuffer recordsOut, nestedOut, blocksOut, textsOut;
    c.check(SUCCEEDED(qernWriteRecords(qern.get(), data, recordsOut)) && recordsOut.bytes() == data.recordStream,
            "QERN writer, records");
    c.check(SUCCEEDED(qernWriteNested(qern.get(), nestedOut)) && nestedOut.bytes() == data.nestedStream,
            "QERN writer, nested");
    c.check(SUCCEEDED(qernWriteBlocks(qern.get(), data, &blocksOut)) && blocksOut.bytes() == data.blockStream,
            "QERN writer, blocks");
    c.check(SUCCEEDED(qernWriteTexts(qern.get(), data, textsOut)) && textsOut.bytes() == data.textStream,
            "QERN writer, texts");
  }
  return c.passed();
}

}  // namespace bench
