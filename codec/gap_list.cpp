// GapList storage: doubling growth through nothrow new.
#include "codec/gap_list.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace qern {

GapList::~GapList() { ::operator delete(gaps_); }

bool GapList::grow() {
  const size_t grown = capacity_ == 0 ? 16 : capacity_ * 2;
  // Keeps the byte count below from wrapping.
  if (grown > SIZE_MAX / sizeof(Gap)) return false;
  auto* storage = static_cast<Gap*>(::operator new(grown * sizeof(Gap), std::nothrow));
  if (!storage) return false;
  // On the first growth gaps_ is null, which memcpy must not be given even for zero bytes.
  if (count_ != 0) std::memcpy(storage, gaps_, count_ * sizeof(Gap));
  ::operator delete(gaps_);
  // count_ stays as it was, since entries keep their indexes.
  gaps_ = storage;
  capacity_ = grown;
  return true;
}

}  // namespace qern
