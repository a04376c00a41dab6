// The protobuf writers: sub-message sizes first, as protobuf's own serialisers do, then tags and values.
#include "protobuf_format.h"

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <vector>

#include "mixed_headers.h"
#include "plain_format.h"

namespace bench {

namespace {

using google::protobuf::io::CodedOutputStream;
using google::protobuf::io::StringOutputStream;

uint32_t varintSize(uint32_t value) { return static_cast<uint32_t>(CodedOutputStream::VarintSize32(value)); }

// The cast drops the time of day, so a date of 2.75 is written as day 2 plus kDateEpochDayNumber.
// protobufReadRecords subtracts the same constant and hands its sink 2.0.
uint32_t dayNumberOf(DATE date) { return static_cast<uint32_t>(static_cast<int32_t>(date) + kDateEpochDayNumber); }

}  // namespace

void protobufWriteRecords(const Workloads& data, std::string& out) {
  out.clear();
  {
    // StringOutputStream appends to the string and lends out its spare room as buffer. The inner
    // block makes `o` die first and give back what it did not use; until then `out` may be longer
    // than the bytes written.
    StringOutputStream stream(&out);
    CodedOutputStream o(&stream);
    uint8_t text[kMaxTextBytes];
    for (const SmallRecord& r : data.records) {
      const BSTR units = data.recordTexts[r.text];
      // The text is converted before the size is added up, because its UTF-8 byte count is part of
      // the record's length.
      const auto textBytes = static_cast<uint32_t>(utf16ToUtf8(units, textLength(units), text));
      // A negative twip is written as 0. Cast as it stands it would take a five-byte varint.
      const auto twip = static_cast<uint32_t>(r.twip < 0 ? 0 : r.twip);
      // One tag byte plus the payload for each field, in writing order, and it has to change with
      // the writes below. A twip of 300 (two varint bytes) and a text of 10 bytes give 5 + 5 + 9 +
      // 3 + 12 + 5 = 39.
      const uint32_t size = 5 + 5 + 9 + 1 + varintSize(twip) + 1 + varintSize(textBytes) + textBytes + 5;
      o.WriteTag(tag::kRecord);
      o.WriteVarint32(size);
      o.WriteTag(tag::kU16);
      o.WriteLittleEndian32(r.u16);
      o.WriteTag(tag::kI32);
      o.WriteLittleEndian32(static_cast<uint32_t>(r.i32));
      o.WriteTag(tag::kReal);
      o.WriteLittleEndian64(std::bit_cast<uint64_t>(r.real));
      o.WriteTag(tag::kTwip);
      o.WriteVarint32(twip);
      o.WriteTag(tag::kText);
      o.WriteVarint32(textBytes);
      o.WriteRaw(text, static_cast<int>(textBytes));
      o.WriteTag(tag::kDate);
      o.WriteLittleEndian32(dayNumberOf(r.date));
    }
  }
}

// `depth` has to be at least 1, since the innermost size is stored at depth - 1.
void protobufWriteNested(std::string& out, size_t depth, size_t chains) {
  out.clear();
  std::vector<uint32_t> size(depth);
  {
    StringOutputStream stream(&out);
    CodedOutputStream o(&stream);
    for (size_t chain = 0; chain < chains; ++chain) {
      // Sizes from the innermost level out, as a serialiser caches them before writing.
      size[depth - 1] = 5;
      // Each level holds its own fixed32 field (5), the child's tag (1), the child's length and
      // the child itself. At depth 3 the sizes are 5, then 5 + 1 + 1 + 5 = 12, then 5 + 1 + 1 + 12
      // = 19. At depth 1 the loop does not run.
      for (size_t d = depth - 1; d-- > 0;) size[d] = 5 + 1 + varintSize(size[d + 1]) + size[d + 1];
      o.WriteTag(tag::kRecord);
      o.WriteVarint32(size[0]);
      for (size_t d = 0; d < depth; ++d) {
        o.WriteTag(tag::kLevelValue);
        o.WriteLittleEndian32(static_cast<uint32_t>(d));
        // The innermost level has no child. Nothing is written to close a level, as the lengths
        // sent ahead already mark every end.
        if (d + 1 < depth) {
          o.WriteTag(tag::kLevelChild);
          o.WriteVarint32(size[d + 1]);
        }
      }
    }
  }
}

void protobufWriteBlocks(const Workloads& data, std::string& out) {
  out.clear();
  {
    StringOutputStream stream(&out);
    CodedOutputStream o(&stream);
    for (size_t i = 0; i < kBlockCount; ++i) {
      o.WriteTag(tag::kRecord);
      o.WriteVarint32(static_cast<uint32_t>(data.block.size()));
      // The raw block is the whole body of the record, with no inner tag, which is how
      // protobufReadBlocks takes it.
      o.WriteRaw(data.block.data(), static_cast<int>(data.block.size()));
    }
  }
}

void protobufWriteTexts(const Workloads& data, std::string& out) {
  out.clear();
  {
    StringOutputStream stream(&out);
    CodedOutputStream o(&stream);
    uint8_t text[kMaxTextBytes];
    for (size_t r = 0; r < kTextRecordCount; ++r) {
      uint32_t size = 0;
      for (size_t s = 0; s < kTextsPerRecord; ++s) {
        const BSTR units = data.unicodeText(r, s);
        // This pass only measures. The count has to equal what utf16ToUtf8 returns in the second
        // pass, or the record's length would not match its body.
        const auto bytes = static_cast<uint32_t>(utf8Length(units, textLength(units)));
        size += 1 + varintSize(bytes) + bytes;
      }
      o.WriteTag(tag::kRecord);
      o.WriteVarint32(size);
      for (size_t s = 0; s < kTextsPerRecord; ++s) {
        const BSTR units = data.unicodeText(r, s);
        // `text` holds one string at a time, so each is converted again just before it is written.
        const auto bytes = static_cast<uint32_t>(utf16ToUtf8(units, textLength(units), text));
        o.WriteTag(tag::kTextItem);
        o.WriteVarint32(bytes);
        o.WriteRaw(text, static_cast<int>(bytes));
      }
    }
  }
}

namespace {

ProtobufStreams makeStreams() {
  ProtobufStreams streams;
  protobufWriteRecords(workloads(), streams.records);
  protobufWriteBlocks(workloads(), streams.blocks);
  protobufWriteTexts(workloads(), streams.texts);
  return streams;
}

}  // namespace

const ProtobufStreams& protobufStreams() {
  static const ProtobufStreams streams = makeStreams();
  return streams;
}

namespace {

std::string reframed(const std::vector<uint8_t>& records) {
  std::string out;
  {
    StringOutputStream stream(&out);
    CodedOutputStream o(&stream);
    // loadHeader returns the start of the body and sets its length, so adding the length leads to
    // the next header. The stream has to be made of whole records, as the length is used as read.
    for (const uint8_t* p = records.data(); p < records.data() + records.size();) {
      uint32_t length = 0;
      p = loadHeader(p, length);
      o.WriteTag(tag::kRecord);
      o.WriteVarint32(length);
      o.WriteRaw(p, static_cast<int>(length));
      p += length;
    }
  }
  return out;
}

}  // namespace

const std::string& protobufMixedHeaders(Widths order) {
  // Each order has its own static, so asking for one does not build the other.
  if (order == Widths::random) {
    static const std::string random = reframed(mixedHeaders(Widths::random).stream);
    return random;
  }
  static const std::string grouped = reframed(mixedHeaders(Widths::grouped).stream);
  return grouped;
}

}  // namespace bench
