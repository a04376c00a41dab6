// BodyPool: the emptied body streams of closed records, kept for the records opened next.
#pragma once

#include <cstddef>

#include "qern_base/com_ref.h"

namespace qern {

// Opening and closing a record then costs no allocation: a kept body is a platform memory stream
// that no one else holds, emptied, with the capacity it grew to. Together the kept bodies hold at
// most kMaxKeptBytes; any body the pool does not take is released as before.
class BodyPool {
 public:
  BodyPool() = default;
  BodyPool(const BodyPool&) = delete;
  BodyPool& operator=(const BodyPool&) = delete;
  ~BodyPool() { clear(); }

  // Takes `body`, leaving it null, when it is a platform memory stream the caller alone holds and
  // there is room to keep it; leaves it alone otherwise.
  void recycle(ComRef<IStream>& body);
  // Empties `body` for reuse where it is, when the pool would have taken it: true then.
  bool emptyInPlace(ComRef<IStream>& body);
  // Gives the null `body` a new empty body stream: a kept one, or else a new memory stream over a
  // new moveable block of 0 bytes. Returns the status of that creation.
  HRESULT take(ComRef<IStream>& body);
  // Releases every kept body.
  void clear();

 private:
  static constexpr size_t kMaxKept = 128;
  static constexpr size_t kMaxKeptBytes = size_t{4} << 20;

  struct Kept {
    IStream* body;  // one reference
    size_t capacity;
  };
  Kept* kept_ = nullptr;  // kMaxKept slots, made on the first recycle
  size_t count_ = 0;
  size_t keptBytes_ = 0;
};

}  // namespace qern
