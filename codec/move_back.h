// Short moves of bytes to a lower address, for the pieces the tree of records written in place shifts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "qern/qern.h"

namespace qern {

// The first and the last Word of `count` bytes (at least one Word, at most two) moved to `to`.
template <class Word>
void moveEnds(BYTE* to, const BYTE* from, size_t count) {
  Word head;
  Word tail;
  std::memcpy(&head, from, sizeof head);
  std::memcpy(&tail, from + count - sizeof tail, sizeof tail);
  std::memcpy(to, &head, sizeof head);
  std::memcpy(to + count - sizeof tail, &tail, sizeof tail);
}

// Sixteen bytes moved as one word: the widest a short piece of the tree moves in.
struct Block16 {
  uint64_t low;
  uint64_t high;
};
inline void moveBlock16(BYTE* to, const BYTE* from) {
  Block16 word;
  std::memcpy(&word, from, sizeof word);
  std::memcpy(to, &word, sizeof word);
}

// memmove to a lower address of at most 64 bytes, without a call: every byte loaded before any is
// stored.
inline void moveBackUpTo64(BYTE* to, const BYTE* from, size_t count) {
  if (count > 32) {
    Block16 head[2];
    Block16 tail[2];
    std::memcpy(head, from, sizeof head);
    std::memcpy(tail, from + count - sizeof tail, sizeof tail);
    std::memcpy(to, head, sizeof head);
    std::memcpy(to + count - sizeof tail, tail, sizeof tail);
    return;
  }
  if (count > 16) return moveEnds<Block16>(to, from, count);
  if (count >= 8) return moveEnds<uint64_t>(to, from, count);
  if (count >= 4) return moveEnds<uint32_t>(to, from, count);
  for (; count != 0; --count) *to++ = *from++;
}

// memmove of `count` bytes to a lower address; the short pieces that closes and gaps move, most of
// them, in words without a call.
inline void moveBack(BYTE* to, const BYTE* from, size_t count) {
  if (count > 32) {
    std::memmove(to, from, count);
    return;
  }
  // Up to twice a word: both ends loaded before either is stored, so any overlap is safe.
  if (count >= 8) {
    if (count <= 16) return moveEnds<uint64_t>(to, from, count);
    // Longer: each word is loaded before it is stored, and each store lands below the bytes not yet loaded.
    for (; count >= 8; count -= 8, to += 8, from += 8) {
      uint64_t word;
      std::memcpy(&word, from, 8);
      std::memcpy(to, &word, 8);
    }
  }
  if (count >= 4) return moveEnds<uint32_t>(to, from, count);
  for (; count != 0; --count) *to++ = *from++;
}

}  // namespace qern
