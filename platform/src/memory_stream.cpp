// The memory stream's methods other than the inline Read and Write bodies, and its shared block.
#include "memory_stream.h"

#include <algorithm>
#include <new>

namespace qern::platform {

namespace {

// The first capacity a growing block gets, so small appends do not reallocate every time.
constexpr size_t kMinGrowth = 64;
// CopyTo moves bytes in pieces of this size: through a buffer of its own when the destination may
// share this block (a clone may grow and move it while its Write runs), straight from the block
// when the destination is a memory stream over another block.
constexpr ULONG kCopyChunk = 16 * 1024;

size_t grownCapacity(size_t capacity, size_t needed) {
  size_t target = capacity < kMaxStreamSize / 2 ? std::max(capacity * 2, kMinGrowth) : size_t{kMaxStreamSize};
  return std::max(target, needed);
}

}  // namespace

SharedBlock* SharedBlock::create(GlobalBlock* block) { return new (std::nothrow) SharedBlock(block); }

void SharedBlock::release() {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

SharedBlock::~SharedBlock() {
  if (ownsBlock_) GlobalFree(handleOf(BlockRef::block));
}

std::atomic<const void*> MemoryStreamState::interfaceTable_{nullptr};

bool MemoryStreamState::reserveAppend(size_t cb) {
  auto* self = static_cast<MemoryStream*>(this);
  const GlobalBlock* block = self->shared()->block();
  if (position_ != block->size || cb > kMaxStreamSize - block->size) return false;
  const size_t end = block->size + cb;
  return end <= block->capacity || self->shared()->reserve(grownCapacity(block->capacity, end));
}

bool MemoryStreamState::reserveCapacity(size_t capacity) {
  auto* self = static_cast<MemoryStream*>(this);
  const GlobalBlock* block = self->shared()->block();
  if (capacity > kMaxStreamSize) return false;
  return capacity <= block->capacity || self->shared()->reserve(grownCapacity(block->capacity, capacity));
}

bool MemoryStreamState::heldAlone() const {
  const auto* self = static_cast<const MemoryStream*>(this);
  const GlobalBlock* block = self->shared()->block();
  return refs_.load(std::memory_order_acquire) == 1 && self->shared()->soleOwner() && isMoveable(block) &&
         block->lockCount == 0;
}

bool MemoryStreamState::emptyForReuse(size_t maxCapacity) {
  GlobalBlock* block = shared_->block;
  if (!heldAlone() || block->capacity > maxCapacity) return false;
  block->size = 0;
  position_ = 0;
  return true;
}

HRESULT MemoryStream::create(SharedBlock* shared, ULONGLONG position, IStream** ppstm) {
  auto* stream = new (std::nothrow) MemoryStream(shared, position);
  if (!stream) {
    shared->release();
    return E_OUTOFMEMORY;
  }
  const void* table = nullptr;
  std::memcpy(&table, static_cast<const void*>(static_cast<IStream*>(stream)), sizeof table);
  noteInterfaceTable(table);
  *ppstm = stream;
  return S_OK;
}

STDMETHODIMP MemoryStream::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
    *ppvObject = static_cast<IStream*>(this);
  } else {
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) MemoryStream::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

STDMETHODIMP_(ULONG) MemoryStream::Release() {
  const ULONG remaining = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (remaining == 0) delete this;
  return remaining;
}

bool MemoryStream::resize(size_t newSize, size_t capacity) {
  if (newSize > shared()->block()->capacity && !shared()->reserve(capacity)) return false;
  GlobalBlock* block = shared()->block();
  if (newSize > block->size) std::memset(block->data + block->size, 0, newSize - block->size);
  block->size = newSize;
  return true;
}

HRESULT MemoryStream::extendForWrite(ULONG cb) {
  if (position_ > kMaxStreamSize || cb > kMaxStreamSize - position_) return STG_E_MEDIUMFULL;
  const auto end = static_cast<size_t>(position_ + cb);
  const size_t gapEnd = static_cast<size_t>(position_);
  GlobalBlock* block = shared()->block();
  if (end > block->capacity && !shared()->reserve(grownCapacity(block->capacity, end))) return STG_E_MEDIUMFULL;
  block = shared()->block();
  if (gapEnd > block->size) std::memset(block->data + block->size, 0, gapEnd - block->size);
  block->size = std::max(block->size, end);
  return S_OK;
}

// A target before the start and an unknown origin both fail with STG_E_SEEKERROR, as the platform's
// memory stream does, and leave the position as it was; a target past the end is allowed.
STDMETHODIMP MemoryStream::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) {
  if (fault::streamSeekFails()) return STG_E_SEEKERROR;
  ULONGLONG base = 0;
  switch (dwOrigin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = position_; break;
    case STREAM_SEEK_END: base = shared()->block()->size; break;
    default: return STG_E_SEEKERROR;
  }
  const LONGLONG move = dlibMove.QuadPart;
  ULONGLONG target = 0;
  if (move < 0) {
    const ULONGLONG back = 0 - static_cast<ULONGLONG>(move);
    if (back > base) return STG_E_SEEKERROR;
    target = base - back;
  } else {
    target = base + static_cast<ULONGLONG>(move);
    if (target < base) return STG_E_SEEKERROR;
  }
  position_ = target;
  if (plibNewPosition) plibNewPosition->QuadPart = position_;
  return S_OK;
}

