// MemoryStream: the IStream over a global memory block, and the block ownership its clones share.
#pragma once

#include <atomic>
#include <cstring>

#include "fault_points.h"
#include "global_block.h"
#include "qern_platform/memory_stream_state.h"
#include "qern_platform/stream.h"

namespace qern::platform {

// The largest stream the memory stream grows to: sizes travel as 32-bit counts.
inline constexpr ULONGLONG kMaxStreamSize = 0xFFFFFFFFu;

// The block under a stream and its clones. Once it owns the block (delete-on-release) the last holder
// frees it; then, and only then, may a fixed block be moved to grow, since no one else holds its handle.
class SharedBlock : public BlockRef {
 public:
  // A holder that does not own the block yet, so a failure while the first stream is made leaves it alone.
  static SharedBlock* create(GlobalBlock* block);
  void addRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void release();
  void takeOwnership() { ownsBlock_ = true; }

  GlobalBlock* block() const { return BlockRef::block; }
  // Makes room for `capacity` bytes; false when memory is short or the block may not move.
  bool reserve(size_t capacity) { return reserveGlobalBlock(BlockRef::block, capacity, ownsBlock_); }
  // True when one stream alone holds the block and frees it with its last reference.
  bool soleOwner() const { return ownsBlock_ && refs_.load(std::memory_order_acquire) == 1; }

 private:
  explicit SharedBlock(GlobalBlock* block) : BlockRef{block} {}
  ~SharedBlock();

  std::atomic<ULONG> refs_{1};
  bool ownsBlock_ = false;
};

// Reads and writes work on the block itself, so a host that keeps the block sees every write and the
// stream sees every change the host makes. Read and Write of bytes that fit touch no allocator. The
// position, the block and the reference count live in MemoryStreamState, where the component's in-place
// operations reach them.
class MemoryStream final : public MemoryStreamState {
 public:
  // Takes over one reference to `shared`, also on failure.
  static HRESULT create(SharedBlock* shared, ULONGLONG position, IStream** ppstm);
  // `stream` as a memory stream, recognised as MemoryStreamState::recognises does; null for other streams.
  static MemoryStream* fromInterface(IStream* stream) {
    return recognises(stream) ? static_cast<MemoryStream*>(stream) : nullptr;
  }

  HGLOBAL handle() const { return handleOf(shared()->block()); }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppvObject) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override { return read(pv, cb, pcbRead); }
  STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override { return write(pv, cb, pcbWritten); }

  STDMETHODIMP Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
  STDMETHODIMP SetSize(ULARGE_INTEGER libNewSize) override;
  STDMETHODIMP CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override;
  STDMETHODIMP Commit(DWORD grfCommitFlags) override;
  STDMETHODIMP Revert() override;
  STDMETHODIMP LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
  STDMETHODIMP Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
  STDMETHODIMP Clone(IStream** ppstm) override;

  // The bodies of Read and Write, callable without going through the interface table.
  HRESULT read(void* pv, ULONG cb, ULONG* pcbRead) {
    if (pcbRead) *pcbRead = 0;
    if (!pv) return STG_E_INVALIDPOINTER;
    if (fault::streamReadFails()) return STG_E_READFAULT;
    const GlobalBlock* block = shared()->block();
    if (position_ >= block->size) return S_OK;
    const ULONGLONG available = block->size - position_;
    const ULONG delivered = cb < available ? cb : static_cast<ULONG>(available);
    std::memcpy(pv, block->data + position_, delivered);
    position_ += delivered;
    if (pcbRead) *pcbRead = delivered;
    return S_OK;
  }

  HRESULT write(const void* pv, ULONG cb, ULONG* pcbWritten) {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv) return STG_E_INVALIDPOINTER;
    if (fault::streamWriteFails()) return STG_E_WRITEFAULT;
    if (cb == 0) return S_OK;
    GlobalBlock* block = shared()->block();
    const size_t size = block->size;
    if (position_ <= size && cb <= size - position_) {
      // Overwrite inside the data.
    } else if (position_ == size && cb <= block->capacity - size) {
      block->size = size + cb;
    } else {
      const HRESULT hr = extendForWrite(cb);
      if (FAILED(hr)) return hr;
      block = shared()->block();
    }
    std::memcpy(block->data + position_, pv, cb);
    position_ += cb;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }

 private:
  friend class MemoryStreamState;

  MemoryStream(SharedBlock* shared, ULONGLONG position) : MemoryStreamState(shared, position) {
    fault::memoryStreamMade();
  }
  ~MemoryStream() {
    fault::memoryStreamFreed();
    shared()->release();
  }

  SharedBlock* shared() const { return static_cast<SharedBlock*>(shared_); }

  // Grows the block so `cb` bytes fit at the position, zero-filling any gap between the old end and
  // the position; the capacity grows geometrically so appends cost amortised O(1) per byte.
  HRESULT extendForWrite(ULONG cb);
  // Sets the size, zero-filling new bytes; false when the block cannot hold it.
  bool resize(size_t newSize, size_t capacity);
};

}  // namespace qern::platform
