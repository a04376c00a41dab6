// WindowStream's reads, seeks and size; it refuses every write.
#include "window_stream.h"

#include <cstring>

#include "codec/status.h"

namespace qern::python {

WindowStream::WindowStream(const BYTE* data, IStream* stream, uint64_t size)
    : data_(data), size_(size), limit_(size) {
  stream_.assign(stream);
}

ComRef<WindowStream> WindowStream::overMemory(const BYTE* data, uint64_t size) {
  return ComRef<WindowStream>::adopt(new WindowStream(data, nullptr, size));
}

ComRef<WindowStream> WindowStream::overStream(IStream* stream, uint64_t size) {
  return ComRef<WindowStream>::adopt(new WindowStream(nullptr, stream, size));
}

HRESULT STDMETHODCALLTYPE WindowStream::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_ISequentialStream) || IsEqualGUID(riid, IID_IStream)) {
    *ppvObject = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE WindowStream::AddRef() { return ++refs_; }

ULONG STDMETHODCALLTYPE WindowStream::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT STDMETHODCALLTYPE WindowStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  if (pcbRead) *pcbRead = 0;
  if (!pv && cb) return STG_E_INVALIDPOINTER;
  const uint64_t available = position_ < limit_ ? limit_ - position_ : 0;
  const ULONG wanted = available < cb ? static_cast<ULONG>(available) : cb;
  if (wanted < cb) clipped_ = true;
  ULONG got = wanted;
  if (wanted && data_) {
    std::memcpy(pv, data_ + position_, wanted);
  } else if (wanted) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(position_);
    QERN_RETURN_IF_FAILED(stream_->Seek(to, STREAM_SEEK_SET, nullptr));
    got = 0;
    QERN_RETURN_IF_FAILED(stream_->Read(pv, wanted, &got));
    if (got > wanted) got = wanted;
  }
  position_ += got;
  if (pcbRead) *pcbRead = got;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE WindowStream::Write(const void*, ULONG, ULONG* pcbWritten) {
  if (pcbWritten) *pcbWritten = 0;
  return STG_E_ACCESSDENIED;
}

HRESULT STDMETHODCALLTYPE WindowStream::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) {
  int64_t base = 0;
  switch (dwOrigin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = static_cast<int64_t>(position_); break;
    case STREAM_SEEK_END: base = static_cast<int64_t>(size_); break;
    default: return STG_E_INVALIDFUNCTION;
  }
  const int64_t target = base + dlibMove.QuadPart;
  if (target < 0) return STG_E_INVALIDFUNCTION;
  position_ = static_cast<uint64_t>(target);
  if (plibNewPosition) plibNewPosition->QuadPart = position_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE WindowStream::SetSize(ULARGE_INTEGER) { return STG_E_ACCESSDENIED; }

HRESULT STDMETHODCALLTYPE WindowStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE WindowStream::Commit(DWORD) { return S_OK; }
HRESULT STDMETHODCALLTYPE WindowStream::Revert() { return S_OK; }

HRESULT STDMETHODCALLTYPE WindowStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
  return STG_E_INVALIDFUNCTION;
}

HRESULT STDMETHODCALLTYPE WindowStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
  return STG_E_INVALIDFUNCTION;
}

HRESULT STDMETHODCALLTYPE WindowStream::Stat(STATSTG* pstatstg, DWORD) {
  if (!pstatstg) return STG_E_INVALIDPOINTER;
  *pstatstg = {};
  pstatstg->type = STGTY_STREAM;
  pstatstg->cbSize.QuadPart = size_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE WindowStream::Clone(IStream** ppstm) {
  if (ppstm) *ppstm = nullptr;
  return E_NOTIMPL;
}

}  // namespace qern::python
