// Fixed-width values: their bytes put in the host's order, and the whole value read in place.
#pragma once

#include <bit>
#include <cstdint>

#include "codec/coding.h"
#include "codec/read_cursor.h"

namespace qern {

// Turns a value read byte for byte, most significant first, into host order in place; signed and
// floating values keep their bit pattern.
template <class T>
void reorderInPlace(T* value) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(value);
  if constexpr (sizeof(T) == 2) {
    *value = std::bit_cast<T>(coding::load16(bytes));
  } else if constexpr (sizeof(T) == 4) {
    *value = std::bit_cast<T>(coding::load32(bytes));
  } else if constexpr (sizeof(T) == 8) {
    *value = std::bit_cast<T>(coding::load64(bytes));
  }
}

// What readFixed does when the main stream is our own memory stream holding the whole value: the
// value straight from its block, the unread count lowered by the width, nothing else to report.
// The value is put in order in a local and stored once, not read back from the caller's variable.
template <class T>
bool readWholeInPlace(ReadCursor& cursor, LONGLONG& unread, T* value) {
  T read;
  if (!cursor.bound() || !cursor.readFixed(&read)) return false;
  unread -= static_cast<LONGLONG>(sizeof(T));
  reorderInPlace(&read);
  *value = read;
  return true;
}

}  // namespace qern
