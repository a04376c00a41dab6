// RangeStream's reads, seeks and size; it refuses every write.
#include "range_stream.h"

#include "qern_base/status.h"

namespace qern::python {

// Shows one stretch of another stream as a stream of its own, with offsets counted from zero at
// start_. Seek changes only the private position_; the underlying stream is moved only inside
// Read, which places it at start_ + position_ each time. Several ranges can therefore take turns
// on one shared stream, as long as their reads do not overlap in time. Nothing here changes the
// underlying data, and the object lives by its reference count, from the reference over() hands
// out until Release reaches zero.
RangeStream::RangeStream(IStream* stream, uint64_t start, uint64_t length) : start_(start), length_(length) {
  stream_.assign(stream);
}

ComRef<RangeStream> RangeStream::over(IStream* stream, uint64_t start, uint64_t length) {
  // refs_ starts at 1, and that first reference is the one the returned ComRef takes over; a
  // further AddRef here would keep the count from reaching zero.
  return ComRef<RangeStream>::adopt(new RangeStream(stream, start, length));
}

HRESULT STDMETHODCALLTYPE RangeStream::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  // The three interfaces form a single inheritance chain, so one IStream pointer answers for each
  // of them.
  if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_ISequentialStream) || IsEqualGUID(riid, IID_IStream)) {
    *ppvObject = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE RangeStream::AddRef() { return ++refs_; }

ULONG STDMETHODCALLTYPE RangeStream::Release() {
  // The count is kept in a local because no member, refs_ included, may be touched after the
  // delete.
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

// Positioned reads: the shared file stream is moved to the range's position before each one.
HRESULT STDMETHODCALLTYPE RangeStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  if (pcbRead) *pcbRead = 0;
  if (!pv && cb) return STG_E_INVALIDPOINTER;
  // A seek may leave position_ past the end, where the unsigned subtraction would wrap, so that
  // case counts as nothing available. With length_ 100 and position_ 90, a request for 25 bytes is
  // cut to 10.
  const uint64_t available = position_ < length_ ? length_ - position_ : 0;
  const ULONG wanted = available < cb ? static_cast<ULONG>(available) : cb;
  ULONG got = 0;
  // At the end of the range the underlying stream is not touched, and the caller gets S_OK with a
  // count of zero, so the end shows in the count and not in the status.
  if (wanted) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(start_ + position_);
    QERN_RETURN_IF_FAILED(stream_->Seek(to, STREAM_SEEK_SET, nullptr));
    QERN_RETURN_IF_FAILED(stream_->Read(pv, wanted, &got));
    if (got > wanted) got = wanted;
  }
  // Advances by what arrived, not by what was asked for, so after a short read the next one
  // continues at the first byte not yet delivered.
  position_ += got;
  if (pcbRead) *pcbRead = got;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE RangeStream::Write(const void*, ULONG, ULONG* pcbWritten) {
  if (pcbWritten) *pcbWritten = 0;
  return STG_E_ACCESSDENIED;
}

HRESULT STDMETHODCALLTYPE RangeStream::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) {
  int64_t base = 0;
  switch (dwOrigin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = static_cast<int64_t>(position_); break;
    case STREAM_SEEK_END: base = static_cast<int64_t>(length_); break;
    default: return STG_E_INVALIDFUNCTION;
  }
  const int64_t target = base + dlibMove.QuadPart;
  // Only positions before the range are refused. With length_ 100, STREAM_SEEK_END with -10 gives
  // 90, and with +5 gives 105, where the next Read delivers zero bytes.
  if (target < 0) return STG_E_INVALIDFUNCTION;
  position_ = static_cast<uint64_t>(target);
  if (plibNewPosition) plibNewPosition->QuadPart = position_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE RangeStream::SetSize(ULARGE_INTEGER) { return STG_E_ACCESSDENIED; }

HRESULT STDMETHODCALLTYPE RangeStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE RangeStream::Commit(DWORD) { return S_OK; }
HRESULT STDMETHODCALLTYPE RangeStream::Revert() { return S_OK; }

HRESULT STDMETHODCALLTYPE RangeStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
  return STG_E_INVALIDFUNCTION;
}

HRESULT STDMETHODCALLTYPE RangeStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
  return STG_E_INVALIDFUNCTION;
}

HRESULT STDMETHODCALLTYPE RangeStream::Stat(STATSTG* pstatstg, DWORD) {
  if (!pstatstg) return STG_E_INVALIDPOINTER;
  *pstatstg = {};
  // The structure was zeroed above, so the name stays null whatever flag was passed and the caller
  // has no string to free.
  pstatstg->type = STGTY_STREAM;
  pstatstg->cbSize.QuadPart = length_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE RangeStream::Clone(IStream** ppstm) {
  if (ppstm) *ppstm = nullptr;
  return E_NOTIMPL;
}

}  // namespace qern::python
