// Lenient conversion between the host's UTF-16 units and the record stream's UTF-8 bytes.
#pragma once

#include <cstdint>

#include "qern/qern.h"

namespace qern {

enum class ConversionOutcome {
  completed,        // all of the source was converted
  sourceExhausted,  // the source ends inside a UTF-8 sequence; that sequence is dropped
  targetExhausted,  // no room for the next character; the cursors stop before it
};

// Both conversions advance *source over what they converted and *target over what they wrote.
// Neither checks its input: unpaired surrogates pass through as three-byte sequences, and any byte
// sequence decodes arithmetically. A target of 3 bytes per unit (UTF-8) or of one unit per byte
// (UTF-16) is never exhausted.
ConversionOutcome utf16ToUtf8(const OLECHAR** source, const OLECHAR* sourceEnd, uint8_t** target,
                              const uint8_t* targetEnd);
ConversionOutcome utf8ToUtf16(const uint8_t** source, const uint8_t* sourceEnd, OLECHAR** target,
                              const OLECHAR* targetEnd);

}  // namespace qern
