// The plain writers: each record's body length first, then header and values straight into the buffer.
#include "plain_format.h"

#include <vector>

namespace bench {

namespace {

const char16_t* unitsOf(BSTR text) { return text; }

}  // namespace

size_t plainWriteRecords(const Workloads& data, uint8_t* out) {
  uint8_t* p = out;
  for (const SmallRecord& r : data.records) {
    const BSTR text = data.recordTexts[r.text];
    const size_t textCount = textLength(text);
    const size_t textBytes = utf8Length(unitsOf(text), textCount);
    const auto body = static_cast<uint32_t>(2 + 4 + 8 + twipSize(r.twip) + textBytes + 1 + 4);
    p = storeHeader(p, kRecordType, body);
    p = storeBig16(p, r.u16);
    p = storeBig32(p, static_cast<uint32_t>(r.i32));
    p = storeBig64(p, std::bit_cast<uint64_t>(r.real));
    p = storeTwip(p, r.twip);
    p += utf16ToUtf8(unitsOf(text), textCount, p);
    *p++ = 0;
    p = storeBig32(p, static_cast<uint32_t>(static_cast<int32_t>(r.date) + kDateEpochDayNumber));
  }
  return static_cast<size_t>(p - out);
}

size_t plainWriteNested(uint8_t* out, size_t depth, size_t chains) {
  // Body lengths from the innermost record out: its own long, then the whole child record.
  std::vector<uint32_t> body(depth);
  body[depth - 1] = 4;
  for (size_t d = depth - 1; d-- > 0;) body[d] = static_cast<uint32_t>(4 + headerSize(body[d + 1]) + body[d + 1]);
  uint8_t* p = out;
  for (size_t chain = 0; chain < chains; ++chain) {
    for (size_t d = 0; d < depth; ++d) {
      p = storeHeader(p, kNestedType, body[d]);
      p = storeBig32(p, static_cast<uint32_t>(d));
    }
  }
  return static_cast<size_t>(p - out);
}

size_t plainWriteBlocks(const Workloads& data, uint8_t* out) {
  uint8_t* p = out;
  for (size_t i = 0; i < kBlockCount; ++i) {
    p = storeHeader(p, kBlockType, static_cast<uint32_t>(data.block.size()));
    std::memcpy(p, data.block.data(), data.block.size());
    p += data.block.size();
  }
  return static_cast<size_t>(p - out);
}

size_t plainWriteTexts(const Workloads& data, uint8_t* out) {
  uint8_t* p = out;
  for (size_t r = 0; r < kTextRecordCount; ++r) {
    size_t body = 0;
    for (size_t s = 0; s < kTextsPerRecord; ++s) {
      const BSTR text = data.unicodeText(r, s);
      body += utf8Length(unitsOf(text), textLength(text)) + 1;
    }
    p = storeHeader(p, kTextType, static_cast<uint32_t>(body));
    for (size_t s = 0; s < kTextsPerRecord; ++s) {
      const BSTR text = data.unicodeText(r, s);
      p += utf16ToUtf8(unitsOf(text), textLength(text), p);
      *p++ = 0;
    }
  }
  return static_cast<size_t>(p - out);
}

}  // namespace bench
