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

// memmove of `count` bytes to a lower address. Up to 64 bytes, the short pieces that closes and
// gaps move, it makes no call: both ends are loaded before either is stored, so any overlap is safe.
inline void moveBack(BYTE* to, const BYTE* from, size_t count) {
  if (count > 64) {
    std::memmove(to, from, count);
    return;
  }
  if (count > 32) return moveEnds<Block16[2]>(to, from, count);
  if (count > 16) return moveEnds<Block16>(to, from, count);
  if (count >= 8) return moveEnds<uint64_t>(to, from, count);
  if (count >= 4) return moveEnds<uint32_t>(to, from, count);
  for (; count != 0; --count) *to++ = *from++;
}

}  // namespace qern