// Only the low 32 bits of the new size count. Bytes gained read as zero; the position stays.
STDMETHODIMP MemoryStream::SetSize(ULARGE_INTEGER libNewSize) {
  if (fault::streamSetSizeFails()) return STG_E_MEDIUMFULL;
  const size_t newSize = libNewSize.u.LowPart;
  return resize(newSize, newSize) ? S_OK : STG_E_MEDIUMFULL;
}

// Copies up to `cb` bytes from the position into `pstm`; stops early at the end of the data, at a
// failing Write (whose status it returns) or at a short one. Both counts are reported when asked for.
STDMETHODIMP MemoryStream::CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                  ULARGE_INTEGER* pcbWritten) {
  if (pcbRead) pcbRead->QuadPart = 0;
  if (pcbWritten) pcbWritten->QuadPart = 0;
  if (!pstm) return STG_E_INVALIDPOINTER;
  if (fault::streamCopyFails()) return STG_E_READFAULT;
  ULONGLONG remaining = cb.QuadPart;
  ULONGLONG totalRead = 0;
  ULONGLONG totalWritten = 0;
  HRESULT hr = S_OK;
  auto* target = static_cast<MemoryStream*>(MemoryStreamState::of(pstm));
  if (target && target->shared()->block() != shared()->block()) {
    // A memory stream over another block cannot move this one while it grows, so each piece goes
    // from this block straight into the target, in the pieces and with the stops of the loop below.
    while (remaining > 0) {
      const GlobalBlock* block = shared()->block();
      if (position_ >= block->size) break;
      const ULONG got = static_cast<ULONG>(std::min<ULONGLONG>({remaining, kCopyChunk, block->size - position_}));
      const BYTE* piece = block->data + position_;
      position_ += got;
      totalRead += got;
      remaining -= got;
      ULONG put = 0;
      hr = target->write(piece, got, &put);
      totalWritten += std::min(put, got);
      if (FAILED(hr) || put < got) break;
    }
  } else {
    BYTE chunk[kCopyChunk];
    while (remaining > 0) {
      ULONG got = 0;
      hr = read(chunk, static_cast<ULONG>(std::min<ULONGLONG>(remaining, kCopyChunk)), &got);
      if (FAILED(hr) || got == 0) break;
      totalRead += got;
      remaining -= got;
      ULONG put = 0;
      hr = pstm->Write(chunk, got, &put);
      totalWritten += std::min(put, got);
      if (FAILED(hr) || put < got) break;
    }
  }
  if (pcbRead) pcbRead->QuadPart = totalRead;
  if (pcbWritten) pcbWritten->QuadPart = totalWritten;
  return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP MemoryStream::Commit(DWORD /*grfCommitFlags*/) { return S_OK; }

STDMETHODIMP MemoryStream::Revert() { return S_OK; }

STDMETHODIMP MemoryStream::LockRegion(ULARGE_INTEGER /*libOffset*/, ULARGE_INTEGER /*cb*/, DWORD /*dwLockType*/) {
  return STG_E_INVALIDFUNCTION;
}

STDMETHODIMP MemoryStream::UnlockRegion(ULARGE_INTEGER /*libOffset*/, ULARGE_INTEGER /*cb*/, DWORD /*dwLockType*/) {
  return STG_E_INVALIDFUNCTION;
}

// A memory stream has no name, so pwcsName is null whatever the flag asks.
STDMETHODIMP MemoryStream::Stat(STATSTG* pstatstg, DWORD grfStatFlag) {
  if (!pstatstg) return STG_E_INVALIDPOINTER;
  if (grfStatFlag & ~static_cast<DWORD>(STATFLAG_NONAME | STATFLAG_NOOPEN)) return STG_E_INVALIDFLAG;
  if (fault::streamStatFails()) return STG_E_ACCESSDENIED;
  *pstatstg = STATSTG{};
  pstatstg->type = STGTY_STREAM;
  pstatstg->cbSize.QuadPart = shared()->block()->size;
  return S_OK;
}

// The clone shares the block (and keeps it alive) and starts at this stream's position.
STDMETHODIMP MemoryStream::Clone(IStream** ppstm) {
  if (!ppstm) return STG_E_INVALIDPOINTER;
  *ppstm = nullptr;
  if (fault::streamCloneFails()) return STG_E_INSUFFICIENTMEMORY;
  shared()->addRef();
  const HRESULT hr = create(shared(), position_, ppstm);
  return FAILED(hr) ? STG_E_INSUFFICIENTMEMORY : hr;
}

}  // namespace qern::platform
