// FaultStream: the in-memory stream behaviour and the planned faults.
#include "support/fault_stream.h"

#include <algorithm>
#include <cstring>

namespace qern::testing {

FaultStream::FaultStream(std::vector<BYTE> bytes) : bytes_(std::move(bytes)) {}

void FaultStream::failOn(StreamCall call, HRESULT status, int nth) { faults_[call] = Fault{status, nth}; }

void FaultStream::clearFaults() { faults_.clear(); }

int FaultStream::callCount(StreamCall call) const {
  const auto found = calls_.find(call);
  return found == calls_.end() ? 0 : found->second;
}

HRESULT FaultStream::countAndCheck(StreamCall call) {
  const int number = ++calls_[call];
  const auto found = faults_.find(call);
  if (found == faults_.end()) return S_OK;
  const Fault& fault = found->second;
  return (fault.nth == kEveryCall || fault.nth == number) ? fault.status : S_OK;
}

HRESULT STDMETHODCALLTYPE FaultStream::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
    *ppvObject = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE FaultStream::AddRef() { return static_cast<ULONG>(++refs_); }

ULONG STDMETHODCALLTYPE FaultStream::Release() {
  const LONG refs = --refs_;
  if (onRelease_) onRelease_();
  return static_cast<ULONG>(refs);
}

HRESULT STDMETHODCALLTYPE FaultStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  if (pcbRead) *pcbRead = 0;
  const HRESULT fault = countAndCheck(StreamCall::Read);
  if (FAILED(fault)) return fault;
  if (!pv) return STG_E_INVALIDPOINTER;
  const ULONGLONG available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
  const ULONG count = static_cast<ULONG>(std::min<ULONGLONG>({cb, readCap_, available}));
  if (count) std::memcpy(pv, bytes_.data() + position_, count);
  position_ += count;
  if (pcbRead) *pcbRead = count;
  return readSuccess_;
}

HRESULT STDMETHODCALLTYPE FaultStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  if (pcbWritten) *pcbWritten = 0;
  const HRESULT fault = countAndCheck(StreamCall::Write);
  if (FAILED(fault)) return fault;
  if (!pv) return STG_E_INVALIDPOINTER;
  const ULONG count = std::min(cb, writeCap_);
  if (count) {
    if (bytes_.size() < position_ + count) bytes_.resize(position_ + count, 0);
    std::memcpy(bytes_.data() + position_, pv, count);
  }
  position_ += count;
  if (pcbWritten) *pcbWritten = count;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FaultStream::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                                            ULARGE_INTEGER* plibNewPosition) {
  seeks_.push_back(SeekArgs{dlibMove.QuadPart, dwOrigin});
  const HRESULT fault = countAndCheck(StreamCall::Seek);
  if (FAILED(fault)) return fault;
  LONGLONG base = 0;
  switch (dwOrigin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = static_cast<LONGLONG>(position_); break;
    case STREAM_SEEK_END: base = static_cast<LONGLONG>(bytes_.size()); break;
    default: return STG_E_INVALIDFUNCTION;
  }
  const LONGLONG target = base + dlibMove.QuadPart;
  if (target < 0) return STG_E_INVALIDFUNCTION;
  position_ = static_cast<ULONGLONG>(target);
  if (plibNewPosition) plibNewPosition->QuadPart = position_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FaultStream::SetSize(ULARGE_INTEGER libNewSize) {
  bytes_.resize(libNewSize.QuadPart, 0);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FaultStream::CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                              ULARGE_INTEGER* pcbWritten) {
  if (pcbRead) pcbRead->QuadPart = 0;
  if (pcbWritten) pcbWritten->QuadPart = 0;
  const HRESULT fault = countAndCheck(StreamCall::CopyTo);
  if (FAILED(fault)) return fault;
  if (!pstm) return STG_E_INVALIDPOINTER;
  const ULONGLONG available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
  const ULONG count = static_cast<ULONG>(std::min<ULONGLONG>({cb.QuadPart, available, 0xFFFFFFFFu}));
  ULONG written = 0;
  const HRESULT status = pstm->Write(bytes_.data() + position_, count, &written);
  if (FAILED(status)) return status;
  position_ += count;
  if (pcbRead) pcbRead->QuadPart = count;
  if (pcbWritten) pcbWritten->QuadPart = written;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FaultStream::Commit(DWORD) { return S_OK; }

HRESULT STDMETHODCALLTYPE FaultStream::Revert() { return S_OK; }

HRESULT STDMETHODCALLTYPE FaultStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
  return STG_E_INVALIDFUNCTION;
}

HRESULT STDMETHODCALLTYPE FaultStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
  return STG_E_INVALIDFUNCTION;
}

HRESULT STDMETHODCALLTYPE FaultStream::Stat(STATSTG* pstatstg, DWORD) {
  const HRESULT fault = countAndCheck(StreamCall::Stat);
  if (FAILED(fault)) return fault;
  if (!pstatstg) return STG_E_INVALIDPOINTER;
  *pstatstg = STATSTG{};
  pstatstg->type = STGTY_STREAM;
  pstatstg->cbSize.QuadPart = bytes_.size();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FaultStream::Clone(IStream** ppstm) {
  if (ppstm) *ppstm = nullptr;
  return E_NOTIMPL;
}

}  // namespace qern::testing
