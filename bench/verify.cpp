// Verification: fingerprints of the source values against what each reader delivers, and QERN's
// written bytes against the plain writers' encoding of the same values.
#include "verify.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cases.h"
#include "cbor_format.h"
#include "mixed_headers.h"
#include "msgpack_format.h"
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
bool protobufNestedIsWhole(const std::string& bytes, size_t depth, size_t chainCount) {
  CodedInputStream in(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  size_t chains = 0;
  while (const uint32_t outer = in.ReadTag()) {
    uint32_t length = 0;
    if (outer != tag::kRecord || !in.ReadVarint32(&length)) return false;
    std::vector<CodedInputStream::Limit> limits{in.PushLimit(static_cast<int>(length))};
    for (uint32_t expected = 0; expected < depth; ++expected) {
      uint32_t value = 0;
      if (in.ReadTag() != tag::kLevelValue || !in.ReadLittleEndian32(&value) || value != expected) return false;
      if (expected + 1 == depth) break;
      if (in.ReadTag() != tag::kLevelChild || !in.ReadVarint32(&length)) return false;
      limits.push_back(in.PushLimit(static_cast<int>(length)));
    }
    for (auto it = limits.rbegin(); it != limits.rend(); ++it) {
      if (in.ReadTag() != 0) return false;
      in.PopLimit(*it);
    }
    ++chains;
  }
  return chains == chainCount;
}

std::vector<uint8_t> plainNested(size_t depth, size_t chains) {
  std::vector<uint8_t> bytes(chains * depth * 16);
  bytes.resize(plainWriteNested(bytes.data(), depth, chains));
  return bytes;
}

// The fingerprint through a BSTR per string equals the one through the reader's own buffer.
template <class Reader>
bool readsBothWays(Reader reader, uint64_t expected) {
  FullSink direct;
  FullSink throughBstr;
  BstrSink<FullSink> bstr{throughBstr};
  return reader(direct) && direct.hash == expected && reader(bstr) && bstr.ok && throughBstr.hash == expected;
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
    c.check(readsBothWays([&](auto& sink) {
      return plainReadRecords(data.recordStream.data(), data.recordStream.size(), sink, units.get());
    }, records), "plain reader, records");
    c.check(readsBothWays([&](auto& sink) { return protobufReadRecords(proto.records, sink, units.get()); }, records),
            "protobuf reader, records");
    MsgpackZone zone;
    c.check(readsBothWays([&](auto& sink) { return msgpackReadRecords(msgpackRecords(), sink, units.get(), zone); },
                          records),
            "msgpack reader, records");
    c.check(readsBothWays([&](auto& sink) { return cborReadRecords(cborRecords(), sink, units.get()); }, records),
            "cbor reader, records");
    c.check(readsBothWays([&](auto& sink) {
      return plainReadTexts(data.textStream.data(), data.textStream.size(), sink, units.get());
    }, texts), "plain reader, texts");
    c.check(readsBothWays([&](auto& sink) { return protobufReadTexts(proto.texts, sink, units.get()); }, texts),
            "protobuf reader, texts");
    CountSink plainHeaders, pbHeaders, msgpackHeaders, cborHeaders;
    c.check(plainWalkHeaders(data.recordStream.data(), data.recordStream.size(), plainHeaders) &&
                plainHeaders.count == kRecordCount,
            "plain walker");
    c.check(protobufWalkRecords(proto.records, pbHeaders) && pbHeaders.count == kRecordCount, "protobuf walker");
    c.check(msgpackWalkRecords(msgpackRecords(), msgpackHeaders, zone) && msgpackHeaders.count == kRecordCount,
            "msgpack walker");
    c.check(cborWalkRecords(cborRecords(), cborHeaders) && cborHeaders.count == kRecordCount, "cbor walker");
    CountSink pbBlocks;
    c.check(protobufReadBlocks(proto.blocks, pbBlocks, buffer.data()) && pbBlocks.count == kBlockCount &&
                buffer == data.block,
            "protobuf reader, blocks");
    std::string nested;
    protobufWriteNested(nested);
    c.check(protobufNestedIsWhole(nested, kNestingDepth, kChainCount), "protobuf writer, nested");
    for (const size_t depth : kSweepDepths) {
      protobufWriteNested(nested, depth, kNestedValues / depth);
      c.check(protobufNestedIsWhole(nested, depth, kNestedValues / depth), "protobuf writer, nesting sweep");
    }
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
    FullSink plainLengths, qernLengths;
    c.check(plainWalkHeaders(data.recordStream.data(), data.recordStream.size(), plainLengths) &&
                SUCCEEDED(qernWalkHeaders(qern.get(), data.recordHandle, qernLengths)) &&
                qernLengths.hash == plainLengths.hash,
            "QERN walker, body lengths");
    CountSink blocks;
    std::fill(buffer.begin(), buffer.end(), 0);
    c.check(SUCCEEDED(qernReadBlocks(qern.get(), data.blockHandle, blocks, buffer.data())) &&
                blocks.count == kBlockCount && buffer == data.block,
            "QERN reader, blocks");
  }
  for (const Widths order : kWidthOrders) {
    const MixedHeaders& mixed = mixedHeaders(order);
    const std::string& pbMixed = protobufMixedHeaders(order);
    FullSink expected;
    size_t wide = 0;
    size_t switches = 0;
    for (size_t i = 0; i < mixed.bodySizes.size(); ++i) {
      expected.value(mixed.bodySizes[i]);
      wide += mixed.bodySizes[i] > 0xFF;
      switches += i > 0 && (mixed.bodySizes[i] > 0xFF) != (mixed.bodySizes[i - 1] > 0xFF);
    }
    c.check(wide * 20 >= kMixedRecordCount * 9 && wide * 20 <= kMixedRecordCount * 11,
            "mixed headers: about half the bodies need a two-byte length field");
    // At random the width changes at about every other record; grouped, once.
    c.check(order == Widths::random ? switches * 4 >= kMixedRecordCount : switches == 1,
            "mixed headers: the order of the widths");
    // A varint is never narrower than QERN's length field for these sizes, so equal totals (one byte of
    // tag against QERN's two-byte word) mean equal widths record by record.
    c.check(pbMixed.size() + kMixedRecordCount == mixed.stream.size(),
            "mixed headers: protobuf's length fields have QERN's widths");
    FullSink plainSink, pbSink, qernSink;
    c.check(plainWalkHeaders(mixed.stream.data(), mixed.stream.size(), plainSink) && plainSink.hash == expected.hash,
            "plain walker, mixed headers");
    c.check(protobufWalkRecords(pbMixed, pbSink) && pbSink.hash == expected.hash, "protobuf walker, mixed headers");
    c.check(SUCCEEDED(qernWalkHeaders(qern.get(), mixed.handle, qernSink)) && qernSink.hash == expected.hash,
            "QERN walker, mixed headers");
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
    for (const size_t depth : kSweepDepths) {
      WrittenBuffer sweepOut;
      c.check(SUCCEEDED(qernWriteNested(qern.get(), sweepOut, depth, kNestedValues / depth)) &&
                  sweepOut.bytes() == plainNested(depth, kNestedValues / depth),
              "QERN writer, nesting sweep");
    }
  }
  return c.passed();
}

}  // namespace bench
