// MisreportingStream: forwards to a FaultStream but overstates its Stat size, its Read counts or its Write success code.
//
// For the cases a FaultStream cannot shape: a stream whose size does not fit 32 bits (statExtra of
// 4 GiB) or that claims more bytes than it can deliver, a Read that reports more bytes than it was
// asked for, and a Write that succeeds with S_FALSE.
// Like FaultStream it does not delete itself and starts with the creator's reference.
#pragma once

#include "support/fault_stream.h"

namespace qern::testing {

class MisreportingStream final : public IStream {
 public:
  explicit MisreportingStream(FaultStream& inner) : inner_(inner) {}
  MisreportingStream(const MisreportingStream&) = delete;
  MisreportingStream& operator=(const MisreportingStream&) = delete;

  void statExtra(ULONGLONG extra) { statExtra_ = extra; }
  // From now on every Read reports this count, whatever it delivered (0: the true count).
  void reportReadsAs(ULONG count) { reportedRead_ = count; }
  void writeSuccessCode(HRESULT code) { writeSuccess_ = code; }
  LONG refCount() const { return refs_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    if (!ppvObject) return E_POINTER;
    *ppvObject = nullptr;
    if (riid != IID_IUnknown && riid != IID_ISequentialStream && riid != IID_IStream) return E_NOINTERFACE;
    *ppvObject = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs_); }

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    const HRESULT hr = inner_.Read(pv, cb, pcbRead);
    if (reportedRead_ && pcbRead) *pcbRead = reportedRead_;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    const HRESULT hr = inner_.Write(pv, cb, pcbWritten);
    return FAILED(hr) ? hr : writeSuccess_;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override {
    return inner_.Seek(dlibMove, dwOrigin, plibNewPosition);
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) override { return inner_.SetSize(libNewSize); }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                   ULARGE_INTEGER* pcbWritten) override {
    return inner_.CopyTo(pstm, cb, pcbRead, pcbWritten);
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD grfCommitFlags) override { return inner_.Commit(grfCommitFlags); }
  HRESULT STDMETHODCALLTYPE Revert() override { return inner_.Revert(); }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override {
    return inner_.LockRegion(libOffset, cb, dwLockType);
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override {
    return inner_.UnlockRegion(libOffset, cb, dwLockType);
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD grfStatFlag) override {
    const HRESULT hr = inner_.Stat(pstatstg, grfStatFlag);
    if (SUCCEEDED(hr)) pstatstg->cbSize.QuadPart += statExtra_;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) override { return inner_.Clone(ppstm); }

 private:
  FaultStream& inner_;
  LONG refs_ = 1;
  ULONGLONG statExtra_ = 0;
  ULONG reportedRead_ = 0;
  HRESULT writeSuccess_ = S_OK;
};

}  // namespace qern::testing
