// WindowStream: a read-only stream over a host's bytes in memory (never copied) or over another
// stream, whose reads stop at a movable limit, so a load cannot reach past the body it reads.
#pragma once

#include <atomic>
#include <cstdint>

#include "codec/com_ref.h"

namespace qern::python {

class WindowStream final : public IStream {
 public:
  // Over `size` bytes at `data`, which must outlive the stream.
  static ComRef<WindowStream> overMemory(const BYTE* data, uint64_t size);
  // Over a seekable stream of `size` bytes, which the window keeps a reference to.
  static ComRef<WindowStream> overStream(IStream* stream, uint64_t size);

  uint64_t size() const { return size_; }
  uint64_t position() const { return position_; }
  // Reads start at `position` and deliver nothing at or past `limit` (at most the size).
  void setWindow(uint64_t position, uint64_t limit) {
    position_ = position;
    limit_ = limit < size_ ? limit : size_;
    clipped_ = false;
  }
  // A read since setWindow asked for bytes at or past the limit.
  bool clipped() const { return clipped_; }
  // The whole data readable, from `position`.
  void open(uint64_t position) { setWindow(position, size_); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) override;
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                   ULARGE_INTEGER* pcbWritten) override;
  HRESULT STDMETHODCALLTYPE Commit(DWORD grfCommitFlags) override;
  HRESULT STDMETHODCALLTYPE Revert() override;
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
  HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) override;

 private:
  WindowStream(const BYTE* data, IStream* stream, uint64_t size);
  ~WindowStream() = default;

  const BYTE* data_;
  ComRef<IStream> stream_;
  uint64_t size_;
  uint64_t position_ = 0;
  uint64_t limit_;
  bool clipped_ = false;
  std::atomic<ULONG> refs_{1};
};

}  // namespace qern::python
