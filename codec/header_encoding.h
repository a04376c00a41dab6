// Record headers written backwards, length field first, so that they end where their body begins.
#pragma once

#include "codec/coding.h"
#include "codec/format.h"
#include "qern/qern.h"

namespace qern {

// The header bytes of a record before its length field: header word, type word, schema word.
inline ULONG fixedHeaderSize(USHORT recordType, USHORT schema) {
  return static_cast<ULONG>(format::kWordSize + (recordType > format::kLargestShortType ? format::kWordSize : 0) +
                            (schema != format::kDefaultSchema ? format::kWordSize : 0));
}

// The header of a record with a body of `bodySize` bytes (at most format::kLargestBodyLength),
// written so that it ends just before `end`, with room for the largest header before it; returns
// its length.
[[gnu::always_inline]] inline ULONG encodeHeaderEndingAt(USHORT recordType, USHORT schema, ULONGLONG bodySize, BYTE* end) {
  // The header word goes last, once its bits are known.
  BYTE* at = end;
  USHORT word = 0;
  if (bodySize == 0) {
  } else if (bodySize <= 0xFF) {
    *--at = static_cast<BYTE>(bodySize);
    word = format::lengthCodeBits(1);
  } else if (bodySize <= 0xFFFF) {
    coding::store16(at -= 2, static_cast<USHORT>(bodySize));
    word = format::lengthCodeBits(2);
  } else {
    coding::store32(at -= 4, static_cast<ULONG>(bodySize));
    word = format::lengthCodeBits(4);
  }
  if (schema != format::kDefaultSchema) {
    coding::store16(at -= format::kWordSize, schema);
    word |= format::kSchemaPresent;
  }
  if (recordType > format::kLargestShortType) {
    coding::store16(at -= format::kWordSize, recordType);
    word |= format::kExtendedType;
  } else {
    word |= recordType;
  }
  coding::store16(at -= format::kWordSize, word);
  return static_cast<ULONG>(end - at);
}

}  // namespace qern
