// BstrCaptureStream: a sink that keeps the UTF-16 string last written to it as a new BSTR.
#pragma once

#include "qern/qern.h"

namespace qern {

// Lives on the stack for one loadBSTR call, so its reference counting is inert. Each Write replaces
// the captured string with a copy of the written units up to the first zero unit (or all of them).
class BstrCaptureStream final : public ISequentialStream {
 public:
  BstrCaptureStream() = default;
  BstrCaptureStream(const BstrCaptureStream&) = delete;
  BstrCaptureStream& operator=(const BstrCaptureStream&) = delete;
  ~BstrCaptureStream();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return 0; }
  ULONG STDMETHODCALLTYPE Release() override { return 0; }
  // A sink has nothing to read: no bytes and E_NOTIMPL.
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  // Always takes the whole count and answers S_OK; when the copy cannot be allocated the captured
  // string is null and copyFailed() tells the caller so.
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;

  // Hands the captured string, null if nothing was written, to the caller.
  [[nodiscard]] BSTR detach();
  bool copyFailed() const { return copyFailed_; }

 private:
  BSTR captured_ = nullptr;
  bool copyFailed_ = false;
};

}  // namespace qern
