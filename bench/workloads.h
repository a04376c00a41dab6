// The generated data every benchmark case works on: host values, and the streams they encode to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qern/qern.h"

namespace bench {

// (a), (b): records of six values each.
inline constexpr size_t kRecordCount = 1'000'000;
inline constexpr size_t kValuesPerRecord = 6;
inline constexpr USHORT kRecordType = 21;
// (c): chains of records nested this deep, one long in each record.
inline constexpr size_t kChainCount = 10'000;
inline constexpr size_t kNestingDepth = 100;
inline constexpr USHORT kNestedType = 30;
// (d): records holding one raw block each.
inline constexpr size_t kBlockCount = 64;
inline constexpr size_t kBlockSize = 1u << 20;
inline constexpr USHORT kBlockType = 40;
// (e): records of strings with non-ASCII text and surrogate pairs.
inline constexpr size_t kTextRecordCount = 10'000;
inline constexpr size_t kTextsPerRecord = 100;
inline constexpr USHORT kTextType = 50;

inline constexpr USHORT kDefaultSchema = 0x0550;
// The day number of the DATE epoch 1899-12-30: a whole DATE d is the day number d + this.
inline constexpr int32_t kDateEpochDayNumber = 2415018;

struct SmallRecord {
  USHORT u16;
  LONG i32;
  DOUBLE real;
  LONG twip;
  uint32_t text;  // index into Workloads::recordTexts
  DATE date;      // whole days: the format stores the date only
};

// One copy of the stream as a host's global memory handle, for initRead2; never freed.
struct HostBlock {
  HGLOBAL handle = nullptr;
  size_t size = 0;
};

struct Workloads {
  Workloads() = default;
  Workloads(const Workloads&) = delete;
  Workloads& operator=(const Workloads&) = delete;
  // Frees the texts and the host blocks.
  ~Workloads();

  std::vector<SmallRecord> records;
  std::vector<BSTR> recordTexts;   // ten ASCII characters each
  std::vector<BSTR> unicodeTexts;  // mixed scripts, BMP and supplementary characters
  std::vector<uint8_t> block;      // the host's 1 MiB block, pseudo-random bytes

  // The QERN encodings, made by the plain writers (the verification compares them with QERN's own).
  std::vector<uint8_t> recordStream;
  std::vector<uint8_t> nestedStream;
  std::vector<uint8_t> blockStream;
  std::vector<uint8_t> textStream;
  HostBlock recordHandle;
  HostBlock blockHandle;
  HostBlock textHandle;

  const BSTR& unicodeText(size_t record, size_t slot) const {
    return unicodeTexts[(record * kTextsPerRecord + slot) % unicodeTexts.size()];
  }
};

// Built on first use, kept for the life of the process.
const Workloads& workloads();

// A copy of bytes in a new moveable global memory block.
HostBlock copyToHostBlock(const std::vector<uint8_t>& bytes);

inline UINT textLength(BSTR text) { return SysStringLen(text); }

}  // namespace bench
