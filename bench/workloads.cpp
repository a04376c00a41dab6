// Generating the host values of every workload and their QERN encodings, once per process.
#include "workloads.h"

#include <cstring>
#include <string>
#include <utility>

#include "plain_format.h"

namespace bench {

namespace {

constexpr size_t kDistinctTexts = 4096;

uint64_t nextRandom(uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

BSTR allocText(const std::u16string& text) { return SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); }

// Ten characters: a letter, then nine digits of the index.
std::u16string recordText(size_t index) {
  std::u16string text(10, u'0');
  text[0] = static_cast<char16_t>(u'a' + index % 26);
  for (size_t i = 9, v = index; i > 0; --i, v /= 10) text[i] = static_cast<char16_t>(u'0' + v % 10);
  return text;
}

// Latin with diacritics, Greek, Cyrillic, CJK, and characters beyond the BMP (surrogate pairs).
std::u16string unicodeText(size_t index) {
  static const char16_t* const kPieces[] = {
      u"Grüße aus Köln",  u"Ελληνικά",       u"Добрый день", u"東京タワー", u"naïve café",
      u"\U0001F600 smile", u"\U0001D11E clef", u"한국어",      u"שלום",       u"\U00020000\U0002A6D6 ext-B",
  };
  constexpr size_t kPieceCount = sizeof kPieces / sizeof kPieces[0];
  std::u16string text = kPieces[index % kPieceCount];
  text += u' ';
  text += kPieces[(index / kPieceCount) % kPieceCount];
  text += u' ';
  text += recordText(index).substr(6);
  return text;
}

std::vector<uint8_t> encoded(size_t capacity, size_t (*writer)(const Workloads&, uint8_t*), const Workloads& data) {
  std::vector<uint8_t> bytes(capacity);
  bytes.resize(writer(data, bytes.data()));
  return bytes;
}

void build(Workloads& data) {
  for (size_t i = 0; i < kDistinctTexts; ++i) data.recordTexts.push_back(allocText(recordText(i)));
  for (size_t i = 0; i < kDistinctTexts; ++i) data.unicodeTexts.push_back(allocText(unicodeText(i)));

  uint64_t state = 0x9E3779B97F4A7C15ull;
  data.records.reserve(kRecordCount);
  for (size_t i = 0; i < kRecordCount; ++i) {
    const uint64_t r = nextRandom(state);
    SmallRecord record{};
    record.u16 = static_cast<USHORT>(r);
    record.i32 = static_cast<LONG>(r >> 16);
    record.real = static_cast<double>(r >> 11) * 0x1.0p-40;
    // Both forms of the compact twip: about half the values need four bytes.
    record.twip = static_cast<LONG>((r >> 48) % 70000);
    record.text = static_cast<uint32_t>(i % kDistinctTexts);
    record.date = 36526.0 + static_cast<double>((r >> 20) % 40000);
    data.records.push_back(record);
  }

  data.block.resize(kBlockSize);
  for (size_t i = 0; i < kBlockSize; i += 8) {
    const uint64_t r = nextRandom(state);
    std::memcpy(&data.block[i], &r, 8);
  }

  data.recordStream = encoded(kRecordCount * 64, plainWriteRecords, data);
  data.nestedStream.resize(kChainCount * kNestingDepth * 16);
  data.nestedStream.resize(plainWriteNested(data.nestedStream.data()));
  data.blockStream = encoded(kBlockCount * (kBlockSize + 8), plainWriteBlocks, data);
  data.textStream = encoded(kTextRecordCount * (kTextsPerRecord * 128 + 8), plainWriteTexts, data);
  data.recordHandle = copyToHostBlock(data.recordStream);
  data.blockHandle = copyToHostBlock(data.blockStream);
  data.textHandle = copyToHostBlock(data.textStream);
}

}  // namespace

Workloads::~Workloads() {
  for (BSTR text : recordTexts) SysFreeString(text);
  for (BSTR text : unicodeTexts) SysFreeString(text);
  for (HostBlock* host : {&recordHandle, &blockHandle, &textHandle}) {
    if (host->handle) GlobalFree(std::exchange(host->handle, nullptr));
  }
}

HostBlock copyToHostBlock(const std::vector<uint8_t>& bytes) {
  HostBlock host;
  host.size = bytes.size();
  host.handle = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (!host.handle) return host;
  std::memcpy(GlobalLock(host.handle), bytes.data(), bytes.size());
  GlobalUnlock(host.handle);
  return host;
}

const Workloads& workloads() {
  static Workloads data;
  static const bool built = (build(data), true);
  (void)built;
  return data;
}

}  // namespace bench
