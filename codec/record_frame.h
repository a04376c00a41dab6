// RecordFrame: one record being written, its type, schema and the memory stream collecting its body.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "qern_base/com_ref.h"

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace qern {

// Every field but `body` lies ahead of it, so that copyFrameState can copy them as one block.
struct RecordFrame {
  USHORT recordType = 0xFFFF;
  USHORT schema = 0xFFFF;
  ULONG open = 0;

  // A record in the codec's tree of records written in place: its bytes lie in the tree's block
  // (Codec::Tree), not in `body`, which the frame still holds.
  ULONG inTree = 0;
  // A record nested in place in the tree, after room kept there for its header, so that closing it
  // copies nothing; `body` is the outermost record's.
  ULONG inParent = 0;
  ULONG gapIndex = 0;        // its entry in the codec's gap list
  ULONGLONG headerAt = 0;    // where its header room starts in the body
  // Header room left over by the records closed in place within this one: bytes of the body stream
  // that are not part of this record's encoding.
  ULONGLONG gapBytes = 0;

  ComRef<IStream> body;  // copies and assignment share the stream, one reference per frame
};

// offsetof needs the standard layout; behind the body there is room for padding but for no field.
static_assert(std::is_standard_layout_v<RecordFrame> &&
              sizeof(RecordFrame) - offsetof(RecordFrame, body) < sizeof(ComRef<IStream>) + alignof(RecordFrame));

// Every field of `from` but its body reference copied to `to`, whose reference stays as it was.
inline void copyFrameState(RecordFrame& to, const RecordFrame& from) {
  std::memcpy(static_cast<void*>(&to), static_cast<const void*>(&from), offsetof(RecordFrame, body));
}

// Makes frame, which holds no body reference, a record nested in place: open, in the tree and in its
// parent, at gap gapIndex with its header room at headerAt, no gap bytes yet. On x86-64 the frame is
// written in the three 16-byte blocks the next FrameStack::pushTakingBody loads it in, so that the
// loads take the stores' bytes straight instead of waiting for them to reach the cache.
inline void makeNestedInPlace(RecordFrame& frame, USHORT recordType, USHORT schema, ULONG gapIndex, ULONGLONG headerAt) {
#if defined(__SSE2__) && defined(__x86_64__)
  static_assert(sizeof(RecordFrame) == 48 && offsetof(RecordFrame, schema) == 2 && offsetof(RecordFrame, open) == 4 &&
                offsetof(RecordFrame, inTree) == 8 && offsetof(RecordFrame, inParent) == 12 &&
                offsetof(RecordFrame, gapIndex) == 16 && offsetof(RecordFrame, headerAt) == 24 &&
                offsetof(RecordFrame, gapBytes) == 32 && offsetof(RecordFrame, body) == 40);
  auto* const blocks = reinterpret_cast<__m128i*>(&frame);
  const __m128i flags = _mm_set_epi32(1, 1, 1, 0);
  _mm_storeu_si128(blocks, _mm_insert_epi16(_mm_insert_epi16(flags, recordType, 0), schema, 1));
  _mm_storeu_si128(blocks + 1, _mm_set_epi64x(static_cast<long long>(headerAt), gapIndex));
  // gapBytes and the body reference, null before as after.
  _mm_storeu_si128(blocks + 2, _mm_setzero_si128());
#else
  frame.recordType = recordType;
  frame.schema = schema;
  frame.open = 1;
  frame.inTree = 1;
  frame.inParent = 1;
  frame.gapIndex = gapIndex;
  frame.headerAt = headerAt;
  frame.gapBytes = 0;
#endif
}

// The size of the frame's body stream (0 without one) and the bytes of it the record holds, its gaps
// left out: the stream's Stat failure, or E_FAIL for gaps beyond the size or a body no length field
// holds.
HRESULT measureBody(const RecordFrame& frame, ULONGLONG* stored, ULONGLONG* bodySize);

// A new empty memory stream over a moveable block of 0 bytes that frees the block with the stream.
HRESULT createEmptyMemoryStream(IStream** stream);

}  // namespace qern
