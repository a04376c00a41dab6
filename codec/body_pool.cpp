// The body pool: emptied platform memory streams handed from closed records to new ones.
#include "codec/body_pool.h"

#include <new>

#include "codec/memory_stream_state.h"
#include "codec/record_frame.h"

namespace qern {

void BodyPool::recycle(ComRef<IStream>& body) {
  MemoryStreamState* state = MemoryStreamState::of(body.get());
  if (!state || count_ == kMaxKept) return;
  const size_t capacity = state->capacity();
  if (capacity > kMaxKeptBytes - keptBytes_) return;
  if (!kept_) {
    kept_ = new (std::nothrow) Kept[kMaxKept];
    if (!kept_) return;
  }
  if (!state->emptyForReuse(capacity)) return;
  kept_[count_++] = {body.detach(), capacity};
  keptBytes_ += capacity;
}

bool BodyPool::emptyInPlace(ComRef<IStream>& body) {
  MemoryStreamState* state = MemoryStreamState::of(body.get());
  return state && state->emptyForReuse(kMaxKeptBytes);
}

HRESULT BodyPool::take(ComRef<IStream>& body) {
  if (count_ == 0) return createEmptyMemoryStream(body.put());
  const Kept& kept = kept_[--count_];
  keptBytes_ -= kept.capacity;
  body = ComRef<IStream>::adopt(kept.body);
  return S_OK;
}

void BodyPool::clear() {
  while (count_ > 0) kept_[--count_].body->Release();
  delete[] kept_;
  kept_ = nullptr;
  keptBytes_ = 0;
}

}  // namespace qern
